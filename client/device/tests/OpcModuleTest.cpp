// OpcModule against the recording stand-in: which item each slot reads or
// writes through which library function, and what it makes of the answer.
#include "RecorderFixture.h"

#include "client/device/OpcModule.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using opcrecorder::Call;

namespace {

// The trailing dot lets item names be appended directly. OpcModule builds the same prefix from
// "can0.ma05", so an id made here matches a recorded call character for character.
const char* const kPrefix = "can0.ma05.";

// Builds the id of an item that belongs to the module as a whole: item("Status") gives
// "can0.ma05.Status".
std::string item(const std::string& name)
{
    return kPrefix + name;
}
// Channel numbers are padded to two digits, so channel(7, "On") gives "can0.ma05.ch07.On" and
// channel(12, "ISet") gives "can0.ma05.ch12.ISet". The padding covers 0 to 99; a negative number
// would come out as "ch0-1", so tests for such channels expect an empty call list instead of an
// id.
std::string channel(int n, const std::string& name)
{
    return kPrefix + std::string("ch") + (n < 10 ? "0" : "") + std::to_string(n) + "." + name;
}

// One table line for runTable(): the slot to call, the library calls it must make in exactly this
// order, the values the items hold beforehand and the number it must return. The defaults let a
// row for a writing slot stop after the expected calls. An empty expected list is a check too: the
// slot must not touch the library.
struct Row {
    const char* name;
    std::function<double(OpcModule&)> call;  // the slot; its result as a number (0 for none)
    std::vector<Call> expected;
    // Values stored under these ids before the slot runs. runTable() does not take them back
    // afterwards, so a later row that depends on an item has to set it itself.
    std::vector<std::pair<std::string, double>> answers = {};
    double result = 0;
};

}  // namespace

// Gives every test a module "can0.ma05" with eight channels and device class 24 on a controller
// that talks to the recorder, and an empty call log. Tests that need another class, a fresh memory
// of units or a new connection replace module_ or controller_ themselves.
class OpcModuleTest : public RecorderTest {
protected:
    // The lists and the device class have to be in place before the module is built, because its
    // constructor counts the channels and reads the class. Setting them later would leave module_
    // without channels, and its switches would then do nothing.
    void SetUp() override
    {
        RecorderTest::SetUp();
        std::string channels;
        // Yields "can0.ma05.ch00;" to "can0.ma05.ch07;". Each entry brings its own semicolon, so
        // one more entry can be appended to the string without a separator.
        for (int c = 0; c < 8; ++c)
            channels += "can0.ma05.ch0" + std::to_string(c) + ";";
        opcrecorder::setModuleList("can0.crate00.;can0.ma05.");
        // The ninth entry belongs to another module. A module that counted the whole list would
        // report 9 channels, not the 8 the tests expect.
        opcrecorder::setChannelList(channels + "can0.ma06.ch00");
        opcrecorder::setNumber(item("DeviceClass"), 24);
        controller_ = recorderController();
        module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
        // Drops what the construction recorded, so that a test may compare the log without
        // clearing it first.
        opcrecorder::clearCalls();
    }

    // Runs each row against the same module_, in table order, so whatever the module remembers
    // from one row is still there for the next. It also takes the module that is current at the
    // time of the call, which lets a test rebuild module_ and run the same table again.
    void runTable(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            // Puts the row's name into any failure message; without it a failure would point at
            // the loop and not at the slot.
            SCOPED_TRACE(row.name);
            for (const auto& [id, value] : row.answers)
                opcrecorder::setNumber(id, value);
            // Cleared after the answers are stored and right before the slot runs, so the
            // comparison sees this slot's calls and nothing else.
            opcrecorder::clearCalls();
            const double result = row.call(*module_);
            EXPECT_EQ(opcrecorder::calls(), row.expected);
            // Compares doubles exactly, although many slots return float. That works because the
            // tables use values a float holds without rounding, such as 31.5 or 0.0625; a value
            // like 0.1 would differ after the widening from float to double.
            EXPECT_EQ(result, row.result);
        }
    }

    // Declared before module_ and therefore destroyed after it: members go in reverse order, so
    // the module is gone before the controller it was built with.
    std::unique_ptr<OpcController> controller_;
    std::unique_ptr<OpcModule> module_;
};

// Building a module costs one recorded read, that of the device class; the channel count comes
// from the channel list and leaves no trace in the log. A call added to the constructor would show
// up here.
TEST_F(OpcModuleTest, ConstructionCountsItsChannelsAndReadsTheDeviceClassOnce)
{
    opcrecorder::clearCalls();
    OpcModule m(controller_.get(), "can0.ma05");
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"Getuw8Value", item("DeviceClass")}}));
    EXPECT_EQ(m.GetModuleChannelNumber(), 8);
    EXPECT_EQ(m.deviceClass(), 24);
    // Class 24, set in SetUp(), is translated to a model name. A class without a known name gives
    // a generic text instead, as the test of the model name shows with 33.
    EXPECT_EQ(m.firmwareName(), "T08N0");
    EXPECT_EQ(m.GetModuleAddress(), "can0.ma05");
    EXPECT_EQ(m.prefix(), "can0.ma05.");
    // The dot is added where it is missing and not doubled where it is there: both spellings of
    // the entry end up with the same prefix.
    EXPECT_EQ(OpcModule(controller_.get(), "can0.ma05.").prefix(), "can0.ma05.");

    // An empty entry names no device: no channels, ids start with ".".
    OpcModule empty(controller_.get(), "");
    // Without channels the switches of such a module have nothing to act on, while its reads still
    // reach the library under an id that starts with a dot, as the next check shows.
    EXPECT_EQ(empty.GetModuleChannelNumber(), 0);
    opcrecorder::clearCalls();
    empty.connected();
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetBoolValue", ".Alive"}}));
}

