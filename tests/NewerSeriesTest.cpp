// Newer-series modules on one line: log-on, items against the simulator's
// model, writes, all-channel writes, events and alarms, loss and return.
#include <algorithm>

#include "RigSuite.h"

using namespace vorntest;

namespace {

// Drives four simulated modules from both ends and checks that the ends agree. A test changes
// something through opc() or through rig(), then polls the other end with helpers such as
// eventually, simBecomes and floatBecomes, since a change takes time to travel. The fixture gives
// the modules to the rig, and its SetUp waits until they are online, so test bodies can write at
// once. Where a write is tested, the simulator is mostly checked before the item is read back, so
// that a value the server merely remembers does not pass for one that arrived.
const Device kMain{0, "f24", 0x228, 24, 8, "480123"};   // ma05: kV and mA from the unit table
const Device kSmall{0, "f24", 0x230, 21, 4, "480124"};  // ma06: events and alarms
const Device kWide{0, "f24", 0x238, 26, 24, "480125"};  // ma07: 32-bit channel words, V and mA
const Device kMuted{0, "f24", 0x240, 24, 2, "480126"};  // ma08: lost and found again

}  // namespace

// Passes itself to RigSuite as the template argument, which lets the base reach the static
// options() without an object. The modules named there are the ones SetUp waits for and the tests
// address.
class NewerSeries : public RigSuite<NewerSeries> {
public:
    static RigOptions options()
    {
        RigOptions o;
        // A module added here also belongs in the loop of SetUp and in the lists of the log-on
        // test, which expects exactly four non-empty module entries in total.
        o.devices = {kMain, kSmall, kWide, kMuted};
        return o;
    }

protected:
    // The base goes first because comesOnline needs the running rig. A module that stays away ends
    // SetUp with a fatal failure, and GoogleTest then skips the test body, so no test runs against
    // a module that is not there.
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted})
            ASSERT_TRUE(comesOnline(*d));
    }
};

TEST_F(NewerSeries, LogsOnEveryModuleWithItsIdentity)
{
    for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted}) {
        SCOPED_TRACE(d->name());
        // The serial is polled for, while class and firmware below are read once: when the serial
        // has arrived, the rest of the identity is expected to be there as well.
        EXPECT_TRUE(eventually([&] { return opc().getString(d->item("DeviceID")) == d->serial; }))
            << opc().getString(d->item("DeviceID"));
        EXPECT_EQ(opc().getU8(d->item("DeviceClass")), d->deviceClass);
        EXPECT_EQ(opc().getString(d->item("SoftwareID")), rig().simGet(*d, "-", "firmware"));
    }

    const auto modules = opc().moduleList();
    for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted}) {
        // Cuts the last character off the prefix, because the list may name a module with or
        // without it. Either form counts, and the sum must be 1, so a module that is missing fails
        // and so does one listed in both forms.
        const std::string folder = d->prefix().substr(0, d->prefix().size() - 1);
        EXPECT_EQ(std::count_if(modules.begin(), modules.end(),
                                [&](const std::string& m) { return m == folder || m == d->prefix(); }),
                  1)
            << d->name();
    }
    // Blank entries are left out of the count. Together with the loop above this shows that the
    // list holds the four modules and no stray fifth one.
    EXPECT_EQ(std::count_if(modules.begin(), modules.end(), [](const std::string& m) { return !m.empty(); }),
              4);
    const auto channels = opc().channelList();
    for (const Device* d : {&kMain, &kSmall, &kWide, &kMuted}) {
        const std::string start = d->prefix() + "ch";
        // rfind with position 0 matches only at the start of the string, so this counts the
        // entries that begin with the module's prefix and "ch": 8 for kMain, 4 for kSmall, 24 for
        // kWide and 2 for kMuted.
        EXPECT_EQ(std::count_if(channels.begin(), channels.end(),
                                [&](const std::string& c) { return c.rfind(start, 0) == 0; }),
                  d->channels)
            << d->name();
    }
    // The count of 24 does not tell which numbers were listed, so the highest one is looked up by
    // name. Channels count from 0, which makes it ch23.
    EXPECT_NE(std::find_if(channels.begin(), channels.end(),
                           [](const std::string& c) { return c.rfind(kWide.prefix() + "ch23", 0) == 0; }),
              channels.end());
}

