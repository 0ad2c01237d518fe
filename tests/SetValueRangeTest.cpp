// Set values of both series, per channel and for all channels: a value that
// is not finite or outside the channel's range is refused with the reason
// "out of range" and nothing reaches the bus; values in range arrive as written.
#include <fstream>

#include <nlohmann/json.hpp>

#include "RigSuite.h"
#include "support/LineClient.h"

using namespace vorntest;
using nlohmann::json;

namespace {

const Device kNewer{0, "f24", 0x228, 24, 4, "480123"};    // ma05: kV and mA from the unit table
const Device kBipolar{0, "f24", 0x230, 28, 2, "480124"};  // ma06: output down to minus nominal; V and mA
const Device kOlder{0, "qma", 0x238, 4, 4, "123456"};     // ma07: V and mA

// The simulator's channels have 3000 V and 3 mA nominal.
struct Refused {
    const Device* device;
    std::string item;
    json value;
};

int rxLines(const fs::path& log, std::uintmax_t from, const std::string& prefix)
{
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(from));
    int n = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

json r4(double v)
{
    return {{"type", "R4"}, {"value", v}};
}

}  // namespace

class SetValueRange : public RigSuite<SetValueRange> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kNewer, kBipolar, kOlder};
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kNewer, &kBipolar, &kOlder})
            ASSERT_TRUE(comesOnline(*d, true));
    }

    json write(const std::string& id, const json& value)
    {
        opctk::test::LineClient client(rig().socketPath().string());
        const json answer = client.request({{"op", "write"}, {"items", {{{"id", id}, {"value", value}}}}});
        return answer.value("ok", false) ? answer["items"][0] : answer;
    }
};

TEST_F(SetValueRange, ValuesOutOfRangeAreRefusedWithNothingSentAndValuesInRangeArriveAsWritten)
{
    const fs::path simLog = rig().simulatorLog();
    const std::uintmax_t offset = fs::file_size(simLog);
    const std::vector<Refused> refused = {
        {&kNewer, "ch01.VSet", r4(3e38)},  // infinite once scaled from kV to V
        {&kNewer, "ch01.VSet", {{"type", "BSTR"}, {"value", "3.4e38"}}},
        {&kNewer, "ch01.VSet", r4(1e30)},
        {&kNewer, "ch01.VSet", r4(-5.0)},
        {&kNewer, "ch01.VSet", r4(3.01)},
        {&kNewer, "ch01.ISet", r4(3.5)},
        {&kNewer, "ch01.ITrip", r4(-1.0)},
        {&kNewer, "VSetAllChannels", r4(1e30)},
        {&kNewer, "VSetAllChannels", r4(-0.5)},
        {&kNewer, "ISetAllChannels", r4(4.0)},
        {&kBipolar, "ch01.VSet", r4(-3001.0)},
        {&kBipolar, "ch01.ISet", r4(-1.0)},
        {&kOlder, "ch01.VSet", r4(3001.0)},
        {&kOlder, "ch01.VSet", r4(-5.0)},
        {&kOlder, "ch01.VSet", r4(3.4e38)},
        {&kOlder, "ch01.ISet", r4(3.5)},
        {&kOlder, "VSetAllChannels", r4(1e30)},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.device->item(r.item) + " = " + r.value.dump());
        const json item = write(r.device->item(r.item), r.value);
        EXPECT_EQ(item.value("result", 0L), 2147500037L) << item.dump();
        EXPECT_EQ(item.value("reason", ""), "out of range") << item.dump();
    }

    // Values in range, and the nominal values themselves, arrive as written.
    // The channels' own values first reach the device: waiting in the queue,
    // the all-channel value written next would take their place.
    for (const auto& [channel, volts] : {std::pair<int, double>{1, 1.5}, {2, 3.0}}) {
        const std::string id = kNewer.channelItem(channel, "VSet");
        const json item = write(id, r4(volts));
        EXPECT_EQ(item.value("result", -1L), 0L) << id << " " << item.dump();
        EXPECT_TRUE(simNumberBecomes(kNewer, std::to_string(channel), "vset", volts * 1000.0, 0.5));
    }
    for (const auto& [id, value] :
         std::vector<std::pair<std::string, json>>{{kNewer.item("VSetAllChannels"), r4(2.0)},
                                                   {kBipolar.item("ch01.VSet"), r4(-1500.0)},
                                                   {kOlder.item("ch01.VSet"), r4(1200.0)},
                                                   {kOlder.item("ch01.ISet"), r4(1.5)}}) {
        const json item = write(id, value);
        EXPECT_EQ(item.value("result", -1L), 0L) << id << " " << item.dump();
    }
    EXPECT_TRUE(simNumberBecomes(kNewer, "3", "vset", 2000.0, 0.5));
    EXPECT_TRUE(simNumberBecomes(kNewer, "1", "vset", 2000.0, 0.5)) << "the all-channel value came later";
    EXPECT_TRUE(simNumberBecomes(kNewer, "2", "vset", 2000.0, 0.5));
    EXPECT_TRUE(simNumberBecomes(kBipolar, "1", "vset", -1500.0, 0.5));
    EXPECT_TRUE(simNumberBecomes(kOlder, "1", "vset", 1200.0, 0.5));
    EXPECT_TRUE(simNumberBecomes(kOlder, "1", "iset", 0.0015, 1e-6));

    // On the bus: only the writes in range.
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 228 [7] 41 00 01"), 1);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 228 [7] 41 01 01"), 0);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 228 [6] 21 00"), 1);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 228 [6] 21 01"), 0);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 230 [7] 41 00 01"), 1);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 230 [7] 41 01 01"), 0);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 238 [3] a1"), 1);
    EXPECT_EQ(rxLines(simLog, offset, "rx can0 238 [3] e4"), 0);
}