// The module starts out using the server's units, so a value read comes back unchanged and no unit
// text is requested. That is why one expected call per slot is enough here; the conversions have
// tests of their own.
TEST_F(OpcModuleTest, ReadsOneItemEach)
{
    // A shorter form of Row for plain reads, where one number serves twice: as the value the item
    // holds and as the result the slot must return.
    struct Read {
        const char* name;
        const char* function;
        std::string id;
        double answer;
        std::function<double(OpcModule&)> call;
    };
    // The channel numbers differ on purpose of checking the id: 7 needs padding, 12 and 31 do not.
    // Numbers above 7 also show that a read is not limited to the eight channels of this module,
    // unlike the switches, which ignore a channel the module does not have. The log level is read
    // from "can0.LogLevel", an id that leaves out the module's own part.
    const std::vector<Read> reads = {
        {"connected", "GetBoolValue", item("Alive"), 1, [](OpcModule& m) { return m.connected(); }},
        {"GetModuleDeviceClass", "Getuw8Value", item("DeviceClass"), 21,
         [](OpcModule& m) { return m.GetModuleDeviceClass(); }},
        {"adjustment", "GetBoolValue", item("setAdjust"), 1, [](OpcModule& m) { return m.adjustment(); }},
        {"GetModuleTemperature", "GetFloatValue", item("BoardTemp"), 31.5,
         [](OpcModule& m) { return m.GetModuleTemperature(); }},
        {"GetModuleSupplyP5", "GetFloatValue", item("Supply5V"), 5.25,
         [](OpcModule& m) { return m.GetModuleSupplyP5(); }},
        {"GetModuleSupplyP12", "GetFloatValue", item("Supply24V"), 24.5,
         [](OpcModule& m) { return m.GetModuleSupplyP12(); }},
        {"GetModuleSupplyP24", "GetFloatValue", item("Supply24V"), 23.5,
         [](OpcModule& m) { return m.GetModuleSupplyP24(); }},
        {"GetModuleAdcSamplesPerSecond", "Getuw16Value", item("ADCFilterFrequency"), 50,
         [](OpcModule& m) { return m.GetModuleAdcSamplesPerSecond(); }},
        {"GetModuleVoltageLimit", "GetFloatValue", item("HardwareVLimit"), 80,
         [](OpcModule& m) { return m.GetModuleVoltageLimit(); }},
        {"GetModuleCurrentLimit", "GetFloatValue", item("HardwareILimit"), 90,
         [](OpcModule& m) { return m.GetModuleCurrentLimit(); }},
        {"GetModuleStatus", "Getuw16Value", item("Status"), 0x8210,
         [](OpcModule& m) { return m.GetModuleStatus(); }},
        {"GetModuleEventStatus", "Getuw16Value", item("EventStatus"), 0x0400,
         [](OpcModule& m) { return m.GetModuleEventStatus(); }},
        {"GetModuleEventChannelStatus", "Getuw16Value", item("EventChannelStatus"), 0x8001,
         [](OpcModule& m) { return m.GetModuleEventChannelStatus(); }},
        {"GetModuleEventChannelMask", "Getuw16Value", item("EventChannelMask"), 0x00FF,
         [](OpcModule& m) { return m.GetModuleEventChannelMask(); }},
        {"GetModuleEventMask", "Getuw16Value", item("EventMask"), 0x4000,
         [](OpcModule& m) { return m.GetModuleEventMask(); }},
        {"GetModuleVoltageRampSpeed", "GetFloatValue", item("RampSpeed"), 2.5,
         [](OpcModule& m) { return m.GetModuleVoltageRampSpeed(); }},
        {"GetModuleCurrentRampSpeed", "GetFloatValue", item("IRampSpeed"), 12.5,
         [](OpcModule& m) { return m.GetModuleCurrentRampSpeed(); }},
        {"GetModuleKillEnable", "GetBoolValue", item("setKillEnable"), 1,
         [](OpcModule& m) { return m.GetModuleKillEnable(); }},
        {"GetChannelStatus", "Getuw16Value", channel(7, "Status"), 0x0808,
         [](OpcModule& m) { return m.GetChannelStatus(7); }},
        {"GetChannelEventStatus", "Getuw16Value", channel(12, "EventStatus"), 0x1000,
         [](OpcModule& m) { return m.GetChannelEventStatus(12); }},
        {"GetChannelEventMask", "Getuw16Value", channel(3, "EventMask"), 0x0010,
         [](OpcModule& m) { return m.GetChannelEventMask(3); }},
        {"GetChannelVoltageNominal", "GetFloatValue", channel(3, "NominalV"), 3000,
         [](OpcModule& m) { return m.GetChannelVoltageNominal(3); }},
        {"GetChannelVoltageHardwareNominal", "GetFloatValue", channel(4, "NominalV"), 3000,
         [](OpcModule& m) { return m.GetChannelVoltageHardwareNominal(4); }},
        {"GetChannelCurrentNominal", "GetFloatValue", channel(3, "NominalI"), 0.5,
         [](OpcModule& m) { return m.GetChannelCurrentNominal(3); }},
        {"GetChannelCurrentHardwareNominal", "GetFloatValue", channel(31, "NominalI"), 0.25,
         [](OpcModule& m) { return m.GetChannelCurrentHardwareNominal(31); }},
        {"GetChannelVoltageSet", "GetFloatValue", channel(0, "VSet"), 1250,
         [](OpcModule& m) { return m.GetChannelVoltageSet(0); }},
        {"GetChannelVoltageMeasure", "GetFloatValue", channel(5, "VMeas"), 1249.5,
         [](OpcModule& m) { return m.GetChannelVoltageMeasure(5); }},
        {"GetChannelCurrentSet", "GetFloatValue", channel(6, "ISet"), 0.125,
         [](OpcModule& m) { return m.GetChannelCurrentSet(6); }},
        {"GetChannelCurrentMeasure", "GetFloatValue", channel(10, "IMeas"), 0.0625,
         [](OpcModule& m) { return m.GetChannelCurrentMeasure(10); }},
        {"logLevel", "Getuw16Value", "can0.LogLevel", 255, [](OpcModule& m) { return m.logLevel(); }},
    };
    std::vector<Row> rows;
    for (const Read& r : reads)
        rows.push_back({r.name, r.call, {{r.function, r.id}}, {{r.id, r.answer}}, r.answer});
    runTable(rows);
}

// The 16-bit items take the low 16 bits of the argument, and the rest is dropped before the call
// is made. Several rows pass a wider number to show this. Writes also go out without a preceding
// read, since the expected lists hold the write alone.
TEST_F(OpcModuleTest, WritesOneItemEachWithTheLowBitsTheItemCarries)
{
    const std::vector<Row> rows = {
        {"doClear",
         [](OpcModule& m) {
             m.doClear();
             return 0;
         },
         {{"SetBoolValue", item("doClear"), 1}}},
        {"setAdjustment",
         [](OpcModule& m) {
             m.setAdjustment(true);
             return 0;
         },
         {{"SetBoolValue", item("setAdjust"), 1}}},
        {"SetModuleAdcSamplesPerSecond",
         [](OpcModule& m) {
             // 0x12345 & 0xFFFF is 0x2345, which is what the library has to receive.
             m.SetModuleAdcSamplesPerSecond(0x12345);
             return 0;
         },
         {{"Setuw16Value", item("ADCFilterFrequency"), 0x2345}}},
        {"SetModuleEventStatus",
         [](OpcModule& m) {
             m.SetModuleEventStatus(0x10402);
             return 0;
         },
         {{"Setuw16Value", item("EventStatus"), 0x0402}}},
        {"ClearModuleEventStatus",
         [](OpcModule& m) {
             // Clearing an event word means writing it with all sixteen bits set, not with 0. The
             // same holds for the channel event status of the module and the event status of a
             // single channel further down.
             m.ClearModuleEventStatus();
             return 0;
         },
         {{"Setuw16Value", item("EventStatus"), 0xFFFF}}},
        {"ClearModuleEventChannelStatus",
         [](OpcModule& m) {
             m.ClearModuleEventChannelStatus();
             return 0;
         },
         {{"Setuw16Value", item("EventChannelStatus"), 0xFFFF}}},
        {"SetModuleEventChannelMask",
         [](OpcModule& m) {
             // 0x30005 loses its two upper bits, 0x20000 and 0x10000, and 0x0005 is left.
             m.SetModuleEventChannelMask(0x30005);
             return 0;
         },
         {{"Setuw16Value", item("EventChannelMask"), 0x0005}}},
        {"SetModuleEventMask",
         [](OpcModule& m) {
             m.SetModuleEventMask(0x4010);
             return 0;
         },
         {{"Setuw16Value", item("EventMask"), 0x4010}}},
        {"SetModuleVoltageRampSpeed",
         [](OpcModule& m) {
             m.SetModuleVoltageRampSpeed(2.5f);
             return 0;
         },
         {{"SetFloatValue", item("RampSpeed"), 2.5}}},
        {"SetModuleCurrentRampSpeed",
         [](OpcModule& m) {
             m.SetModuleCurrentRampSpeed(7.5f);
             return 0;
         },
         {{"SetFloatValue", item("IRampSpeed"), 7.5}}},
        {"SetModuleKillEnable",
         [](OpcModule& m) {
             m.SetModuleKillEnable(true);
             return 0;
         },
         {{"SetBoolValue", item("setKillEnable"), 1}}},
        {"SetAllChannelsVoltageSet",
         [](OpcModule& m) {
             // One write to a module item reaches all channels; the slot must not loop over them,
             // or eight calls would be recorded.
             m.SetAllChannelsVoltageSet(100.5f);
             return 0;
         },
         {{"SetFloatValue", item("VSetAllChannels"), 100.5}}},
        {"SetAllChannelsCurrentSet",
         [](OpcModule& m) {
             m.SetAllChannelsCurrentSet(0.25f);
             return 0;
         },
         {{"SetFloatValue", item("ISetAllChannels"), 0.25}}},
        {"SetChannelEventStatus",
         [](OpcModule& m) {
             m.SetChannelEventStatus(4, 0x10001);
             return 0;
         },
         {{"Setuw16Value", channel(4, "EventStatus"), 0x0001}}},
        {"ClearChannelEventStatus",
         [](OpcModule& m) {
             m.ClearChannelEventStatus(4);
             return 0;
         },
         {{"Setuw16Value", channel(4, "EventStatus"), 0xFFFF}}},
        {"SetChannelEventMask",
         [](OpcModule& m) {
             m.SetChannelEventMask(15, 0x0008);
             return 0;
         },
         {{"Setuw16Value", channel(15, "EventMask"), 0x0008}}},
        {"SetChannelVoltageSet",
         [](OpcModule& m) {
             m.SetChannelVoltageSet(7, 1200.5f);
             return 0;
         },
         {{"SetFloatValue", channel(7, "VSet"), 1200.5}}},
        {"SetChannelCurrentSet",
         [](OpcModule& m) {
             // Channel 12 does not exist on this eight-channel module, yet the set value is
             // written. The limit for set values is the channel range 0 to 31, not the module's
             // channel count.
             m.SetChannelCurrentSet(12, 0.5f);
             return 0;
         },
         {{"SetFloatValue", channel(12, "ISet"), 0.5}}},
        {"setLogLevel",
         [](OpcModule& m) {
             // As with the read, the id is that of the bus entry and not of the module. 0x10003 is
             // cut to 3.
             m.setLogLevel(0x10003);
             return 0;
         },
         {{"Setuw16Value", "can0.LogLevel", 3}}},
    };
    runTable(rows);
}