namespace {

struct FloatRow {
    std::string item;
    std::string simName;
    // For example, 1250 V in the simulator with factor 0.001 is published as 1.25 kV, and 0.0012 A
    // with factor 1000 as 1.2 mA.
    double factor;  // published value = simulator value x factor
};

struct WordRow {
    std::string item;
    std::string simName;
};

// Allows 0.2 % of the expected value plus a fixed 0.001. For 3000 that gives 6.001, for 1.2 it
// gives 0.0034. Without the fixed part an expected value of 0, such as the voltage of a channel
// that is off, would have to match exactly.
double tolerance(double expected)
{
    return 0.002 * std::fabs(expected) + 1e-3;
}

}  // namespace

TEST_F(NewerSeries, ItemsReadWhatTheSimulatorHolds)
{
    // Polled values changed in the model reach the items; the rest were read at log-on.
    ASSERT_TRUE(rig().simSet(kMain, "-", "hwvlimit", "87"));
    // Channel 2 here and channel 17 of kWide below are among the channels the loop visits, so the
    // changed currents are compared there by factor and again at the end as plain numbers.
    ASSERT_TRUE(rig().simSet(kMain, "2", "imeas", "0.0012"));
    ASSERT_TRUE(rig().simSet(kWide, "17", "imeas", "0.0007"));

    const std::vector<FloatRow> moduleRows = {
        {"Supply24V", "supply24", 1},      {"Supply5V", "supply5", 1},
        {"BoardTemp", "temperature", 1},   {"RampSpeed", "rampspeed", 1},
        {"IRampSpeed", "irampspeed", 1},   {"HardwareVLimit", "hwvlimit", 1},
        {"HardwareILimit", "hwilimit", 1}, {"ErrThreshold", "errthreshold", 1},
    };
    const std::vector<WordRow> moduleWords = {
        {"Status", "status"},         {"EventMask", "eventmask"},  {"BitRate", "bitrate"},
        {"ADCSmplsPScnd", "adcrate"}, {"DigitalFilter", "filter"},
    };
    const std::vector<WordRow> moduleLongWords = {
        {"On", "onword"}, {"Emcy", "emcyword"}, {"EventChannelMask", "eventchannelmask"}};

    struct Case {
        const Device* device;
        double voltFactor;
        double currentFactor;
        std::vector<int> channels;
    };
    // Both modules run through the same rows and differ only in the voltage factor: kV for kMain,
    // V for kWide, mA for both. The channels are the first, the one whose current was changed and
    // the last; 17 and 23 also lie beyond what a 16-bit channel word can hold.
    for (const Case& c : {Case{&kMain, 0.001, 1000.0, {0, 2, 7}}, Case{&kWide, 1.0, 1000.0, {0, 17, 23}}}) {
        const Device& d = *c.device;
        SCOPED_TRACE(d.name());
        for (const auto& row : moduleRows) {
            // The expected value is handed over as a function, so it can be asked for again while
            // waiting instead of being fixed at the start. The tolerance is taken from the raw
            // simulator value, which fits because the module rows all have factor 1.
            EXPECT_TRUE(floatBecomes(
                d.item(row.item), [&] { return rig().simNumber(d, "-", row.simName) * row.factor; },
                tolerance(rig().simNumber(d, "-", row.simName))))
                << row.item << " reads " << opc().getFloat(d.item(row.item)) << ", simulator "
                << rig().simGet(d, "-", row.simName);
        }
        // The simulator answers in text, so the item's number is turned into decimal text and the
        // strings are compared. A register the simulator printed in hex would never match.
        for (const auto& row : moduleWords) {
            EXPECT_TRUE(eventually([&] {
                return std::to_string(opc().getU16(d.item(row.item))) == rig().simGet(d, "-", row.simName);
            })) << row.item
                << " reads " << opc().getU16(d.item(row.item)) << ", simulator "
                << rig().simGet(d, "-", row.simName);
        }
        for (const auto& row : moduleLongWords) {
            EXPECT_TRUE(eventually([&] {
                return std::to_string(opc().getU32(d.item(row.item))) == rig().simGet(d, "-", row.simName);
            })) << row.item
                << " reads " << opc().getU32(d.item(row.item)) << ", simulator "
                << rig().simGet(d, "-", row.simName);
        }

        // ISet and ITrip both point to the simulator's iset: they are two names for one setting,
        // and both must follow it.
        const std::vector<FloatRow> channelRows = {
            {"NominalV", "vnom", c.voltFactor},  {"NominalI", "inom", c.currentFactor},
            {"VSet", "vset", c.voltFactor},      {"ISet", "iset", c.currentFactor},
            {"ITrip", "iset", c.currentFactor},  {"VMeas", "vmeas", c.voltFactor},
            {"IMeas", "imeas", c.currentFactor},
        };
        for (int ch : c.channels) {
            SCOPED_TRACE(ch);
            for (const auto& row : channelRows) {
                const auto expected = [&] { return rig().simNumber(d, ch, row.simName) * row.factor; };
                EXPECT_TRUE(floatBecomes(d.channelItem(ch, row.item), expected, tolerance(expected())))
                    << row.item << " reads " << opc().getFloat(d.channelItem(ch, row.item)) << ", expected "
                    << expected();
            }
            for (const auto& row : std::vector<WordRow>{{"Status", "status"}, {"EventMask", "eventmask"}}) {
                EXPECT_TRUE(eventually([&] {
                    return std::to_string(opc().getU16(d.channelItem(ch, row.item))) ==
                           rig().simGet(d, ch, row.simName);
                })) << row.item
                    << " reads " << opc().getU16(d.channelItem(ch, row.item)) << ", simulator "
                    << rig().simGet(d, ch, row.simName);
            }
            // The two switches are compared once, without waiting, because this test changes
            // neither of them.
            EXPECT_EQ(opc().getBool(d.channelItem(ch, "On")), rig().simGet(d, ch, "on") == "1");
            EXPECT_EQ(opc().getBool(d.channelItem(ch, "Emergency")), rig().simGet(d, ch, "emergency") == "1");
        }
    }
    // The units that the unit table gives, and the built-in ones for a class it does not name.
    EXPECT_EQ(opc().getFloat(kMain.item("HardwareVLimit")), 87.0f);
    EXPECT_NEAR(opc().getFloat(kMain.channelItem(2, "IMeas")), 1.2, 0.001);
    EXPECT_NEAR(opc().getFloat(kMain.channelItem(2, "NominalV")), 3.0, 0.001);
    EXPECT_NEAR(opc().getFloat(kWide.channelItem(17, "IMeas")), 0.7, 0.001);
    EXPECT_NEAR(opc().getFloat(kWide.channelItem(17, "NominalV")), 3000.0, 0.5);
}

