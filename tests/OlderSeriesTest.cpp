// Older-series modules of every class (0 to 8) on one line: log-on, nominal
// values and scaling, set values, switching, status registers and alarms,
// clearing, loss and return.
#include <cmath>

#include "RigSuite.h"

using namespace vorntest;

namespace {

// One module per class; classes 1, 2, 3 and 7 carry three-byte values.
const std::vector<Device> kModules = {
    {0, "qma", 0x208, 0, 4, "123450"}, {0, "qma", 0x210, 1, 4, "123451"}, {0, "qma", 0x218, 2, 16, "123452"},
    {0, "qma", 0x220, 3, 4, "123453"}, {0, "qma", 0x228, 4, 8, "123454"}, {0, "qma", 0x230, 5, 8, "123455"},
    {0, "qma", 0x238, 6, 4, "123456"}, {0, "qma", 0x240, 7, 4, "123457"}, {0, "qma", 0x248, 8, 4, "123458"},
};
// Kept out of kModules, so the loops over the classes never touch it and its loss leaves those
// modules alone. With two channels it also lacks channels 2 and 3, which several tests below
// switch or trip.
const Device kMuted{0, "qma", 0x250, 4, 2, "123459"};

// What the item shows of a simulator value: volts stay volts, amperes become mA.
constexpr double kToMilliAmps = 1000.0;

}  // namespace

// Fixture with the nine class modules and the muted one together on one line. SetUp holds each
// test back until all ten are alive, so a test must hand its modules back alive. Set values are
// not put back afterwards: the tests read most of what they compare from the simulator instead of
// assuming a default.
class OlderSeries : public RigSuite<OlderSeries> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = kModules;
        o.devices.push_back(kMuted);
        o.cycleTime = 300;
        return o;
    }

protected:
    void SetUp() override
    {
        // This override hides the base class's SetUp, which would not run without the explicit
        // call.
        RigSuite::SetUp();
        for (const Device& d : kModules)
            ASSERT_TRUE(boolBecomes(d.item("Alive"), true)) << d.name() << " class " << d.deviceClass;
        ASSERT_TRUE(boolBecomes(kMuted.item("Alive"), true));
    }
};

TEST_F(OlderSeries, LogsOnEveryClassWithItsIdentity)
{
    for (const Device& d : kModules) {
        SCOPED_TRACE("class " + std::to_string(d.deviceClass));
        // The serial number is polled for, while the class, firmware and bit rate after it are
        // read once. The order matters: those single reads rely on the identity having arrived.
        EXPECT_TRUE(eventually([&] { return opc().getString(d.item("DeviceID")) == d.serial; }))
            << opc().getString(d.item("DeviceID"));
        EXPECT_EQ(opc().getU8(d.item("DeviceClass")), d.deviceClass);
        EXPECT_EQ(opc().getString(d.item("SoftwareID")), rig().simGet(d, "-", "firmware"));
        // The simulator answers in text, so the number is turned into decimal text for the
        // comparison.
        EXPECT_EQ(std::to_string(opc().getU16(d.item("BitRate"))), rig().simGet(d, "-", "bitrate"));
    }
}