// The same table runs for two device classes, so a branch on the class inside a switch would make
// one of the two runs fail.
TEST_F(OpcModuleTest, EverySeriesSwitchesEachNamedChannelOnItsOwn)
{
    // Both series (class 24 and the older class 5) switch through each
    // channel's own item: nothing is read, no other channel and no module word
    // is written, and bits beyond the module's 8 channels name nothing.
    const std::vector<Row> rows = {
        {"SetChannelOn",
         [](OpcModule& m) {
             m.SetChannelOn(1);
             return 0;
         },
         {{"SetBoolValue", channel(1, "On"), 1}}},
        {"SetChannelOff",
         [](OpcModule& m) {
             m.SetChannelOff(7);
             return 0;
         },
         {{"SetBoolValue", channel(7, "On"), 0}}},
        {"SetChannelOn(31)",
         [](OpcModule& m) {
             // Bit 31 still fits into a 32-bit selection, so the range check alone would let it
             // through; it is the channel count of 8 that stops this call.
             m.SetChannelOn(31);
             return 0;
         },
         {}},
        {"SetSelectedChannelsOn",
         [](OpcModule& m) {
             // 0x81 has bits 0 and 7 set, and the leading F stands for bits 28 to 31, which this
             // module does not have. Two writes remain, the lowest channel first.
             m.SetSelectedChannelsOn(0xF0000081u);
             return 0;
         },
         {{"SetBoolValue", channel(0, "On"), 1}, {"SetBoolValue", channel(7, "On"), 1}}},
        {"SetSelectedChannelsOff",
         [](OpcModule& m) {
             // 0x6 is bits 1 and 2, so channels 1 and 2 each get a 0 of their own.
             m.SetSelectedChannelsOff(0x6);
             return 0;
         },
         {{"SetBoolValue", channel(1, "On"), 0}, {"SetBoolValue", channel(2, "On"), 0}}},
        {"SetChannelEmergencyOff",
         [](OpcModule& m) {
             // The item is true while the emergency off is in force: setting it writes 1 and
             // clearing it writes 0, the reverse of what the "On" item does for switching off.
             m.SetChannelEmergencyOff(2);
             return 0;
         },
         {{"SetBoolValue", channel(2, "Emergency"), 1}}},
        {"ClearChannelEmergencyOff",
         [](OpcModule& m) {
             m.ClearChannelEmergencyOff(0);
             return 0;
         },
         {{"SetBoolValue", channel(0, "Emergency"), 0}}},
        {"SetSelectedChannelsEmergencyOff",
         [](OpcModule& m) {
             // 0x30 is bits 4 and 5. One write per selected channel, in rising order.
             m.SetSelectedChannelsEmergencyOff(0x30);
             return 0;
         },
         {{"SetBoolValue", channel(4, "Emergency"), 1}, {"SetBoolValue", channel(5, "Emergency"), 1}}},
        {"ClearSelectedChannelsEmergencyOff",
         [](OpcModule& m) {
             m.ClearSelectedChannelsEmergencyOff(0x8);
             return 0;
         },
         {{"SetBoolValue", channel(3, "Emergency"), 0}}},
    };
    for (const int deviceClass : {24, 5}) {
        SCOPED_TRACE("device class " + std::to_string(deviceClass));
        opcrecorder::setNumber(item("DeviceClass"), deviceClass);
        // Rebuilt after the class was changed, because the constructor reads it; the module from
        // SetUp() would still carry class 24 during the second run.
        module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
        runTable(rows);
        // Looks at the stored value in addition to the call lists: the module-wide words still
        // read 0 after every row has run.
        EXPECT_EQ(opcrecorder::number(item("On")), 0) << "the module word is never written";
        EXPECT_EQ(opcrecorder::number(item("Emcy")), 0) << "the module word is never written";
    }
}

TEST_F(OpcModuleTest, ASwitchNeedsNoReadOfTheModuleFirst)
{
    // Neither the device class, nor the module's words, nor a library that
    // can read from the device are needed: the switch names its channel.
    const std::vector<std::pair<std::function<void(OpcModule&)>, Call>> switches = {
        {[](OpcModule& m) { m.SetChannelOn(1); }, {"SetBoolValue", channel(1, "On"), 1}},
        {[](OpcModule& m) { m.SetSelectedChannelsOff(0x2); }, {"SetBoolValue", channel(1, "On"), 0}},
        {[](OpcModule& m) { m.SetChannelEmergencyOff(1); }, {"SetBoolValue", channel(1, "Emergency"), 1}},
        {[](OpcModule& m) { m.ClearSelectedChannelsEmergencyOff(0x2); },
         {"SetBoolValue", channel(1, "Emergency"), 0}},
    };
    // Makes these module-wide items fail before the new modules are built, so even the class read
    // by the constructor gives no usable answer.
    for (const char* word : {"On", "Emcy", "DeviceClass"})
        opcrecorder::setFailing(item(word));
    auto itemByItem = std::make_unique<OpcController>(QStringLiteral(OPC_ITEM_BY_ITEM_FILE));
    // Has to be an assertion that stops the test. With a controller that is not bound to its
    // library, the calls below would be dropped softly and the failures would say nothing about
    // the switches.
    ASSERT_TRUE(itemByItem->isBound());
    for (OpcController* controller : {controller_.get(), itemByItem.get()}) {
        OpcModule m(controller, "can0.ma05");
        for (const auto& [call, expected] : switches) {
            // Discards what the construction or the previous switch recorded. What follows must be
            // one write and no read at all.
            opcrecorder::clearCalls();
            call(m);
            EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{expected}));
        }
    }
}

// In the control word 0x0040 stands for doClear, 0x1000 for setAdjust and 0x4000 for
// setKillEnable. Writing it makes the clear call when its bit is set, and makes it first; the two
// switches are written every time, on or off. Reading it builds the word from the two switches,
// and the clear bit does not appear.
TEST_F(OpcModuleTest, ModuleControlWordMapsToItsThreeSwitches)
{
    const std::string adjust = item("setAdjust");
    const std::string kill = item("setKillEnable");
    const std::vector<Row> rows = {
        {"clear alone also switches both off",
         [](OpcModule& m) {
             m.SetModuleControl(0x0040);
             return 0;
         },
         {{"SetBoolValue", item("doClear"), 1}, {"SetBoolValue", adjust, 0}, {"SetBoolValue", kill, 0}}},
        {"adjust and kill without clear",
         [](OpcModule& m) {
             // 0x5000 is 0x1000 | 0x4000: both switches on, and no call to doClear because 0x0040
             // is missing.
             m.SetModuleControl(0x5000);
             return 0;
         },
         {{"SetBoolValue", adjust, 1}, {"SetBoolValue", kill, 1}}},
        {"other bits are not carried",
         [](OpcModule& m) {
             // 0xAFFF contains every bit except 0x1000 and 0x4000. Of those, only 0x0040 has a
             // counterpart, so the calls are the same as for 0x0040 alone.
             m.SetModuleControl(0xAFFF);
             return 0;
         },
         {{"SetBoolValue", item("doClear"), 1}, {"SetBoolValue", adjust, 0}, {"SetBoolValue", kill, 0}}},
        {"both switches on",
         [](OpcModule& m) { return m.GetModuleControl(); },
         {{"GetBoolValue", adjust}, {"GetBoolValue", kill}},
         {{adjust, 1}, {kill, 1}},
         0x5000},
        {"fine adjustment alone",
         [](OpcModule& m) { return m.GetModuleControl(); },
         {{"GetBoolValue", adjust}, {"GetBoolValue", kill}},
         {{adjust, 1}, {kill, 0}},
         0x1000},
        {"kill enable alone",
         [](OpcModule& m) { return m.GetModuleControl(); },
         {{"GetBoolValue", adjust}, {"GetBoolValue", kill}},
         {{adjust, 0}, {kill, 1}},
         0x4000},
    };
    runTable(rows);
}