TEST_F(NewerSeries, SetValueWritesReachTheModuleAndReadBack)
{
    opc().setFloat(kMain.channelItem(3, "VSet"), 1.25f);  // kV
    // Checks the conversion in both directions: 1.25 kV must arrive as 1250 V, and the readback
    // must turn it into 1.25 again. A factor missing in both directions would cancel out in the
    // readback, but not in the simulator.
    EXPECT_TRUE(simNumberBecomes(kMain, "3", "vset", 1250.0, 0.5)) << rig().simGet(kMain, 3, "vset");
    EXPECT_TRUE(floatBecomes(
        kMain.channelItem(3, "VSet"), [] { return 1.25; }, 1e-4));

    opc().setFloat(kMain.channelItem(3, "ISet"), 0.5f);  // mA
    EXPECT_TRUE(simNumberBecomes(kMain, "3", "iset", 0.0005, 1e-7)) << rig().simGet(kMain, 3, "iset");
    // Written through ISet and read through ITrip, which shows that the two items share the
    // setting of 0.5 mA, or 0.0005 A in the simulator.
    EXPECT_TRUE(floatBecomes(
        kMain.channelItem(3, "ITrip"), [] { return 0.5; }, 1e-4));

    // Channel 20 lies above the first 16, and its neighbours are checked afterwards to catch a
    // write that lands one channel off.
    opc().setFloat(kWide.channelItem(20, "VSet"), 321.5f);  // V
    EXPECT_TRUE(simNumberBecomes(kWide, "20", "vset", 321.5, 0.05)) << rig().simGet(kWide, 20, "vset");
    EXPECT_TRUE(floatBecomes(
        kWide.channelItem(20, "VSet"), [] { return 321.5; }, 0.05));
    // The neighbours keep theirs.
    EXPECT_NE(rig().simNumber(kWide, 19, "vset"), 321.5);
    EXPECT_NE(rig().simNumber(kWide, 21, "vset"), 321.5);
}