TEST_F(OlderSeries, NominalValuesAndScaledReadings)
{
    for (const Device& d : kModules) {
        SCOPED_TRACE("class " + std::to_string(d.deviceClass));
        // The last channel is the upper end of the range: 3 on a module with four channels, 15 on
        // class 2 with sixteen.
        const int ch = d.channels - 1;
        // The simulator takes amperes: 0.0012 A times 1000 is the 1.2 mA expected of IMeas below.
        ASSERT_TRUE(rig().simSet(d, std::to_string(ch), "imeas", "0.0012"));
        const double vnom = rig().simNumber(d, ch, "vnom");
        const double inom = rig().simNumber(d, ch, "inom") * kToMilliAmps;
        // The tolerance is one percent of the nominal value itself, so a nominal 3000 V would pass
        // between 2970 V and 3030 V.
        EXPECT_TRUE(floatBecomes(
            d.channelItem(ch, "NominalV"), [&] { return vnom; }, 0.01 * vnom))
            << opc().getFloat(d.channelItem(ch, "NominalV")) << " V, simulator " << vnom;
        EXPECT_TRUE(floatBecomes(
            d.channelItem(ch, "NominalI"), [&] { return inom; }, 0.01 * inom))
            << opc().getFloat(d.channelItem(ch, "NominalI")) << " mA, simulator " << inom;
        // Raw counts of full scale on the wire; the nominal value at full scale in the item.
        EXPECT_TRUE(floatBecomes(
            d.channelItem(ch, "IMeas"), [] { return 1.2; }, 0.002))
            << opc().getFloat(d.channelItem(ch, "IMeas")) << " mA";
        // The expected set value is asked of the simulator, since another test may have changed
        // it. The tolerance comes from the nominal voltage and not from the set value, so it does
        // not shrink to nothing when the set value is 0.
        const double vset = rig().simNumber(d, ch, "vset");
        EXPECT_TRUE(floatBecomes(
            d.channelItem(ch, "VSet"), [&] { return vset; }, 0.001 * vnom))
            << opc().getFloat(d.channelItem(ch, "VSet")) << " V, simulator " << vset;
        const double iset = rig().simNumber(d, ch, "iset") * kToMilliAmps;
        EXPECT_TRUE(floatBecomes(
            d.channelItem(ch, "ISet"), [&] { return iset; }, 0.001 * inom))
            << opc().getFloat(d.channelItem(ch, "ISet")) << " mA, simulator " << iset;
        // Supplies and board temperature in tenths.
        for (const auto& [item, simName] : std::vector<std::pair<std::string, std::string>>{
                 {"Supply24V", "supply24"}, {"Supply5V", "supply5"}, {"BoardTemp", "temperature"}}) {
            const double expected = rig().simNumber(d, "-", simName);
            // A value carried in tenths can be off by up to 0.1 when digits are cut; the extra
            // 0.01 leaves room for float rounding.
            EXPECT_TRUE(floatBecomes(
                d.item(item), [&] { return expected; }, 0.11))
                << item << " reads " << opc().getFloat(d.item(item)) << ", simulator " << expected;
        }
    }
}

TEST_F(OlderSeries, SetValuesReachTheModuleAndReadBack)
{
    for (const Device& d : kModules) {
        SCOPED_TRACE("class " + std::to_string(d.deviceClass));
        const double vnom = rig().simNumber(d, 0, "vnom");
        // Stays in amperes here, unlike in the test above; each use for an item multiplies by 1000
        // and each use for the simulator does not.
        const double inom = rig().simNumber(d, 0, "inom");
        opc().setFloat(d.channelItem(0, "VSet"), static_cast<float>(vnom * 0.4));
        // The simulator is asked first, which shows that the write reached the module; the item is
        // checked after it for the read-back. The tolerance is a ten-thousandth of nominal: at
        // 3000 V, 1200 V is written and 0.3 V allowed.
        EXPECT_TRUE(simNumberBecomes(d, "0", "vset", vnom * 0.4, vnom * 1e-4)) << rig().simGet(d, 0, "vset");
        EXPECT_TRUE(floatBecomes(
            d.channelItem(0, "VSet"), [&] { return vnom * 0.4; }, vnom * 1e-4));
        // With a nominal 0.01 A the item gets 0.01 x 0.25 x 1000 = 2.5 mA, and the simulator must
        // then hold 0.0025 A.
        opc().setFloat(d.channelItem(0, "ISet"), static_cast<float>(inom * 0.25 * kToMilliAmps));
        EXPECT_TRUE(simNumberBecomes(d, "0", "iset", inom * 0.25, inom * 1e-4)) << rig().simGet(d, 0, "iset");
        EXPECT_TRUE(floatBecomes(
            d.channelItem(0, "ISet"), [&] { return inom * 0.25 * kToMilliAmps; },
            inom * kToMilliAmps * 1e-4));
        // The neighbour keeps its own.
        EXPECT_NE(rig().simNumber(d, 1, "vset"), vnom * 0.4);
    }
}