// A group is reached through two items: its number is written to GroupNumber, then GroupVariable
// is written or read. The 32-bit variable holds the member list in its upper half and the type in
// its lower half. For a delayed trip the type is 0xC000, plus 0x1000 to ramp down or 0x2000 to
// switch off, plus the delay in the low 12 bits.
TEST_F(OpcModuleTest, VariableGroupsAndDelayedTripGoThroughGroupNumberAndGroupVariable)
{
    const std::string number = item("GroupNumber");
    const std::string variable = item("GroupVariable");
    auto select = [&](int group) { return Call{"Setuw8Value", number, double(group)}; };
    // The group number read back shows that GroupVariable holds that group;
    // the variable counts once two reads of it between such reads agree.
    const Call shown{"Getuw8Value", number};
    const Call variableRead{"Getuw32Value", variable};
    auto read = [&](int group) {
        // Seven calls when all goes well: the selection, then two reads of the variable, each
        // enclosed by two reads of the group number. The module's Alive item is not asked, because
        // the number already matches at the first look.
        return std::vector<Call>{select(group), shown, variableRead, shown, shown, variableRead, shown};
    };
    const std::vector<Row> rows = {
        {"SetModuleFlexGroup keeps the low halves",
         [](OpcModule& m) {
             // 0x10008 is cut to 0x0008 and 0x1C1F4 to 0xC1F4. Joined as (0x0008 << 16) | 0xC1F4
             // they give 0x0008C1F4. Without the cut, the surplus bit of the type would run into
             // the member list.
             m.SetModuleFlexGroup(5, 0x10008, 0x1C1F4);
             return 0;
         },
         {select(5), {"Setuw32Value", variable, 0x0008C1F4}}},
        {"GetModuleFlexGroupMemberList",
         [](OpcModule& m) { return m.GetModuleFlexGroupMemberList(31); },
         read(31),
         {{variable, 0x80004321u}},
         0x8000},
        {"GetModuleFlexGroupType",
         [](OpcModule& m) { return m.GetModuleFlexGroupType(2); },
         read(2),
         {{variable, 0x80004321u}},
         0x4321},
        {"delayed trip with ramp down",
         [](OpcModule& m) {
             // The group has the channel's own number, 3, and that channel as its sole member, 1
             // << 3 = 0x8. The type comes to 0xC000 | 0x1000 | 500 = 0xD1F4.
             m.SetChannelDelayedTrip(3, true, true, 500);
             return 0;
         },
         {select(3), {"Setuw32Value", variable, (0x8u << 16) | 0xC000 | 0x1000 | 500}}},
        {"delayed trip switching off, delay cut to 12 bits",
         [](OpcModule& m) {
             // 5000 is 0x1388, and its low 12 bits are 0x388, so the delay sent is 904. The cut
             // keeps a long delay from spilling into the bits for ramp down and switch off.
             m.SetChannelDelayedTrip(3, true, false, 5000);
             return 0;
         },
         {select(3), {"Setuw32Value", variable, (0x8u << 16) | 0xC000 | 0x2000 | (5000 & 0xFFF)}}},
        {"delayed trip removed",
         [](OpcModule& m) {
             // Removing the trip writes 0 to the whole variable, so members and type go together.
             // The ramp flag and the delay passed along have no effect.
             m.SetChannelDelayedTrip(4, false, true, 500);
             return 0;
         },
         {select(4), {"Setuw32Value", variable, 0}}},
        {"time of a timeout group",
         [](OpcModule& m) { return m.GetChannelDelayedTripTime(3); },
         read(3),
         {{variable, 0x0008D1F4}},
         500},
        {"time without both type bits",
         [](OpcModule& m) { return m.GetChannelDelayedTripTime(3); },
         read(3),
         {{variable, 0x000881F4}},
         -1},
        {"enabled",
         [](OpcModule& m) { return m.GetChannelDelayedTripEnabled(3); },
         read(3),
         {{variable, 0xC000}},
         1},
        {"not enabled",
         [](OpcModule& m) { return m.GetChannelDelayedTripEnabled(3); },
         read(3),
         {{variable, 0x4000}},
         0},
        {"ramps down",
         [](OpcModule& m) { return m.GetChannelDelayedTripRampDown(3); },
         read(3),
         {{variable, 0xD000}},
         1},
        {"switches off",
         [](OpcModule& m) { return m.GetChannelDelayedTripRampDown(3); },
         read(3),
         {{variable, 0xE000}},
         0},
    };
    runTable(rows);

    // Written, then read back through the same two items.
    module_->SetChannelDelayedTrip(3, true, true, 500);
    // The table's last row left 0xE000 in the variable, which would give a time of 0 and no ramp
    // down. Getting 500 and true therefore shows that the values come from the write just made,
    // 0x0008D1F4.
    EXPECT_EQ(module_->GetChannelDelayedTripTime(3), 500);
    EXPECT_TRUE(module_->GetChannelDelayedTripRampDown(3));
}

// Selecting a group takes effect with a delay, so a read must not trust GroupVariable right after
// the selection. setReadSequence() plays the delay: the listed values answer the next reads of an
// item, and then the stored value answers again. For the group number that is the 3 the selection
// has written.
TEST_F(OpcModuleTest, AGroupIsReadOnceTheServerShowsItSelected)
{
    // GroupVariable holds the group selected before until the module has
    // answered the selection; the server then shows the new group number.
    const std::string number = item("GroupNumber");
    const std::string variable = item("GroupVariable");
    const std::string alive = item("Alive");
    const Call select{"Setuw8Value", number, 3};
    const Call numberRead{"Getuw8Value", number};
    const Call variableRead{"Getuw32Value", variable};
    const Call aliveRead{"GetBoolValue", alive};
    constexpr quint32 kGroup3 = 0x0008D1F4;  // timeout 500 ms, ramp down
    constexpr quint32 kGroup4 = 0x0010E2BC;  // timeout 700 ms, switch off
    opcrecorder::setNumber(variable, kGroup3);
    opcrecorder::setNumber(alive, 1);

    // Group 4 still shown, twice, while the module is alive: the read waits.
    opcrecorder::setReadSequence(number, {4, 4});
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->GetChannelDelayedTripTime(3), 500);
    EXPECT_EQ(opcrecorder::calls(),
              (std::vector<Call>{select, numberRead, aliveRead, numberRead, aliveRead, numberRead,
                                 variableRead, numberRead, numberRead, variableRead, numberRead}));

    // Group 4's answer lands between the reads: its variable is not taken for group 3's.
    opcrecorder::setReadSequence(variable, {kGroup4});
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->GetChannelDelayedTripTime(3), 500);
    // Seven calls are the least. The first variable read gives group 4's word and the second group
    // 3's, so they disagree; a third read with its two number reads adds three calls and confirms
    // the second.
    EXPECT_EQ(opcrecorder::calls().size(), 10u);
    // The number reads 3 before the first variable read and 4 after it, so that word is rejected
    // although the look beforehand was right. This is why the number is read on both sides of the
    // variable.
    opcrecorder::setReadSequence(number, {3, 4, 3, 3});  // group 4 shown after the variable was read
    opcrecorder::setReadSequence(variable, {kGroup4});
    EXPECT_EQ(module_->GetModuleFlexGroupType(3), 0xD1F4u);

    // An answer for group 4 that lands after the one for group 3 leaves group 4
    // shown: the selection is asked again (600 reads take over a second).
    opcrecorder::setReadSequence(number, std::vector<double>(600, 4));
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->GetChannelDelayedTripTime(3), 500);
    const std::vector<Call> waited = opcrecorder::calls();
    // Counts the writes of the group number. At least two are needed, the first one and one
    // repeated while group 4 was still shown; how many more there are depends on timing, so no
    // exact number is asked for.
    EXPECT_GE(std::count(waited.begin(), waited.end(), select), 2);

    // The window's thread, its calls bounded, waits a second at most: a group
    // shown only after some 3000 reads (over six seconds) is not known there.
    {
        std::vector<double> late(3000, 4);
        late.push_back(3);
        opcrecorder::setReadSequence(number, late);
        // Sets the bound for this thread and puts it back to 0 when the block ends, also if the
        // block is left early. A bound left in place would shorten the waiting of whatever runs
        // later on the same thread.
        struct Bounded {
            Bounded() { OpcBinding::boundCallsOfThisThread(std::chrono::milliseconds(100)); }
            ~Bounded() { OpcBinding::boundCallsOfThisThread(std::chrono::milliseconds(0)); }
        } bounded;
        // -1 says that the time is not known. The word stored in GroupVariable would have given
        // 500, so it must not be handed out without the matching group number.
        EXPECT_EQ(module_->GetChannelDelayedTripTime(3), -1);
    }

    // A module that does not answer never shows the group, and a failed read
    // does not tell it: its words are not known.
    opcrecorder::setNumber(alive, 0);
    opcrecorder::setReadSequence(number, {4});
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->GetChannelDelayedTripTime(3), -1);
    // Not alive after the first mismatch ends the wait at once: no second look at the number and
    // no read of the variable.
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{select, numberRead, aliveRead}));
    opcrecorder::setFailing(variable);
    // The group number matches here, so it is the failed read of the variable that leads to 0, the
    // value of a member list that is not known.
    EXPECT_EQ(module_->GetModuleFlexGroupMemberList(3), 0u);
    opcrecorder::setFailing(variable, false);
    // The module still reports that it is not alive, but that is asked only while the number does
    // not match. The upper half of 0x0008D1F4 is 0x8, channel 3.
    EXPECT_EQ(module_->GetModuleFlexGroupMemberList(3), 0x8u);  // the group number reads 3 now: shown
}