TEST_F(NewerSeries, SwitchingEmergencyAndClearingEvents)
{
    const int ch = 1;
    // The set voltage has to be in the module before the channel is switched on. Otherwise the
    // measured voltage might have nothing to rise to, and the later drop to 0 under emergency
    // would prove nothing.
    opc().setFloat(kMain.channelItem(ch, "VSet"), 0.2f);
    ASSERT_TRUE(simNumberBecomes(kMain, "1", "vset", 200.0, 0.5));

    opc().setBool(kMain.channelItem(ch, "On"), true);
    EXPECT_TRUE(simBecomes(kMain, "1", "on", "1"));
    EXPECT_TRUE(boolBecomes(kMain.channelItem(ch, "On"), true));
    EXPECT_TRUE(floatBecomes(
        kMain.channelItem(ch, "VMeas"), [] { return 0.2; }, 0.002))
        << opc().getFloat(kMain.channelItem(ch, "VMeas"));
    // The channel that is on shows up in both of its status words, at bit 3 of Status and at bit
    // 10 of Stat. The layouts differ, so a mask for one word must not be used on the other.
    EXPECT_TRUE(eventually([&] { return (opc().getU16(kMain.channelItem(ch, "Status")) & 0x0008) != 0; }));
    EXPECT_TRUE(eventually([&] { return (opc().getU16(kMain.channelItem(ch, "Stat")) & 0x0400) != 0; }));

    opc().setBool(kMain.channelItem(ch, "Emergency"), true);
    EXPECT_TRUE(simBecomes(kMain, "1", "emergency", "1"));
    EXPECT_TRUE(boolBecomes(kMain.channelItem(ch, "Emergency"), true));
    EXPECT_TRUE(floatBecomes(
        kMain.channelItem(ch, "VMeas"), [] { return 0.0; }, 0.002));
    // Emergency is released and confirmed before the channel is switched off, so the event checks
    // below start from a channel that is off and has no emergency pending.
    opc().setBool(kMain.channelItem(ch, "Emergency"), false);
    EXPECT_TRUE(simBecomes(kMain, "1", "emergency", "0"));
    opc().setBool(kMain.channelItem(ch, "On"), false);
    EXPECT_TRUE(simBecomes(kMain, "1", "on", "0"));
    EXPECT_TRUE(boolBecomes(kMain.channelItem(ch, "On"), false));

    // The channel's events were latched (the end of the ramp down among them);
    // its doClear clears them whatever is written.
    ASSERT_TRUE(simBecomes(kMain, "1", "ramping", "0"));
    // Without a latched event the clear below would pass without doing anything. The next line
    // also waits until the server has seen the events, so that the later 0 is a real change and
    // not an old value.
    ASSERT_NE(rig().simGet(kMain, ch, "events"), "0");
    EXPECT_TRUE(eventually([&] { return opc().getU16(kMain.channelItem(ch, "EventStatus")) != 0; }));
    opc().setBool(kMain.channelItem(ch, "doClear"), false);
    EXPECT_TRUE(simBecomes(kMain, "1", "events", "0")) << rig().simGet(kMain, ch, "events");
    EXPECT_TRUE(eventually([&] { return opc().getU16(kMain.channelItem(ch, "EventStatus")) == 0; }));

    // The module's doClear clears the events of every channel.
    for (int c : {4, 5}) {
        opc().setBool(kMain.channelItem(c, "On"), true);
        ASSERT_TRUE(simBecomes(kMain, std::to_string(c), "on", "1"));
        opc().setBool(kMain.channelItem(c, "On"), false);
        ASSERT_TRUE(simBecomes(kMain, std::to_string(c), "on", "0"));
        // Waits until the events are latched, since a doClear sent earlier could find nothing to
        // clear and the events would then appear after it.
        ASSERT_TRUE(eventually([&] { return rig().simGet(kMain, c, "events") != "0"; }));
    }
    opc().setBool(kMain.item("doClear"), true);
    EXPECT_TRUE(simBecomes(kMain, "4", "events", "0"));
    EXPECT_TRUE(simBecomes(kMain, "5", "events", "0"));
    EXPECT_TRUE(eventually([&] { return opc().getU16(kMain.channelItem(5, "EventStatus")) == 0; }))
        << opc().getU16(kMain.channelItem(5, "EventStatus")) << ", simulator "
        << rig().simGet(kMain, 5, "events");
}

