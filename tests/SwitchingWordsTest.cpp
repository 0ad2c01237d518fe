// Channel switching against a device that changes its own words: a channel
// that tripped or an emergency the device raised itself is never undone by a
// client's write of another bit or another channel, on either series, and the
// device's own changes show in the items within a few poll passes.
#include "RigSuite.h"

using namespace vorntest;

namespace {

const Device kNarrow{0, "f24", 0x228, 24, 8, "480201"};  // channel control word, 16-bit module words
const Device kWide{0, "f24", 0x230, 24, 24, "480202"};   // 32-bit module words
const Device kOlder{0, "qma", 0x238, 4, 8, "123461"};    // module on and emergency words
const Device* const kModules[] = {&kNarrow, &kWide, &kOlder};

constexpr int kTripped = 3;  // the channel the device cuts off
constexpr int kOther = 5;    // another channel a client switches meanwhile
constexpr int kRounds = 4;

}  // namespace

class SwitchingWords : public RigSuite<SwitchingWords> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kNarrow, kWide, kOlder};
        o.cycleTime = 200;
        o.logLevel = "1";
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : kModules)
            ASSERT_TRUE(comesOnline(*d));
    }

    // Both channels off, no emergency, in the device and in the items.
    static void settle(const Device& d)
    {
        for (int ch : {kTripped, kOther}) {
            opc().setBool(d.channelItem(ch, "Emergency"), false);
            opc().setBool(d.channelItem(ch, "On"), false);
            ASSERT_TRUE(simBecomes(d, std::to_string(ch), "emergency", "0"));
            ASSERT_TRUE(simBecomes(d, std::to_string(ch), "on", "0"));
            ASSERT_TRUE(boolBecomes(d.channelItem(ch, "Emergency"), false));
        }
        // A write returns once its frame left the server, not once the device
        // took it: wait until a later write of the module has reached the
        // device, so that no frame of the settling is still on its way when
        // the test makes the device act by itself.
        static double marker = 10.0;
        marker = marker >= 90.0 ? 10.0 : marker + 2.0;
        opc().setFloat(d.item("RampSpeed"), static_cast<float>(marker));
        ASSERT_TRUE(simNumberBecomes(d, "-", "rampspeed", marker, 0.5)) << rig().simGet(d, "-", "rampspeed");
    }
};

TEST_F(SwitchingWords, AChannelThatTrippedStaysOffWhenAnotherBitOrChannelIsWritten)
{
    for (const Device* d : kModules) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(d->name() + " round " + std::to_string(round));
            settle(*d);
            opc().setBool(d->channelItem(kTripped, "On"), true);
            ASSERT_TRUE(simBecomes(*d, std::to_string(kTripped), "on", "1"));
            ASSERT_TRUE(boolBecomes(d->channelItem(kTripped, "On"), true));

            ASSERT_TRUE(rig().simCommand("trip", *d, std::to_string(kTripped)));
            // At once, before any poll can have shown the trip: the tripped
            // channel's other bit, then another channel.
            opc().setBool(d->channelItem(kTripped, "Emergency"), false);
            opc().setBool(d->channelItem(kOther, "On"), true);
            ASSERT_TRUE(simBecomes(*d, std::to_string(kOther), "on", "1"));
            EXPECT_EQ(rig().simGet(*d, kTripped, "on"), "0") << "the tripped channel was switched on again";
            EXPECT_TRUE(boolBecomes(d->channelItem(kTripped, "On"), false));
        }
    }
}

TEST_F(SwitchingWords, AnEmergencyTheDeviceRaisedStandsAndShows)
{
    for (const Device* d : kModules) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(d->name() + " round " + std::to_string(round));
            settle(*d);
            ASSERT_TRUE(rig().simCommand("emergency", *d, std::to_string(kTripped)));
            // At once: the channel's other bit, another channel's emergency.
            opc().setBool(d->channelItem(kTripped, "On"), true);
            opc().setBool(d->channelItem(kOther, "Emergency"), true);
            ASSERT_TRUE(simBecomes(*d, std::to_string(kOther), "emergency", "1"));
            ASSERT_TRUE(simBecomes(*d, std::to_string(kTripped), "on", "1"));
            EXPECT_EQ(rig().simGet(*d, kTripped, "emergency"), "1") << "the device's emergency was lifted";
            EXPECT_DOUBLE_EQ(rig().simNumber(*d, kTripped, "vmeas"), 0.0);

            // The device's own emergency shows, in the channel and in the module word.
            EXPECT_TRUE(boolBecomes(d->channelItem(kTripped, "Emergency"), true));
            EXPECT_TRUE(eventually([&] {
                bool ok = false;
                const unsigned word = opc().getU32(d->item("Emcy"), &ok);
                return ok && (word & (1u << kTripped)) != 0;
            })) << opc().getU32(d->item("Emcy"));
        }
        settle(*d);
    }
}

TEST_F(SwitchingWords, AnEmergencyRaisedByTheDeviceAloneShowsWithinAFewPasses)
{
    for (const Device* d : kModules) {
        SCOPED_TRACE(d->name());
        settle(*d);
        ASSERT_TRUE(rig().simCommand("emergency", *d, std::to_string(kOther)));
        // No client write follows: only the polls can show it.
        EXPECT_TRUE(boolBecomes(d->channelItem(kOther, "Emergency"), true));
        EXPECT_TRUE(eventually([&] { return (opc().getU32(d->item("Emcy")) & (1u << kOther)) != 0; }));
        settle(*d);
    }
}