// Channels and groups are numbered 0 to 31. Outside that range a slot returns before it makes a
// call, so every expected list here is empty. Readers answer 0 except for the delayed trip time,
// which answers -1 because 0 could be a real delay.
TEST_F(OpcModuleTest, ChannelsAndGroupsOutsideTheWordDoNothing)
{
    // A shift by 32 or more is undefined; on x86 channel 33 would act on channel 1.
    opcrecorder::setNumber(item("On"), 0);
    // 32 is the first number past the range, and negative ones are tried as well. A check for the
    // upper end alone would let -1 through to the shift or into an item id.
    const std::vector<Row> rows = {
        {"SetChannelOn(32)",
         [](OpcModule& m) {
             m.SetChannelOn(32);
             return 0;
         },
         {}},
        {"SetChannelOn(33)",
         [](OpcModule& m) {
             m.SetChannelOn(33);
             return 0;
         },
         {}},
        {"SetChannelOff(-1)",
         [](OpcModule& m) {
             m.SetChannelOff(-1);
             return 0;
         },
         {}},
        {"SetChannelEmergencyOff(40)",
         [](OpcModule& m) {
             m.SetChannelEmergencyOff(40);
             return 0;
         },
         {}},
        {"ClearChannelEmergencyOff(32)",
         [](OpcModule& m) {
             m.ClearChannelEmergencyOff(32);
             return 0;
         },
         {}},
        {"SetChannelVoltageSet(32)",
         [](OpcModule& m) {
             m.SetChannelVoltageSet(32, 1);
             return 0;
         },
         {}},
        {"SetChannelCurrentSet(-5)",
         [](OpcModule& m) {
             m.SetChannelCurrentSet(-5, 1);
             return 0;
         },
         {}},
        {"SetChannelEventMask(32)",
         [](OpcModule& m) {
             m.SetChannelEventMask(32, 1);
             return 0;
         },
         {}},
        {"ClearChannelEventStatus(99)",
         [](OpcModule& m) {
             m.ClearChannelEventStatus(99);
             return 0;
         },
         {}},
        {"GetChannelVoltageMeasure(32)", [](OpcModule& m) { return m.GetChannelVoltageMeasure(32); }, {}},
        {"GetChannelStatus(-1)", [](OpcModule& m) { return m.GetChannelStatus(-1); }, {}},
        {"SetModuleFlexGroup(32)",
         [](OpcModule& m) {
             m.SetModuleFlexGroup(32, 1, 1);
             return 0;
         },
         {}},
        {"SetModuleFlexGroup(-1)",
         [](OpcModule& m) {
             m.SetModuleFlexGroup(-1, 1, 1);
             return 0;
         },
         {}},
        {"GetModuleFlexGroupType(256)", [](OpcModule& m) { return m.GetModuleFlexGroupType(256); }, {}},
        {"SetChannelDelayedTrip(32)",
         [](OpcModule& m) {
             m.SetChannelDelayedTrip(32, true, true, 10);
             return 0;
         },
         {}},
        {"GetChannelDelayedTripEnabled(32)",
         [](OpcModule& m) { return m.GetChannelDelayedTripEnabled(32); },
         {}},
        {"GetChannelDelayedTripTime(32)",
         [](OpcModule& m) { return m.GetChannelDelayedTripTime(32); },
         {},
         {},
         -1},
    };
    runTable(rows);
    EXPECT_EQ(opcrecorder::number(item("On")), 0);
}

// These slots belong to the module's interface but have no item behind them here. Writers do
// nothing and readers return 0, both without a call. The last two rows are answered from what the
// module already holds, the channel count and its address.
TEST_F(OpcModuleTest, SlotsWithoutAServerItemMakeNoCall)
{
    // The order of the rows matters at the end of the test, where two of them are picked by index.
    std::vector<Row> rows = {
        {"GetModulePlacedChannels", [](OpcModule& m) { return m.GetModulePlacedChannels(); }, {}},
        {"GetModuleDecoderRelease", [](OpcModule& m) { return m.GetModuleDecoderRelease(); }, {}},
        {"GetModuleBaseAddress", [](OpcModule& m) { return m.GetModuleBaseAddress(); }, {}},
        {"SetModuleBaseAddress",
         [](OpcModule& m) {
             m.SetModuleBaseAddress(5);
             return 0;
         },
         {}},
        {"GetModuleSupplyN12", [](OpcModule& m) { return m.GetModuleSupplyN12(); }, {}},
        {"GetModuleDigitalFilter", [](OpcModule& m) { return m.GetModuleDigitalFilter(); }, {}},
        {"SetModuleDigitalFilter",
         [](OpcModule& m) {
             m.SetModuleDigitalFilter(5);
             return 0;
         },
         {}},
        {"GetModuleEventGroupStatus", [](OpcModule& m) { return m.GetModuleEventGroupStatus(); }, {}},
        {"GetModuleEventGroupMask", [](OpcModule& m) { return m.GetModuleEventGroupMask(); }, {}},
        {"SetModuleEventGroupMask",
         [](OpcModule& m) {
             m.SetModuleEventGroupMask(5);
             return 0;
         },
         {}},
        {"ClearModuleEventGroupStatus",
         [](OpcModule& m) {
             m.ClearModuleEventGroupStatus();
             return 0;
         },
         {}},
        {"GetModuleRestartTime", [](OpcModule& m) { return m.GetModuleRestartTime(); }, {}},
        {"SetModuleRestartTime",
         [](OpcModule& m) {
             m.SetModuleRestartTime(5);
             return 0;
         },
         {}},
        {"GetChannelControl", [](OpcModule& m) { return m.GetChannelControl(1); }, {}},
        {"SetChannelControl",
         [](OpcModule& m) {
             m.SetChannelControl(1, 5);
             return 0;
         },
         {}},
        {"GetChannelVoltageIlkMaxSet", [](OpcModule& m) { return m.GetChannelVoltageIlkMaxSet(1); }, {}},
        {"SetChannelVoltageIlkMaxSet",
         [](OpcModule& m) {
             m.SetChannelVoltageIlkMaxSet(1, 5);
             return 0;
         },
         {}},
        {"GetChannelVoltageIlkMinSet", [](OpcModule& m) { return m.GetChannelVoltageIlkMinSet(1); }, {}},
        {"SetChannelVoltageIlkMinSet",
         [](OpcModule& m) {
             m.SetChannelVoltageIlkMinSet(1, 5);
             return 0;
         },
         {}},
        {"GetChannelCurrentIlkMaxSet", [](OpcModule& m) { return m.GetChannelCurrentIlkMaxSet(1); }, {}},
        {"SetChannelCurrentIlkMaxSet",
         [](OpcModule& m) {
             m.SetChannelCurrentIlkMaxSet(1, 5);
             return 0;
         },
         {}},
        {"GetChannelCurrentIlkMinSet", [](OpcModule& m) { return m.GetChannelCurrentIlkMinSet(1); }, {}},
        {"SetChannelCurrentIlkMinSet",
         [](OpcModule& m) {
             m.SetChannelCurrentIlkMinSet(1, 5);
             return 0;
         },
         {}},
        {"GetModuleIlkOutStatus", [](OpcModule& m) { return m.GetModuleIlkOutStatus(); }, {}},
        {"GetModuleIlkOutControl", [](OpcModule& m) { return m.GetModuleIlkOutControl(); }, {}},
        {"SetModuleIlkOutControl",
         [](OpcModule& m) {
             m.SetModuleIlkOutControl(5);
             return 0;
         },
         {}},
        {"GetModuleIlkOutCount", [](OpcModule& m) { return m.GetModuleIlkOutCount(); }, {}},
        {"GetModuleIlkOutLastTrigger", [](OpcModule& m) { return m.GetModuleIlkOutLastTrigger(); }, {}},
        {"GetModuleIlkOutChnActualActive",
         [](OpcModule& m) { return m.GetModuleIlkOutChnActualActive(); },
         {}},
        {"GetModuleIlkOutChnEverTriggered",
         [](OpcModule& m) { return m.GetModuleIlkOutChnEverTriggered(); },
         {}},
        {"SetChannelVoltageNominal",
         [](OpcModule& m) {
             m.SetChannelVoltageNominal(1, 5);
             return 0;
         },
         {}},
        {"SetChannelCurrentNominal",
         [](OpcModule& m) {
             m.SetChannelCurrentNominal(1, 5);
             return 0;
         },
         {}},
        {"SetModuleSpecialControlCommand",
         [](OpcModule& m) {
             m.SetModuleSpecialControlCommand(5);
             return 0;
         },
         {}},
        {"GetModuleSpecialControlCommand",
         [](OpcModule& m) { return m.GetModuleSpecialControlCommand(); },
         {}},
        {"GetModuleSpecialControlStatus", [](OpcModule& m) { return m.GetModuleSpecialControlStatus(); }, {}},
        {"SendHexLine",
         [](OpcModule& m) {
             m.SendHexLine("S00600004844521B");
             return 0;
         },
         {}},
        {"ProgramModuleBaseAddress",
         [](OpcModule& m) {
             m.ProgramModuleBaseAddress(5);
             return 0;
         },
         {}},
        {"VerifyModuleBaseAddress", [](OpcModule& m) { return m.VerifyModuleBaseAddress(); }, {}},
        {"GetModuleChannelNumber", [](OpcModule& m) { return m.GetModuleChannelNumber(); }, {}, {}, 8},
        {"GetModuleAddress", [](OpcModule& m) { return m.GetModuleAddress() == "can0.ma05"; }, {}, {}, 1},
    };
    runTable(rows);
    // The bounds read 0 in the module's own units as well.
    module_->setUseControllerUnits(false);
    // Row 15 is GetChannelVoltageIlkMaxSet and row 19 is GetChannelCurrentIlkMaxSet. In the
    // module's own units a conversion would first ask for a unit text; the empty lists show that
    // none is requested. A row inserted above them shifts both indexes.
    runTable({rows[15], rows[19]});
}