TEST_F(NewerSeries, AllChannelWritesReachEveryChannel)
{
    opc().setFloat(kMain.item("VSetAllChannels"), 0.75f);
    // Read back at once, with no waiting: the item must return the value just written to it,
    // whatever the channels have reported so far.
    EXPECT_FLOAT_EQ(opc().getFloat(kMain.item("VSetAllChannels")), 0.75f);
    opc().setFloat(kMain.item("ISetAllChannels"), 0.4f);
    for (int ch = 0; ch < kMain.channels; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_TRUE(simNumberBecomes(kMain, std::to_string(ch), "vset", 750.0, 0.5));
        EXPECT_TRUE(simNumberBecomes(kMain, std::to_string(ch), "iset", 0.0004, 1e-7));
        EXPECT_TRUE(floatBecomes(
            kMain.channelItem(ch, "VSet"), [] { return 0.75; }, 1e-4));
    }
    opc().setFloat(kMain.item("ITripAllChannels"), 0.3f);
    // The value went in through ITripAllChannels and is read through ISetAllChannels, so the two
    // must share one stored value. In the simulator it ends up in iset, where channel 6 is looked
    // at as a sample.
    EXPECT_FLOAT_EQ(opc().getFloat(kMain.item("ISetAllChannels")), 0.3f);
    EXPECT_TRUE(simNumberBecomes(kMain, "6", "iset", 0.0003, 1e-7));

    // More than 16 channels: 32-bit channel words.
    opc().setFloat(kWide.item("VSetAllChannels"), 600.0f);
    for (int ch = 0; ch < kWide.channels; ++ch)
        EXPECT_TRUE(simNumberBecomes(kWide, std::to_string(ch), "vset", 600.0, 0.05)) << ch;
    EXPECT_TRUE(floatBecomes(
        kWide.channelItem(23, "VSet"), [] { return 600.0; }, 0.05));

    opc().setU32(kWide.item("On"), 0x00A00001u);  // channels 0, 21 and 23
    // The simulator gives the word in decimal, here 10485761. Channel 22 is checked below because
    // it lies between two channels that are switched on, so a shifted or widened mask would switch
    // it too.
    EXPECT_TRUE(eventually([] { return rig().simGet(kWide, "-", "onword") == std::to_string(0x00A00001u); }))
        << rig().simGet(kWide, "-", "onword");
    for (int ch : {0, 21, 23})
        EXPECT_TRUE(boolBecomes(kWide.channelItem(ch, "On"), true)) << ch;
    EXPECT_TRUE(boolBecomes(kWide.channelItem(22, "On"), false));
    opc().setU32(kWide.item("On"), 0u);
    EXPECT_TRUE(simBecomes(kWide, "-", "onword", "0"));
    EXPECT_TRUE(boolBecomes(kWide.channelItem(23, "On"), false));
}