TEST_F(OlderSeries, ISetOfClasses4And8ReadsBackThroughTheTripCommand)
{
    // Indexing by class works because kModules lists the classes in order from 0; a module
    // inserted in between would shift both picks.
    for (const Device* d : {&kModules[4], &kModules[8]}) {
        // 0.5 mA must arrive as 0.0005 A, within 1e-7 A or 0.0001 mA. The read-back below is
        // allowed ten times that, 0.001 mA. Channel 1 is used because the test above writes only
        // channel 0.
        opc().setFloat(d->channelItem(1, "ISet"), 0.5f);
        EXPECT_TRUE(simNumberBecomes(*d, "1", "iset", 0.0005, 1e-7));
        EXPECT_TRUE(floatBecomes(
            d->channelItem(1, "ISet"), [] { return 0.5; }, 0.001));
    }
}

TEST_F(OlderSeries, AllChannelSetValues)
{
    for (const Device& d : kModules) {
        SCOPED_TRACE("class " + std::to_string(d.deviceClass));
        const double vnom = rig().simNumber(d, 0, "vnom");
        // The factor 0.3 differs from the 0.4 that the single-channel test leaves on channel 0, so
        // a value left over from there cannot pass for this write.
        opc().setFloat(d.item("VSetAllChannels"), static_cast<float>(vnom * 0.3));
        // The zero expected here holds only while nothing else sets the voltage of class 3's last
        // channel; the other tests write VSet on channel 0 alone.
        if (d.deviceClass == 3) {
            // Accepted, but this class has no such command.
            EXPECT_NEAR(rig().simNumber(d, d.channels - 1, "vset"), 0.0, 1e-9);
            continue;
        }
        for (int ch = 0; ch < d.channels; ++ch)
            EXPECT_TRUE(simNumberBecomes(d, std::to_string(ch), "vset", vnom * 0.3, vnom * 1e-4))
                << ch << ": " << rig().simGet(d, ch, "vset");
        EXPECT_TRUE(floatBecomes(
            d.channelItem(d.channels - 1, "VSet"), [&] { return vnom * 0.3; }, vnom * 1e-4));
    }
}

TEST_F(OlderSeries, SwitchingChannelsAndEmergency)
{
    for (const Device& d : kModules) {
        SCOPED_TRACE("class " + std::to_string(d.deviceClass));
        // Channels 0 and 2 are switched with channel 1 left off between them, so a write landing
        // on a neighbour shows up.
        opc().setBool(d.channelItem(0, "On"), true);
        opc().setBool(d.channelItem(2, "On"), true);
        EXPECT_TRUE(simBecomes(d, "0", "on", "1"));
        EXPECT_TRUE(simBecomes(d, "2", "on", "1"));
        EXPECT_EQ(rig().simGet(d, 1, "on"), "0");
        // The module's On item holds one bit per channel: bit 0 gives 1 and bit 2 gives 4,
        // together 0x5. An exact match also demands that no other channel is on.
        EXPECT_TRUE(eventually([&] { return opc().getU32(d.item("On")) == 0x5u; }))
            << opc().getU32(d.item("On"));
        EXPECT_TRUE(boolBecomes(d.channelItem(2, "On"), true));
        EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(2, "Status")) & 0x0008) != 0; }));

        opc().setBool(d.channelItem(2, "Emergency"), true);
        EXPECT_TRUE(simBecomes(d, "2", "emergency", "1"));
        EXPECT_TRUE(boolBecomes(d.channelItem(2, "Emergency"), true));
        // The emergency is taken back before the loop goes on, so that no module keeps it standing
        // for later tests.
        opc().setBool(d.channelItem(2, "Emergency"), false);
        EXPECT_TRUE(simBecomes(d, "2", "emergency", "0"));

        opc().setBool(d.channelItem(0, "On"), false);
        opc().setBool(d.channelItem(2, "On"), false);
        EXPECT_TRUE(simBecomes(d, "0", "on", "0"));
        EXPECT_TRUE(simBecomes(d, "2", "on", "0"));
        EXPECT_TRUE(boolBecomes(d.channelItem(0, "On"), false));
    }
}