// One bit set gives that bit's text; with several set, a fixed ranking decides. It does not follow
// the bit values: 0x20 Supply, 0x40 Overtemperature, 0x10 Safety Loop, 0x02 Inhibit, 0x01 Current
// Trip, 0x04 Current Limit, 0x08 Voltage Limit.
TEST_F(OpcModuleTest, AlarmTextNamesTheMostImportantCondition)
{
    struct Case {
        int bits;
        bool readOk;
        const char* text;
    };
    // The combined cases take the winner away step by step. 0x7F gives Supply, 0x5F lacks 0x20 and
    // gives Overtemperature, 0x1F gives Safety Loop, 0x0F gives Inhibit, 0x0D gives Current Trip
    // and 0x0C gives Current Limit. 0x80 has no text. The last case holds 0x21 but fails to be
    // read, so no alarm is named.
    const Case cases[] = {
        {0x00, true, ""},
        {0x01, true, "Current Trip"},
        {0x02, true, "Inhibit"},
        {0x04, true, "Current Limit"},
        {0x08, true, "Voltage Limit"},
        {0x10, true, "Safety Loop"},
        {0x20, true, "Supply"},
        {0x40, true, "Overtemperature"},
        {0x80, true, ""},
        {0x21, true, "Supply"},
        {0x7F, true, "Supply"},
        {0x5F, true, "Overtemperature"},
        {0x1F, true, "Safety Loop"},
        {0x0F, true, "Inhibit"},
        {0x0D, true, "Current Trip"},
        {0x0C, true, "Current Limit"},
        {0x21, false, ""},
    };
    const std::string alarms = item("AlarmInformation");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        opcrecorder::setNumber(alarms, c.bits);
        // Set for every case, not just for the failing one, so that a failure is switched off
        // again for a case placed after it.
        opcrecorder::setFailing(alarms, !c.readOk);
        opcrecorder::clearCalls();
        EXPECT_EQ(module_->alarmMessage(), c.text);
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"Getuw8Value", alarms}}));
    }
}

TEST_F(OpcModuleTest, TextsAndSerialNumber)
{
    opcrecorder::setText(item("SoftwareID"), "03.10");
    EXPECT_EQ(module_->GetModuleFirmwareRelease(), "03.10");

    // The number is taken from the start of the text: leading blanks and a sign are accepted, and
    // reading stops at the first character that is not a digit. "48ab12" gives 48, a text without
    // leading digits gives 0, and 99999999999 is held at the largest 32-bit value, 2147483647.
    const std::pair<const char*, int> serials[] = {
        {"480123", 480123},          {"48ab12", 48}, {"", 0}, {"ab12", 0}, {"  -42x", -42}, {"+7", 7},
        {"99999999999", 2147483647},
    };
    for (const auto& [text, serial] : serials) {
        opcrecorder::setText(item("DeviceID"), text);
        opcrecorder::clearCalls();
        EXPECT_EQ(module_->GetModuleSerialNumber(), serial) << text;
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", item("DeviceID")}}));
    }
}

// A class of 0 counts as not known yet, so the name stays empty and is tried again at the next
// request. The first other class fixes the name for the life of the module, even if the class
// changes later.
TEST_F(OpcModuleTest, ModelNameIsSetOnceFromTheFirstClassOtherThanZero)
{
    const std::string deviceClass = item("DeviceClass");
    opcrecorder::setNumber(deviceClass, 0);
    // Built while the class reads 0, unlike module_, which got its name from class 24.
    OpcModule m(controller_.get(), "can0.ma05");
    EXPECT_EQ(m.firmwareName(), "");
    EXPECT_EQ(m.deviceClass(), 0);

    opcrecorder::setNumber(deviceClass, 33);
    opcrecorder::clearCalls();
    EXPECT_EQ(m.firmwareName(), "Device Class 33");
    // The request for the name reads the class again, since the 0 from the construction gave no
    // name.
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"Getuw8Value", deviceClass}}));

    opcrecorder::setNumber(deviceClass, 90);
    EXPECT_EQ(m.firmwareName(), "Device Class 33");
    // The class has moved on to 90 while the name still says 33: the two are kept apart.
    EXPECT_EQ(m.deviceClass(), 90);

    m.setDeviceClass("T24G1");
    // A class can also be named by its model text. The result is 21 although the item still holds
    // 90, so asking for the class does not overwrite what was set.
    EXPECT_EQ(m.deviceClass(), 21);
    m.setDeviceClass("T0XXX");
    // A text that matches no model gives -1, which cannot be mistaken for the 0 of a class not
    // read yet.
    EXPECT_EQ(m.deviceClass(), -1);
}

TEST_F(OpcModuleTest, UnitsAndPrecisionsStartAtTheirDefaults)
{
    EXPECT_TRUE(module_->useControllerUnits());
    EXPECT_EQ(module_->voltagePrecision(), 1);
    EXPECT_EQ(module_->currentPrecision(), 3);
    module_->setUseControllerUnits(false);
    EXPECT_EQ(module_->voltageUnit(0), "V");
    EXPECT_EQ(module_->currentUnit(0), "mA");
}

// In the server's units the module returns the text exactly as published. As a side effect a text
// it recognises also selects its own unit, which becomes visible after the switch to own units.
TEST_F(OpcModuleTest, UnitTextsComeFromTheServerAndSetTheIndex)
{
    struct Case {
        const char* serverText;
        const char* ownText;  // the unit the module shows after switching to its own units
    };
    // The literals are split after the escape because a hexadecimal escape takes in every hex
    // digit that follows, and "A" is one. The server's micro sign is the single Latin-1 byte B5,
    // while the module's own text is compared as UTF-8. "uA" selects the same unit.
    const Case currents[] = {{"\xB5"
                              "A",
                              "\xC2\xB5"
                              "A"},
                             {"uA", "\xC2\xB5"
                                    "A"},
                             {"A", "A"},
                             {"nA", "nA"},
                             {"mA", "mA"}};
    // A module remembers a unit it read: each case takes a new one.
    for (const Case& c : currents) {
        SCOPED_TRACE(c.serverText);
        module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
        opcrecorder::setText(channel(2, "NominalI#100"), c.serverText);
        opcrecorder::clearCalls();
        EXPECT_EQ(module_->currentUnit(2), QString::fromLatin1(c.serverText));
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", channel(2, "NominalI#100")}}));
        module_->setUseControllerUnits(false);
        EXPECT_EQ(module_->currentUnit(2), QString::fromUtf8(c.ownText));
    }
    // The spelling must match in case. "KV" and "kv" are still shown as the server sent them, but
    // they select nothing, so the own unit stays at its default, "V".
    const Case voltages[] = {{"kV", "kV"}, {"V", "V"}, {"KV", "V"}, {"kv", "V"}};
    for (const Case& c : voltages) {
        SCOPED_TRACE(c.serverText);
        module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
        opcrecorder::setText(channel(0, "NominalV#100"), c.serverText);
        EXPECT_EQ(module_->voltageUnit(0), c.serverText);
        module_->setUseControllerUnits(false);
        EXPECT_EQ(module_->voltageUnit(0), c.ownText);
    }
}