TEST_F(NewerSeries, TripAndEmergencyRaiseAndClearAlarms)
{
    const Device& d = kSmall;
    opc().setFloat(d.channelItem(1, "VSet"), 100.0f);
    opc().setBool(d.channelItem(1, "On"), true);
    ASSERT_TRUE(simBecomes(d, "1", "on", "1"));
    // The alarm must be off before the trip is raised, or the alarm seen next could be left over
    // from something else.
    ASSERT_FALSE(opc().getBool(d.item("Alarm")));

    ASSERT_TRUE(rig().simCommand("trip", d, "1"));
    EXPECT_TRUE(boolBecomes(d.item("Alarm"), true));
    // The cast to int makes a failure message print the byte as a number; streamed as it is, it
    // would appear as a character.
    EXPECT_TRUE(eventually([&] { return (opc().getU8(d.item("AlarmInformation")) & 0x01) != 0; }))
        << int(opc().getU8(d.item("AlarmInformation")));
    // The trip register holds one bit per channel, so channel 1 is 1 << 1 = 0x2. The same value is
    // written back further down to clear it.
    EXPECT_TRUE(eventually([&] { return (opc().getU32(d.item("StatITrip")) & 0x2) != 0; }));
    EXPECT_TRUE(boolBecomes(d.channelItem(1, "On"), false));
    EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(1, "EventStatus")) & 0x2000) != 0; }));
    EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(1, "Stat")) & 0x0001) != 0; }));

    // Writing the channel's bit to the trip register clears the trip, and the alarm goes.
    opc().setU32(d.item("StatITrip"), 0x2u);
    EXPECT_TRUE(simBecomes(d, "1", "tripped", "0"));
    // Sent only after the simulator has confirmed that the trip is gone. The alarm flag and the
    // whole information byte must then both return to rest.
    opc().setBool(d.item("doClear"), true);
    EXPECT_TRUE(boolBecomes(d.item("Alarm"), false)) << int(opc().getU8(d.item("AlarmInformation")));
    EXPECT_TRUE(eventually([&] { return opc().getU8(d.item("AlarmInformation")) == 0; }))
        << int(opc().getU8(d.item("AlarmInformation")));

    // An emergency off from the module's side shows in the channel's status words.
    ASSERT_TRUE(rig().simCommand("emergency", d, "2"));
    EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(2, "Status")) & 0x0020) != 0; }));
    EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(2, "Stat")) & 0x1000) != 0; }));
    opc().setBool(d.channelItem(2, "Emergency"), false);
    EXPECT_TRUE(simBecomes(d, "2", "emergency", "0"));
    EXPECT_TRUE(eventually([&] { return (opc().getU16(d.channelItem(2, "Status")) & 0x0020) == 0; }));
}

