// Newer-series modules on one line: log-on, items against the simulator's
// model, writes, all-channel writes, events and alarms, loss and return.
#include <algorithm>

#include "RigSuite.h"

using namespace vorntest;

namespace {

const Device kMain{0, "f24", 0x228, 24, 8, "480123"};    // ma05: kV and mA from the unit table
const Device kSmall{0, "f24", 0x230, 21, 4, "480124"};   // ma06: events and alarms
const Device kWide{0, "f24", 0x238, 26, 24, "480125"};   // ma07: 32-bit channel words, V and mA
const Device kMuted{0, "f24", 0x240, 24, 2, "480126"};   // ma08: lost and found again

} // namespace

class NewerSeries : public RigSuite<NewerSeries> {
public:
    static RigOptions options() {
        RigOptions o;
        o.devices = {kMain, kSmall, kWide, kMuted};
        return o;
    }

protected:
    void SetUp() override {
        RigSuite::SetUp();
        for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted})
            ASSERT_TRUE(boolBecomes(d->item("Alive"), true)) << d->name() << " did not come online";
    }
};

TEST_F(NewerSeries, LogsOnEveryModuleWithItsIdentity) {
    for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted}) {
        SCOPED_TRACE(d->name());
        EXPECT_TRUE(eventually([&] { return opc().getString(d->item("DeviceID")) == d->serial; }))
            << opc().getString(d->item("DeviceID"));
        EXPECT_EQ(opc().getU8(d->item("DeviceClass")), d->deviceClass);
        EXPECT_EQ(opc().getString(d->item("SoftwareID")), rig().simGet(*d, "-", "firmware"));
    }

    const auto modules = opc().moduleList();
    for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted}) {
        const std::string folder = d->prefix().substr(0, d->prefix().size() - 1);
        EXPECT_EQ(std::count_if(modules.begin(), modules.end(),
                                [&](const std::string& m) { return m == folder || m == d->prefix(); }),
                  1)
            << d->name();
    }
    const auto channels = opc().channelList();
    for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted}) {
        const std::string start = d->prefix() + "ch";
        EXPECT_EQ(std::count_if(channels.begin(), channels.end(),
                                [&](const std::string& c) { return c.rfind(start, 0) == 0; }),
                  d->channels)
            << d->name();
    }
    EXPECT_NE(std::find_if(channels.begin(), channels.end(),
                           [](const std::string& c) { return c.rfind(kWide.prefix() + "ch23", 0) == 0; }),
              channels.end());
}