// Each case reads a value in one unit and expects it in another; where the item can be set, the
// result is written back and must arrive as the original number. The unit text is taken from the
// id of the value itself with "#100" appended, not from a unit shared by the whole channel.
TEST_F(OpcModuleTest, OwnUnitsConvertFromTheUnitTheServerPublishesForTheItem)
{
    struct Case {
        const char* name;
        const char* item;  // channel 3
        const char* serverUnit;
        const char* clientUnit;
        float serverValue;
        float clientValue;
    };
    const Case cases[] = {
        {"V to kV", "VSet", "V", "kV", 1500, 1.5f},
        {"V to V", "VMeas", "V", "V", 1500, 1500},
        {"kV to V", "VSet", "kV", "V", 1.5f, 1500},
        {"kV to kV", "NominalV", "kV", "kV", 3, 3},
        {"A to µA", "ISet", "A", "uA", 0.000002f, 2},
        {"A to mA", "IMeas", "A", "mA", 0.25f, 250},
        {"A to nA", "ISet", "A", "nA", 0.000000125f, 125},
        {"mA to µA", "ISet", "mA", "uA", 0.5f, 500},
        {"mA to A", "NominalI", "mA", "A", 250, 0.25f},
        {"µA (Latin-1) to mA", "IMeas",
         "\xB5"
         "A",
         "mA", 250, 0.25f},
        {"nA to µA", "ISet", "nA", "uA", 1500, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sorts the item names into voltages and currents. "ISet" and "IMeas" start with I;
        // "NominalI" does not and has to be named separately.
        const bool voltage = c.item[0] != 'I' && std::string(c.item) != "NominalI";
        module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
        module_->setUseControllerUnits(false);
        if (voltage)
            module_->setVoltageUnit(c.clientUnit);
        else
            module_->setCurrentUnit(c.clientUnit);
        const std::string id = channel(3, c.item);
        opcrecorder::setText(id + "#100", c.serverUnit);
        opcrecorder::setNumber(id, c.serverValue);
        opcrecorder::clearCalls();

        const std::string name = c.item;
        float read = 0;
        if (name == "VSet")
            read = module_->GetChannelVoltageSet(3);
        if (name == "VMeas")
            read = module_->GetChannelVoltageMeasure(3);
        if (name == "NominalV")
            read = module_->GetChannelVoltageNominal(3);
        if (name == "ISet")
            read = module_->GetChannelCurrentSet(3);
        if (name == "IMeas")
            read = module_->GetChannelCurrentMeasure(3);
        if (name == "NominalI")
            read = module_->GetChannelCurrentNominal(3);
        // Compared with a tolerance, as factors such as 1,000,000 applied to 0.000002f need not
        // give exactly 2.
        EXPECT_FLOAT_EQ(read, c.clientValue);
        // The value is read first and its unit second. A fresh module for each case makes sure the
        // unit is really requested and not remembered.
        EXPECT_EQ(opcrecorder::calls(),
                  (std::vector<Call>{{"GetFloatValue", id}, {"GetString", id + "#100"}}));

        // The measured and nominal values have no item to write to, so the way back is checked for
        // the two set values.
        if (name == "VSet" || name == "ISet") {
            opcrecorder::clearCalls();
            if (name == "VSet")
                module_->SetChannelVoltageSet(3, c.clientValue);
            else
                module_->SetChannelCurrentSet(3, c.clientValue);
            // A write reads the unit afresh.
            const auto calls = opcrecorder::calls();
            // Stops the test on a wrong count, because the lines below index into the list.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].function, "GetString");
            EXPECT_EQ(calls[0].item, id + "#100");
            EXPECT_EQ(calls[1].function, "SetFloatValue");
            EXPECT_EQ(calls[1].item, id);
            // The calls are checked one by one and not as a whole list, since the converted value
            // needs the tolerance.
            EXPECT_FLOAT_EQ(float(calls[1].value), c.serverValue);
        }

        // With the server's units nothing is converted and no unit is read.
        module_->setUseControllerUnits(true);
        opcrecorder::clearCalls();
        // Reads the set value whichever item the case used, and expects the stored number as it
        // is. One call in the log means that no unit was requested.
        EXPECT_FLOAT_EQ(voltage ? module_->GetChannelVoltageSet(3) : module_->GetChannelCurrentSet(3),
                        float(opcrecorder::number(channel(3, voltage ? "VSet" : "ISet"))));
        EXPECT_EQ(opcrecorder::calls().size(), 1u);
    }
}

// The items for all channels are converted with the unit that channel 0 publishes for its own set
// value. 2.5 kV becomes 2500 for a server that uses V, and 125 µA becomes 0.125 for one that uses
// mA. The unit is read before the write it applies to.
TEST_F(OpcModuleTest, AllChannelValuesConvertWithTheChannelsUnit)
{
    module_->setUseControllerUnits(false);
    module_->setVoltageUnit("kV");
    module_->setCurrentUnit("uA");
    opcrecorder::setText(channel(0, "VSet#100"), "V");
    opcrecorder::setText(channel(0, "ISet#100"), "mA");
    module_->SetAllChannelsVoltageSet(2.5f);
    module_->SetAllChannelsCurrentSet(125);
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", channel(0, "VSet#100")},
                                                       {"SetFloatValue", item("VSetAllChannels"), 2500},
                                                       {"GetString", channel(0, "ISet#100")},
                                                       {"SetFloatValue", item("ISetAllChannels"), 0.125f}}));
}

// The own units are set to kV and nA so that any conversion would show: 80 and 90 must come back
// as they are, and no unit text may be requested.
TEST_F(OpcModuleTest, HardwareLimitsAreNeverConverted)
{
    module_->setUseControllerUnits(false);
    module_->setVoltageUnit("kV");
    module_->setCurrentUnit("nA");
    opcrecorder::setNumber(item("HardwareVLimit"), 80);
    opcrecorder::setNumber(item("HardwareILimit"), 90);
    EXPECT_EQ(module_->GetModuleVoltageLimit(), 80);
    EXPECT_EQ(module_->GetModuleCurrentLimit(), 90);
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetFloatValue", item("HardwareVLimit")},
                                                       {"GetFloatValue", item("HardwareILimit")}}));
}

// The unit is asked for, and when the answer is no unit the module knows, the write is left out.
// This holds even for a module whose own unit is V, where sending the number unchanged might look
// harmless.
TEST_F(OpcModuleTest, AWriteInOwnUnitsWithoutTheServersUnitIsDropped)
{
    // A guessed unit could be a factor of 1000 off.
    for (const char* unit : {"", "%", "kilovolt"}) {
        module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
        module_->setUseControllerUnits(false);
        module_->setVoltageUnit("V");
        opcrecorder::setText(channel(1, "VSet#100"), unit);
        opcrecorder::clearCalls();
        module_->SetChannelVoltageSet(1, 1000);
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", channel(1, "VSet#100")}})) << unit;
    }
}

TEST_F(OpcModuleTest, AUnitIsReadOncePerModuleButAFailedReadIsNotRemembered)
{
    // The server answers an empty text where it has no unit or the read failed.
    opcrecorder::setText(channel(1, "NominalV#100"), "");
    EXPECT_EQ(module_->voltageUnit(1), "");
    EXPECT_EQ(module_->voltageUnit(1), "");
    opcrecorder::setText(channel(1, "NominalV#100"), "kV");
    opcrecorder::setText(channel(1, "NominalI#100"), "mA");
    EXPECT_EQ(module_->voltageUnit(1), "kV");
    EXPECT_EQ(module_->currentUnit(1), "mA");
    // The server's unit table does not change while it runs; this stands for
    // a different unit published to a client that connects afresh.
    opcrecorder::setText(channel(1, "NominalV#100"), "V");
    EXPECT_EQ(module_->voltageUnit(1), "kV");
    EXPECT_EQ(module_->currentUnit(1), "mA");
    // Two reads gave an empty text, the third gave "kV" and the fourth "mA". The later requests,
    // made after the server's text had changed to "V", added no call.
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", channel(1, "NominalV#100")},
                                                       {"GetString", channel(1, "NominalV#100")},
                                                       {"GetString", channel(1, "NominalV#100")},
                                                       {"GetString", channel(1, "NominalI#100")}}));
    // The remembered text still sets the module's own unit.
    module_->setVoltageUnit("V");
    // Asking for the unit overwrites the "V" set just before, since the remembered "kV" selects
    // the own unit again. The check after the switch to own units shows that it has stayed.
    EXPECT_EQ(module_->voltageUnit(1), "kV");
    module_->setUseControllerUnits(false);
    EXPECT_EQ(module_->voltageUnit(1), "kV");

    // In its own units reads remember a value's item unit; a write reads it
    // afresh, so that it never writes with a factor the server no longer has.
    module_->setVoltageUnit("kV");
    opcrecorder::setText(channel(1, "VSet#100"), "V");
    opcrecorder::setNumber(channel(1, "VSet"), 1500);
    opcrecorder::clearCalls();
    // 1500 V read as 1.5 kV. The first read fetches the unit and the second does without, which is
    // why the list below has one unit read between two value reads.
    EXPECT_FLOAT_EQ(module_->GetChannelVoltageSet(1), 1.5f);
    EXPECT_FLOAT_EQ(module_->GetChannelVoltageSet(1), 1.5f);
    opcrecorder::setText(channel(1, "VSet#100"), "kV");
    // The server now publishes kV. With the remembered V the write would send 2000; reading the
    // unit first makes it send 2.
    module_->SetChannelVoltageSet(1, 2);
    EXPECT_FLOAT_EQ(module_->GetChannelVoltageSet(1), 2);  // in kV, as the write learnt
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetFloatValue", channel(1, "VSet")},
                                                       {"GetString", channel(1, "VSet#100")},
                                                       {"GetFloatValue", channel(1, "VSet")},
                                                       {"GetString", channel(1, "VSet#100")},
                                                       {"SetFloatValue", channel(1, "VSet"), 2},
                                                       {"GetFloatValue", channel(1, "VSet")}}));

    // A remembered unit is read again once it is older than the module's memory.
    module_->setUseControllerUnits(true);
    module_->setUnitMemory(std::chrono::milliseconds(20));
    opcrecorder::setText(channel(1, "NominalV#100"), "V");
    // 30 ms ahead with a memory of 20 ms: the unit learnt earlier is too old by this clock. The
    // clock is set by hand so that the test need not sleep.
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    module_->setClock([later] { return later; });
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->voltageUnit(1), "V");
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", channel(1, "NominalV#100")}}));

    // A new connection (a new controller and its modules) reads afresh.
    module_.reset();
    controller_ = recorderController();
    module_ = std::make_unique<OpcModule>(controller_.get(), "can0.ma05");
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->voltageUnit(1), "V");
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", channel(1, "NominalV#100")}}));
}