TEST_F(NewerSeries, MutedModuleIsLostAndComesBack)
{
    const Device& d = kMuted;
    ASSERT_TRUE(rig().simCommand("mute", d));
    // The server has to notice the loss first. Until Alive turns false, the items may still hold
    // their last good values and the checks below would come too early.
    EXPECT_TRUE(boolBecomes(d.item("Alive"), false));
    // Starts as true, so the first check can pass only if getFloat itself reported the failure.
    bool ok = true;
    opc().getString(d.item("DeviceID"));
    opc().getFloat(d.channelItem(1, "VMeas"), &ok);
    EXPECT_FALSE(ok) << "a lost module's items read bad";
    opc().getU16(d.item("Status"), &ok);
    EXPECT_FALSE(ok);
    // The other modules go on.
    EXPECT_TRUE(opc().getBool(kMain.item("Alive")));

    unmuteAndExpectBack(d, 1);
}

namespace {

// The status register cases of raiseAndClearStatusRegister().
struct RegisterCase {
    const Device* device;
    int channel;
    std::string condition;  // simulator name; "regerr" is the module's word
    std::string item;       // status register item
    std::string simRegister;
    // The bit that the condition must raise in AlarmInformation. The module's whole byte is
    // expected to return to 0 after a case.
    unsigned alarmBit;
};

}  // namespace

TEST_F(NewerSeries, StatusRegistersRaiseAndClearAlarms)
{
    // Cases for one module run one after another, and some even share a channel, so a case that
    // left something behind would disturb the next.
    const std::vector<RegisterCase> cases = {
        {&kMain, 6, "vlim", "StatHardwareVLimit", "vlimreg", 0x08},
        {&kMain, 6, "clim", "StatHardwareILimit", "ilimreg", 0x04},
        {&kMain, 7, "inhibit", "StatINHIBIT", "inhibitreg", 0x80},
        {&kSmall, 3, "vlim", "StatHardwareVLimit", "vlimreg", 0x08},
        {&kSmall, 3, "regerr", "StatRegulationError", "regerr", 0x02},
    };
    for (const RegisterCase& c : cases) {
        const Device& d = *c.device;
        SCOPED_TRACE(d.name() + " " + c.condition);
        // A fatal failure inside a helper ends only the helper. This wrapper ends the whole test
        // instead, so that no later case runs on a module with a condition still raised.
        ASSERT_NO_FATAL_FAILURE(
            raiseAndClearStatusRegister(d, c.channel, c.condition, c.item, c.simRegister, c.alarmBit));
        EXPECT_TRUE(eventually([&] { return opc().getU8(d.item("AlarmInformation")) == 0; }))
            << int(opc().getU8(d.item("AlarmInformation")));
        EXPECT_TRUE(eventually([&] { return opc().getU32(d.item(c.item)) == 0; }));
    }
}

TEST_F(NewerSeries, UnpluggedModuleLogsOnAgainAfterPowerUp)
{
    const Device& d = kMuted;
    // Gives the module a setting to lose. After power-up the item must show what the module then
    // holds, not the 1.0 the server last knew.
    opc().setFloat(d.channelItem(1, "VSet"), 1.0f);
    ASSERT_TRUE(simNumberBecomes(d, "1", "vset", 1000.0, 0.5));
    ASSERT_TRUE(rig().simCommand("unplug", d));
    // The loss must be seen before the module is plugged in again. Otherwise Alive could still be
    // true from before, and the check after the replug would pass without a new log-on.
    EXPECT_TRUE(boolBecomes(d.item("Alive"), false));
    // Power-up: the module asks to be logged on and starts from its defaults.
    ASSERT_TRUE(rig().simCommand("replug", d));
    EXPECT_TRUE(boolBecomes(d.item("Alive"), true));
    EXPECT_TRUE(floatBecomes(
        d.channelItem(1, "VSet"), [&] { return rig().simNumber(d, 1, "vset") / 1000.0; }, 1e-4))
        << opc().getFloat(d.channelItem(1, "VSet"));
    EXPECT_TRUE(eventually([&] { return opc().getString(d.item("DeviceID")) == d.serial; }))
        << opc().getString(d.item("DeviceID"));
}