TEST_F(OlderSeries, TripRaisesTheAlarmAndDoClearClearsIt)
{
    for (const Device& d : kModules) {
        SCOPED_TRACE("class " + std::to_string(d.deviceClass));
        // Channel doClear clears the channel's latched trip.
        ASSERT_TRUE(rig().simCommand("trip", d, "1"));
        EXPECT_TRUE(boolBecomes(d.item("Alarm"), true));
        // Only the lowest bit is tested, so other alarm bits do not disturb the check.
        EXPECT_TRUE(eventually([&] { return (opc().getU8(d.item("AlarmInformation")) & 0x01) != 0; }))
            << int(opc().getU8(d.item("AlarmInformation")));
        // One bit per channel again: channel 1 is 1 << 1 = 0x2.
        EXPECT_TRUE(eventually([&] { return (opc().getU32(d.item("StatITrip")) & 0x2u) != 0; }))
            << opc().getU32(d.item("StatITrip"));
        EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(1, "Stat")) & 0x0001) != 0; }))
            << opc().getU16(d.channelItem(1, "Stat"));
        opc().setBool(d.channelItem(1, "doClear"), true);
        EXPECT_TRUE(simBecomes(d, "1", "tripped", "0"));
        // Waiting for the alarm to fall also prepares the second half: were it still up from
        // channel 1, the next wait for a raised alarm would pass without the new trips.
        EXPECT_TRUE(boolBecomes(d.item("Alarm"), false)) << int(opc().getU8(d.item("AlarmInformation")));

        // Module doClear clears every channel.
        ASSERT_TRUE(rig().simCommand("trip", d, "0"));
        // Channels 0 and 3 are the first and last of a four-channel module, so a clear that
        // reached just one channel would leave the other tripped.
        ASSERT_TRUE(rig().simCommand("trip", d, "3"));
        EXPECT_TRUE(boolBecomes(d.item("Alarm"), true));
        opc().setBool(d.item("doClear"), true);
        EXPECT_TRUE(simBecomes(d, "0", "tripped", "0"));
        EXPECT_TRUE(simBecomes(d, "3", "tripped", "0"));
        EXPECT_TRUE(boolBecomes(d.item("Alarm"), false)) << int(opc().getU8(d.item("AlarmInformation")));
    }
}

TEST_F(OlderSeries, MutedModuleIsLostAndComesBack)
{
    const Device& d = kMuted;
    ASSERT_TRUE(rig().simCommand("mute", d));
    // The read below has to wait for this, because the loss is noticed only after a while.
    EXPECT_TRUE(boolBecomes(d.item("Alive"), false));
    // Starts as true, so the false expected below can only have been set by the read.
    bool ok = true;
    opc().getFloat(d.channelItem(0, "VMeas"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(opc().getBool(kModules.front().item("Alive")));

    // The module has to come back, because SetUp demands it alive before every test.
    unmuteAndExpectBack(d, 0);
}

TEST_F(OlderSeries, StatusRegistersRaiseAndClearAlarms)
{
    // One register to raise and clear: the class doubles as the index into kModules, and the four
    // cases use four different alarm bits.
    struct Case {
        int deviceClass;
        std::string condition;  // "regerr" is the module's word
        std::string item;
        std::string simRegister;
        unsigned alarmBit;
    };
    // Every module in kModules has at least four channels, so channel 2 exists on each.
    const int ch = 2;
    for (const Case& c : {Case{4, "vlim", "StatHardwareVLimit", "vlimreg", 0x08},
                          Case{1, "clim", "StatHardwareILimit", "ilimreg", 0x04},
                          Case{7, "inhibit", "StatINHIBIT", "inhibitreg", 0x80},
                          Case{0, "regerr", "StatRegulationError", "regerr", 0x02}}) {
        const Device& d = kModules[c.deviceClass];
        SCOPED_TRACE("class " + std::to_string(c.deviceClass) + " " + c.condition);
        // An ASSERT inside a helper leaves only the helper. This wrapper ends the test as well, so
        // the next case does not run after a failed one.
        ASSERT_NO_FATAL_FAILURE(
            raiseAndClearStatusRegister(d, ch, c.condition, c.item, c.simRegister, c.alarmBit));
    }
}