// Checks the grouping sign, the decimal sign and the rounding: 1234.56 without decimals is "1,235"
// in the American locale and "1.235" in the German one. The locale is looked up at each call,
// since the same module formats every case after the default has changed.
TEST_F(OpcModuleTest, NumbersAreFormattedInTheDefaultLocale)
{
    struct Case {
        QLocale locale;
        int precision;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1, 1234.5, "1,234.5"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, 1234.56, "1,235"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 3, -0.01234, "-0.012"},
        {QLocale(QLocale::German, QLocale::Germany), 1, 1234.5, "1.234,5"},
        {QLocale(QLocale::German, QLocale::Germany), 0, 1234.56, "1.235"},
        {QLocale(QLocale::German, QLocale::Germany), 3, -0.01234, "-0,012"},
    };
    // A default-constructed QLocale is the current default. It is kept here and put back at the
    // end, as the default applies to the whole process and would change how later tests format
    // numbers.
    const QLocale before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLocale::setDefault(c.locale);
        module_->setVoltagePrecision(c.precision);
        module_->setCurrentPrecision(c.precision);
        EXPECT_EQ(module_->FormatVoltage(c.value), c.text);
        EXPECT_EQ(module_->FormatCurrent(c.value), c.text);
    }
    QLocale::setDefault(before);
}

// The number is formatted as given and the unit is added behind it; nothing is converted, so 2
// stays "2.000" after the change to µA. The decimals come from the default precisions, one for
// voltages and three for currents.
TEST_F(OpcModuleTest, ValuesWithUnitTakeTheUnitOfChannelZero)
{
    // Fixes the decimal sign to a dot, whatever locale the machine uses.
    QLocale::setDefault(QLocale::c());
    opcrecorder::setText(channel(0, "NominalV#100"), "kV");
    opcrecorder::setText(channel(0, "NominalI#100"), "mA");
    EXPECT_EQ(module_->FormatVoltageUnit(1.5), "1.5 kV");
    EXPECT_EQ(module_->FormatCurrentUnit(0.25), "0.250 mA");
    module_->setUseControllerUnits(false);
    module_->setCurrentUnit("uA");
    EXPECT_EQ(module_->FormatCurrentUnit(2), QString::fromUtf8("2.000 \xC2\xB5"
                                                               "A"));
}

// A module may outlive its controller. From then on readers return 0, false or an empty text,
// writers do nothing, and the library is not called again.
TEST_F(OpcModuleTest, AfterTheControllerIsGoneEveryCallFailsSoftly)
{
    opcrecorder::setNumber(channel(1, "VSet"), 1000);
    opcrecorder::setNumber(item("On"), 1);
    opcrecorder::setText(channel(0, "NominalV#100"), "kV");
    // Makes the module remember a unit, so that the empty text expected further down shows that
    // the memory is not used once the controller is gone.
    EXPECT_EQ(module_->voltageUnit(0), "kV");
    opcrecorder::clearCalls();
    controller_.reset();
    // Destroying the controller closes the library at once, although the module still exists.
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"Quit"}}));
    opcrecorder::clearCalls();
    EXPECT_EQ(module_->GetChannelVoltageSet(1), 0.0f);
    EXPECT_FALSE(module_->connected());
    module_->SetChannelOn(2);
    module_->SetChannelVoltageSet(1, 5);
    EXPECT_EQ(module_->alarmMessage(), "");
    EXPECT_EQ(module_->voltageUnit(0), "");
    EXPECT_TRUE(opcrecorder::calls().empty());
    EXPECT_EQ(opcrecorder::number(item("On")), 1);
}

TEST_F(OpcModuleTest, ACallerHoldingTheLockKeepsTheOtherThreadOut)
{
    // The script thread makes a sequence of its own atomic; the GUI thread's
    // switching waits for it instead of slipping in between.
    opcrecorder::setNumber(item("On"), 0);
    // Declared outside the block because the join must come after the lock is released. Joining
    // inside it would wait for a thread that is itself waiting for the lock.
    std::thread gui;
    {
        std::scoped_lock hold(module_->binding()->lock());
        gui = std::thread([&] { module_->SetChannelOn(3); });
        // Gives the other thread time to reach the lock. If it were slow to start, the check below
        // would pass without proving anything, but it could not fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(opcrecorder::calls().empty());
    }
    gui.join();
    // The switch was held up and not dropped: it goes out once the lock is free.
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"SetBoolValue", channel(3, "On"), 1}}));
}

TEST_F(OpcModuleTest, ItsDeviceLockIsTheControllersAndOutlivesTheModule)
{
    // What the script thread holds through the base class is the lock that
    // every module of the controller takes, and it stays valid when the
    // window deletes the module and the controller meanwhile.
    const std::shared_ptr<std::recursive_mutex> lock = static_cast<const BaseModule&>(*module_).deviceLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock.get(), &module_->binding()->lock());
    const OpcModule other(controller_.get(), "can0.ma06");
    // Two modules of one controller share one lock, so holding it keeps out calls to either of
    // them.
    EXPECT_EQ(other.deviceLock(), lock);
    // Watches the binding without keeping it alive, so the check after the resets is not met by
    // this pointer itself.
    const std::weak_ptr<OpcBinding> binding = module_->binding();
    module_.reset();
    controller_.reset();
    EXPECT_FALSE(binding.expired());
    // Declared after the pointer it uses, so the mutex is unlocked before the last reference to it
    // can go.
    std::scoped_lock hold(*lock);
}

TEST_F(OpcModuleTest, UnitSettingsChangeSafelyWhileTheOtherThreadReads)
{
    // Run under the thread sanitizer: the script changes units and precisions
    // while the refresh formats values of the same module.
    opcrecorder::setText(channel(0, "VSet#100"), "V");
    opcrecorder::setNumber(channel(0, "VSet"), 1500);
    std::thread script([&] {
        // The divisors 2, 3 and 4 make the settings change in different combinations, so the
        // reading thread meets server units, own units in V and own units in kV.
        for (int i = 0; i < 200; ++i) {
            module_->setUseControllerUnits(i % 2 == 0);
            module_->setVoltageUnit(i % 3 ? "kV" : "V");
            module_->setVoltagePrecision(i % 4);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const float v = module_->GetChannelVoltageSet(0);
        // The server holds 1500 in V, so a consistent read is 1500 or, in own kV, 1.5. Any other
        // number would mean that the unit changed in the middle of a conversion.
        EXPECT_TRUE(v == 1500.0f || v == 1.5f) << v;
        EXPECT_FALSE(module_->FormatVoltageUnit(v).isEmpty());
    }
    script.join();
}

TEST_F(OpcModuleTest, DeviceClassAndModelNameChangeSafelyWhileTheOtherThreadReads)
{
    // Run under the thread sanitizer: the refresh reads the device class every
    // tick while a script reads the model name (which reads the class again)
    // or names a class itself through the slots that are not virtual.
    opcrecorder::setNumber(item("DeviceClass"), 0);
    // Built while the class reads 0, so the name is still empty when the threads start and its
    // first setting falls into the time both are running.
    OpcModule m(controller_.get(), "can0.ma05");
    opcrecorder::setNumber(item("DeviceClass"), 24);
    std::thread script([&] {
        for (int i = 0; i < 200; ++i) {
            m.firmwareName();
            // Alternates between two known models while the name is requested and set, so the
            // class changes under the reader again and again.
            m.setDeviceClass(i % 2 ? "T08N0" : "K12N0");
            m.setFirmwareName(24);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const int deviceClass = m.deviceClass();
        // 0 is the class from the construction, and the other two belong to the models the script
        // names. Anything else would be a value nobody stored.
        EXPECT_TRUE(deviceClass == 0 || deviceClass == 20 || deviceClass == 24) << deviceClass;
        const QString name = m.firmwareName();
        // The name goes from empty to "T08N0" once and then stays, even while the class is
        // switched to that of "K12N0".
        EXPECT_TRUE(name.isEmpty() || name == "T08N0") << name.toStdString();
    }
    script.join();
    EXPECT_EQ(m.firmwareName(), "T08N0");
}