TEST_F(NewerSeries, ModuleSettingsAreWrittenAndReadBack)
{
    const Device& d = kSmall;
    struct Row {
        std::string item;
        char type;  // 'f' float, 'w' 16-bit, 'l' 32-bit
        // A double holds all 16-bit and 32-bit integers exactly, so one field serves the three
        // types, and the casts below lose nothing for the values used.
        double value;
        std::string simName;
        std::string simValue;
    };
    for (const Row& row :
         {Row{"RampSpeed", 'f', 12.5, "rampspeed", "12.5"},
          Row{"IRampSpeed", 'f', 7.25, "irampspeed", "7.25"},
          Row{"ErrThreshold", 'f', 2.5, "errthreshold", "2.5"},
          Row{"EventMask", 'w', 0x2400, "eventmask", "9216"}, Row{"DigitalFilter", 'w', 16, "filter", "16"},
          Row{"ADCSmplsPScnd", 'w', 50, "adcrate", "50"},
          Row{"EventChannelMask", 'l', 0x5, "eventchannelmask", "5"}}) {
        SCOPED_TRACE(row.item);
        switch (row.type) {
        case 'f':
            opc().setFloat(d.item(row.item), static_cast<float>(row.value));
            break;
        case 'w':
            opc().setU16(d.item(row.item), static_cast<unsigned short>(row.value));
            break;
        default:
            opc().setU32(d.item(row.item), static_cast<unsigned>(row.value));
            break;
        }
        EXPECT_TRUE(simBecomes(d, "-", row.simName, row.simValue)) << rig().simGet(d, "-", row.simName);
        EXPECT_TRUE(eventually([&] {
            switch (row.type) {
            case 'f':
                // Exact comparison works because 12.5, 7.25 and 2.5 are sums of powers of two,
                // which a float stores without rounding. A row with a value such as 0.1 could fail
                // here if the module or the server rounds it on the way.
                return opc().getFloat(d.item(row.item)) == static_cast<float>(row.value);
            case 'w':
                return opc().getU16(d.item(row.item)) == row.value;
            default:
                return opc().getU32(d.item(row.item)) == row.value;
            }
        }));
    }

    // 0x8000 sets just the top bit of the word. Handled as a signed number it would come out as
    // -32768 instead of 32768.
    opc().setU16(d.channelItem(0, "EventMask"), 0x8000);
    EXPECT_TRUE(simBecomes(d, "0", "eventmask", "32768"));
    EXPECT_TRUE(eventually([&] { return opc().getU16(d.channelItem(0, "EventMask")) == 0x8000; }));

    // Bits of the module control word, one item each.
    opc().setBool(d.item("setKillEnable"), true);
    EXPECT_TRUE(eventually([&] { return (std::stoul(rig().simGet(d, "-", "control")) & 0x4000) != 0; }));
    EXPECT_TRUE(boolBecomes(d.item("setKillEnable"), true));
    opc().setBool(d.item("setAdjust"), true);
    EXPECT_TRUE(eventually([&] { return (std::stoul(rig().simGet(d, "-", "control")) & 0x1000) != 0; }));
    // Both items write into the same control word, so setting one bit must keep the others. One
    // read is enough here, because the wait above has already seen the word with the new bit in
    // it.
    EXPECT_TRUE((std::stoul(rig().simGet(d, "-", "control")) & 0x4000) != 0) << "kill enable stays";
    opc().setBool(d.item("setKillEnable"), false);
    EXPECT_TRUE(eventually([&] { return (std::stoul(rig().simGet(d, "-", "control")) & 0x4000) == 0; }));
    EXPECT_TRUE(boolBecomes(d.item("setKillEnable"), false));
    // Leaves both bits cleared at the end, and the wait confirms it in the simulator.
    opc().setBool(d.item("setAdjust"), false);
    EXPECT_TRUE(eventually([&] { return (std::stoul(rig().simGet(d, "-", "control")) & 0x1000) == 0; }));
}
