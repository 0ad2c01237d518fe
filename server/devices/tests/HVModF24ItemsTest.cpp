// The item tables of the newer-series module and its channels: names, types,
// access, units, descriptions, scales and the frames each item carries, and
// the poll lists the module contributes.
#include <gtest/gtest.h>

#include <optional>

#include "DeviceTestSupport.h"

namespace {

using opctk::VarType;
using opctk::VT_BOOL;
using opctk::VT_BSTR;
using opctk::VT_R4;
using opctk::VT_UI1;
using opctk::VT_UI2;
using opctk::VT_UI4;

constexpr std::uint16_t kId = ModuleFixture::kIdWord;
constexpr std::uint16_t kRd = kId | 1;    // read request
constexpr std::uint16_t kPgW = kId | 2;   // page bit
constexpr std::uint16_t kPgRd = kId | 3;  // read request with the page bit

// One expected telegram. The answer count defaults to 1, so just the multi-channel reads have to
// state theirs.
struct Frame {
    std::uint16_t idWord;
    Bytes data;
    int expectedAnswers = 1;
};

// Decides which checks expectRow makes: Device items must have a unit property and a wire type,
// Report items must use the report mode, and Server items are polled like Device items but have no
// unit.
enum Kind { Device, Server, Report };

// The expected state of one item. Access follows OPC: 1 is readable, 2 writable and 3 both. An
// empty read or write means that the item must have no such frame, not that the frame is left
// unchecked.
struct ItemRow {
    const char* name;
    VarType type;
    int access;
    std::optional<Frame> read;
    std::optional<Frame> write;
    const char* unit;
    const char* description;
    Kind kind = Device;
    VarType wireType = opctk::VT_EMPTY;  // empty: the data type
};

std::string propertyText(vornDaAddressSpaceElement* element, int id)
{
    std::vector<opctk::DaProperty*> list;
    element->queryProperties(list);
    for (auto* property : list)
        if (property->id() == id)
            return property->text();
    return "<none>";
}

// Compares identifier and data but not the answer count, which expectRow checks for read frames. A
// frame that is present where none is expected counts as a failure too.
void expectFrame(const CanFrame* actual, const std::optional<Frame>& expected, const char* what)
{
    if (!expected) {
        EXPECT_EQ(actual, nullptr) << what;
        return;
    }
    // The pointer is used right below, so a missing frame has to end this function. The assertion
    // leaves just this helper, and the calling test goes on.
    ASSERT_NE(actual, nullptr) << what;
    EXPECT_EQ(actual->idWord, expected->idWord) << what;
    EXPECT_EQ(dataOf(*actual), expected->data) << what;
}

// Checks one item against its row. The id is passed separately because the row holds the bare
// name, while channel items are looked up with their channel in front, such as ch03.VSet.
void expectRow(ModuleFixture& f, const std::string& id, const ItemRow& row, bool checkAnswers = true)
{
    SCOPED_TRACE(id);
    vornDaAddressSpaceElement* element = f.item(id);
    EXPECT_EQ(element->datatype(), row.type);
    EXPECT_EQ(element->accessRights(), row.access);
    EXPECT_EQ(element->ioMode(), row.kind == Report ? opctk::IO_REPORT : opctk::IO_POLL);
    // In OPC, property 101 is the item description and 100 the engineering unit.
    EXPECT_EQ(propertyText(element, 101), row.description);
    // A Device item without a unit still has the property, with an empty text. For the other kinds
    // the property must be absent.
    EXPECT_EQ(propertyText(element, 100), row.kind == Device ? std::string(row.unit) : "<none>");
    // The wire type can be narrower than the published type: a 16-bit register may be published
    // with 32 bits. An empty wireType in the row means that the two are equal.
    if (row.kind == Device) {
        EXPECT_EQ(element->wireType, row.wireType == opctk::VT_EMPTY ? row.type : row.wireType);
    }
    expectFrame(element->readFrame.get(), row.read, "read frame");
    expectFrame(element->writeFrame.get(), row.write, "write frame");
    // A failed assertion in expectFrame does not end this function, so the read frame has to be
    // tested for null again before it is used.
    if (checkAnswers && row.read && element->readFrame) {
        EXPECT_EQ(element->readFrame->expectedAnswers, row.read->expectedAnswers);
    }
}

// The value bytes of a write frame, which are zero until a value is written. Their number fixes
// the width: four for a float or a 32-bit word, two for a 16-bit word.
Bytes zeros(std::size_t n)
{
    return Bytes(n, 0);
}

// The complete module table in folder order. GroupNumber and OptionSingleSpec have a write frame
// with the read bit: writing them selects what the device is asked for, and the answer arrives
// under the same key. setAdjust, setKillEnable and doClear share the control word 0x1001, and
// DeviceID and SoftwareID share 0xE0. Mask 0x00FF in the multi-channel reads stands for eight
// channels and thus eight answers. Some descriptions are misspelled, and clients see them exactly
// so.
const std::vector<ItemRow>& moduleRowsFor8Channels()
{
    // clang-format off
    static const std::vector<ItemRow> rows = {
        {"GeneralStat", VT_UI1, 1, Frame{kRd, {0x10, 0x00}}, {}, "", "Status in the QMA format"},
        {"GeneralSafetyLoop", VT_BOOL, 3, Frame{kRd, {0x10, 0x00}}, Frame{kId, {0x10, 0x00, 0, 0}}, "", "Safety loop is closed"},
        {"GeneralHWVLimitLow", VT_BOOL, 3, Frame{kRd, {0x10, 0x00}}, Frame{kId, {0x10, 0x00, 0, 0}}, "", "Hardware voltage limit is to low"},
        {"Status", VT_UI2, 1, Frame{kRd, {0x10, 0x00}}, {}, "", "Status"},
        {"EventStatus", VT_UI2, 3, Frame{kRd, {0x10, 0x02}}, Frame{kId, {0x10, 0x02, 0, 0}}, "", "Event status"},
        {"EventMask", VT_UI2, 3, Frame{kRd, {0x10, 0x03}}, Frame{kId, {0x10, 0x03, 0, 0}}, "", "Event mask"},
        {"EventChannelStatus", VT_UI4, 3, Frame{kRd, {0x10, 0x04}}, Frame{kId, {0x10, 0x04, 0, 0}}, "", "Event status", Device, VT_UI2},
        {"EventChannelMask", VT_UI4, 3, Frame{kRd, {0x10, 0x05}}, Frame{kId, {0x10, 0x05, 0, 0}}, "", "Event mask", Device, VT_UI2},
        {"setAdjust", VT_BOOL, 3, Frame{kRd, {0x10, 0x01}}, Frame{kId, {0x10, 0x01, 0, 0}}, "", "module switch fine adjustment"},
        {"setKillEnable", VT_BOOL, 3, Frame{kRd, {0x10, 0x01}}, Frame{kId, {0x10, 0x01, 0, 0}}, "", "module switch kill enable"},
        {"doClear", VT_BOOL, 2, {}, Frame{kId, {0x10, 0x01, 0, 0}}, "", "module do clear all events"},
        {"GroupNumber", VT_UI1, 3, {}, Frame{kRd, {0x20, 0x00, 0, 0}}, "", "Index of the variable groups 0 to 31"},
        {"GroupVariable", VT_UI4, 3, Frame{kRd, {0x20, 0x00, 0, 0}}, Frame{kId, Bytes{0x20, 0x00, 0, 0} + zeros(4)}, "", "extended and flexible range of group functions"},
        {"StatHardwareVLimit", VT_UI4, 3, Frame{kRd, {0xC4}}, Frame{kId, {0xC4, 0, 0}}, "", "status voltage limit", Device, VT_UI2},
        {"StatHardwareILimit", VT_UI4, 3, Frame{kRd, {0xC8}}, Frame{kId, {0xC8, 0, 0}}, "", "status current limit", Device, VT_UI2},
        {"StatINHIBIT", VT_UI4, 3, Frame{kPgRd, {0xD0}}, Frame{kPgW, {0xD0, 0, 0}}, "", "status INHIBIT", Device, VT_UI2},
        {"StatITrip", VT_UI4, 3, Frame{kRd, {0xF8}}, Frame{kId, {0xF8, 0, 0}}, "", "status current trip", Device, VT_UI2},
        {"StatRegulationError", VT_UI4, 3, Frame{kPgRd, {0xE0}}, Frame{kPgW, {0xE0, 0, 0}}, "", "status regulation error", Device, VT_UI2},
        {"On", VT_UI4, 3, Frame{kRd, {0xCC}}, Frame{kId, {0xCC, 0, 0}}, "", "switch on and switch off channels", Device, VT_UI2},
        {"Emcy", VT_UI4, 3, Frame{kRd, {0xD4}}, Frame{kId, {0xD4, 0, 0}}, "", "emergency cut-off channels", Device, VT_UI2},
        {"VSetAllChannels", VT_R4, 3, Frame{kRd, {0x61, 0x00, 0x00, 0xFF, 0x00}, 8}, Frame{kId, Bytes{0x21, 0x00} + zeros(4)}, "", "module voltage set of all channels"},
        {"ISetAllChannels", VT_R4, 3, Frame{kRd, {0x61, 0x01, 0x00, 0xFF, 0x00}, 8}, Frame{kId, Bytes{0x21, 0x01} + zeros(4)}, "", "module current set of all channels"},
        {"ITripAllChannels", VT_R4, 3, Frame{kRd, {0x61, 0x01, 0x00, 0xFF, 0x00}, 8}, Frame{kId, Bytes{0x21, 0x01} + zeros(4)}, "", "set current trip of all channels"},
        {"RampSpeed", VT_R4, 3, Frame{kRd, {0x11, 0x00}}, Frame{kId, Bytes{0x11, 0x00} + zeros(4)}, "%NominalV/s", "set voltage Rampspeed"},
        {"IRampSpeed", VT_R4, 3, Frame{kRd, {0x11, 0x01}}, Frame{kId, Bytes{0x11, 0x01} + zeros(4)}, "%NominalI/s", "set current Rampspeed"},
        {"ADCSmplsPScnd", VT_UI2, 3, Frame{kRd, {0x12, 0x04}}, Frame{kId, {0x12, 0x04, 0, 0}}, "", "ADC samples per second"},
        {"DigitalFilter", VT_UI2, 3, Frame{kRd, {0x12, 0x05}}, Frame{kId, {0x12, 0x05, 0, 0}}, "", "Digital filter"},
        {"DeviceID", VT_BSTR, 1, Frame{kRd, {0xE0}}, {}, "", "serial number"},
        {"SoftwareID", VT_BSTR, 3, Frame{kRd, {0xE0}}, Frame{kId, {0xE0}}, "", "firmware_release"},
        {"BitRate", VT_UI2, 1, Frame{kRd, {0x12, 0x02}}, {}, "kbit/s", "Bit rate"},
        {"Option", VT_BSTR, 1, Frame{kRd, {0x12, 0x80}}, {}, "", "Options"},
        {"OptionSingleSpec", VT_BSTR, 3, {}, Frame{kRd, Bytes{0x12, 0x90} + zeros(4)}, "", "Options single specification"},
        {"OptionSpec", VT_UI1, 1, Frame{kRd, Bytes{0x12, 0x90} + zeros(4)}, {}, "", "Specification"},
        {"HardwareVLimit", VT_R4, 1, Frame{kRd, {0x11, 0x02}}, {}, "", "Hardare voltage limit"},
        {"HardwareILimit", VT_R4, 1, Frame{kRd, {0x11, 0x03}}, {}, "", "Hardare current limit"},
        {"Supply24V", VT_R4, 1, Frame{kRd, {0x11, 0x04}}, {}, "V", "module supply 24V"},
        {"Supply5V", VT_R4, 1, Frame{kRd, {0x11, 0x05}}, {}, "V", "module supply 5V"},
        {"BoardTemp", VT_R4, 1, Frame{kRd, {0x11, 0x06}}, {}, "\u00B0C", "board temperature"},
        {"ErrThreshold", VT_R4, 3, Frame{kRd, {0x11, 0x07}}, Frame{kId, Bytes{0x11, 0x07} + zeros(4)}, "%VNominal", "Threshold of error evaluation"},
        {"ConfigRelFErr", VT_UI1, 3, {}, {}, "", "", Server},
        {"Polarity", VT_UI1, 3, Frame{kPgRd, {0xCC}}, Frame{kPgW, {0xCC, 0}}, "", ""},
        {"Alive", VT_BOOL, 1, {}, {}, "", "alive", Server},
        {"TimeAlive", VT_BSTR, 1, {}, {}, "", "time that module has been continuously alive", Server},
        {"DeviceClass", VT_UI1, 1, {}, {}, "", "module device class", Server},
        {"setHVOK", VT_BSTR, 3, {}, {}, "", ""},
        {"Alarm", VT_BOOL, 1, {}, {}, "", "Alarm status", Report},
        {"AlarmInformation", VT_UI1, 1, {}, {}, "", "Alarm information", Report},
    };
    // clang-format on
    return rows;
}

TEST(HVModF24Items, ModuleItemTableInOrder)
{
    // Built with the default options. The rows name eight channels and no calibration items, so a
    // change of the fixture's defaults would break this table.
    ModuleFixture f;
    const auto& rows = moduleRowsFor8Channels();

    const auto& children = f.module->folder->children();
    // The channel folders come before the module items, hence the offset of 8. The assertion also
    // protects the index accesses below.
    ASSERT_EQ(children.size(), 8 + rows.size());
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_EQ(children[n]->name(), HVChn_f24::channelName(static_cast<std::uint8_t>(n)));
    // Names are compared by position first. The lookup by name further down would not notice two
    // items that changed places.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(children[8 + i]->name(), rows[i].name) << "position " << i;

    for (const auto& row : rows)
        expectRow(f, row.name, row);
    EXPECT_EQ(f.module->folder->itemId(), "can0.ma05");
}

TEST(HVModF24Items, WideModulesUseTheirOwnKeysAndWords)
{
    // Above 16 channels the channel words no longer fit into 16 bits, so they get other keys and
    // four value bytes: 0x1004 becomes 0x1084 and 0xC4 becomes 0x2202. StatINHIBIT loses its page
    // bit with the new key. StatRegulationError keeps its 16-bit form. A 16-bit channel mask can't
    // name 24 channels either, so VSetAllChannels sends mask 0x0000 and counts 24 answers.
    ModuleFixture f({.channels = 24});
    // clang-format off
    const ItemRow rows[] = {
        {"EventChannelStatus", VT_UI4, 3, Frame{kRd, {0x10, 0x84}}, Frame{kId, Bytes{0x10, 0x84} + zeros(4)}, "", "Event status", Device, VT_UI4},
        {"EventChannelMask", VT_UI4, 3, Frame{kRd, {0x10, 0x85}}, Frame{kId, Bytes{0x10, 0x85} + zeros(4)}, "", "Event mask", Device, VT_UI4},
        {"StatHardwareVLimit", VT_UI4, 3, Frame{kRd, {0x22, 0x02}}, Frame{kId, Bytes{0x22, 0x02} + zeros(4)}, "", "status voltage limit", Device, VT_UI4},
        {"StatHardwareILimit", VT_UI4, 3, Frame{kRd, {0x22, 0x03}}, Frame{kId, Bytes{0x22, 0x03} + zeros(4)}, "", "status current limit", Device, VT_UI4},
        {"StatINHIBIT", VT_UI4, 3, Frame{kRd, {0x22, 0x05}}, Frame{kId, Bytes{0x22, 0x05} + zeros(4)}, "", "status INHIBIT", Device, VT_UI4},
        {"StatITrip", VT_UI4, 3, Frame{kRd, {0x22, 0x04}}, Frame{kId, Bytes{0x22, 0x04} + zeros(4)}, "", "status current trip", Device, VT_UI4},
        {"StatRegulationError", VT_UI4, 3, Frame{kPgRd, {0xE0}}, Frame{kPgW, {0xE0, 0, 0}}, "", "status regulation error", Device, VT_UI2},
        {"On", VT_UI4, 3, Frame{kRd, {0x22, 0x00}}, Frame{kId, Bytes{0x22, 0x00} + zeros(4)}, "", "switch on and switch off channels", Device, VT_UI4},
        {"Emcy", VT_UI4, 3, Frame{kRd, {0x22, 0x01}}, Frame{kId, Bytes{0x22, 0x01} + zeros(4)}, "", "emergency cut-off channels", Device, VT_UI4},
        {"VSetAllChannels", VT_R4, 3, Frame{kRd, {0x61, 0x00, 0x00, 0x00, 0x00}, 24}, Frame{kId, Bytes{0x21, 0x00} + zeros(4)}, "", "module voltage set of all channels"},
    };
    // clang-format on
    for (const auto& row : rows)
        expectRow(f, row.name, row);

    // Both keys of a word lead to the one item.
    for (auto [narrow, wide] : {std::pair<std::uint16_t, std::uint16_t>{0x1004, 0x1084},
                                {0x00C4, 0x2202},
                                {0x00C8, 0x2203},
                                {0xFFD0, 0x2205},
                                {0x00F8, 0x2204},
                                {0x00CC, 0x2200},
                                {0x00D4, 0x2201}}) {
        // Two failed lookups would both be null and compare equal, so the existence of the item
        // has to be asserted first.
        ASSERT_NE(f.module->item(narrow), nullptr);
        // An answer under either key must reach the same item. The pair 0xFFD0 and 0x2205 shows
        // that the page-bit register is held under 0xFF in the high byte, where 0xC4 has 0x00.
        EXPECT_EQ(f.module->item(narrow), f.module->item(wide)) << std::hex << narrow;
    }
    // A channel has no read frame of its own for On. It asks for the word of all channels, which
    // has another key in a wide module, so the last channel must follow the change as well.
    EXPECT_EQ(f.item("ch23.On")->readFrame->idWord, kRd);
    EXPECT_EQ(dataOf(*f.item("ch23.On")->readFrame), (Bytes{0x22, 0x00}));
    EXPECT_EQ(dataOf(*f.item("ch23.Emergency")->readFrame), (Bytes{0x22, 0x01}));
}

TEST(HVModF24Items, SixteenChannelsUseTheFullMask)
{
    // 16 is the last count that fits the narrow form: the mask has all bits set and the words stay
    // at 16 bits. One channel more would need the wide keys.
    ModuleFixture f({.channels = 16});
    const CanFrame& read = *f.item("VSetAllChannels")->readFrame;
    EXPECT_EQ(dataOf(read), (Bytes{0x61, 0x00, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(read.expectedAnswers, 16);
    EXPECT_EQ(f.item("On")->wireType, VT_UI2);
}

TEST(HVModF24Items, ItemsThatDependOnTypeCodeAndCalibration)
{
    {
        // For this type code ConfigRelFErr is a device item with page-bit frames, while the table
        // above has it as a server item without frames.
        ModuleFixture f({.typeCode = 21});
        expectRow(f, "ConfigRelFErr",
                  {"ConfigRelFErr", VT_UI1, 3, Frame{kPgRd, {0xD4}}, Frame{kPgW, {0xD4, 0}}, "", ""});
        // The fixture's lookup throws for an unknown name. Without calibration these two items
        // must not exist at all, rather than exist without a value.
        EXPECT_THROW(f.item("TemperatureSensor"), std::runtime_error);
        EXPECT_THROW(f.item("CorrectionFactor"), std::runtime_error);
    }
    // Both type codes give setHVOK a read and a write frame, which the default table lacks.
    for (std::uint8_t typeCode : {40, 41}) {
        ModuleFixture f({.typeCode = typeCode});
        expectRow(f, "setHVOK",
                  {"setHVOK", VT_BSTR, 3, Frame{kRd, {0x12, 0x40}},
                   Frame{kId, {0x12, 0x40, 'n', 'o', 'H', 'V', 'O', 'K'}}, "", ""});
        // The write frame already holds its six text bytes, unlike the frames whose value bytes
        // are zero at first. With encoding switched on, a written value would replace that text.
        EXPECT_FALSE(f.item("setHVOK")->encodeOnWrite);
    }
    {
        ModuleFixture f({.calibration = true});
        expectRow(
            f, "TemperatureSensor",
            {"TemperatureSensor", VT_UI1, 3, Frame{kRd, {0x13, 0x03}}, Frame{kId, {0x13, 0x03, 0}}, "", ""});
        expectRow(f, "CorrectionFactor",
                  {"CorrectionFactor", VT_R4, 1, Frame{kRd, {0x13, 0x04}}, {}, "", ""});
        // CorrectionFactor has to be the last entry of the folder, behind the items of the common
        // table.
        EXPECT_EQ(f.module->folder->children().back()->name(), "CorrectionFactor");
    }
}

TEST(HVModF24Items, InitialValuesAndScales)
{
    // The exponents are powers of ten that turn a published value into the device's V or A: 3
    // gives 1000 and -6 gives 1e-6.
    ModuleFixture f({.voltageExponent = 3, .currentExponent = -6});
    const struct {
        const char* id;
        opctk::Variant value;
    } initial[] = {
        {"Alive", opctk::Variant::boolean(false)},      {"Alarm", opctk::Variant::boolean(false)},
        {"AlarmInformation", opctk::Variant::ui1(0)},   {"GroupNumber", opctk::Variant::ui1(0)},
        {"OptionSingleSpec", opctk::Variant::bstr("")},
    };
    // These items have a value before the device has sent anything, so clients read them with good
    // quality at once.
    for (const auto& c : initial) {
        EXPECT_EQ(f.value(c.id), c.value) << c.id;
        EXPECT_EQ(f.quality(c.id), opctk::QUALITY_GOOD) << c.id;
    }
    // Values that come from the device start as waiting. DeviceClass is among them although it is
    // a server item, because it becomes known with the log-on.
    EXPECT_EQ(f.quality("Status"), opctk::QUALITY_WAITING);
    EXPECT_EQ(f.quality("DeviceClass"), opctk::QUALITY_WAITING);

    EXPECT_FLOAT_EQ(f.item("VSetAllChannels")->scale, 1000.0f);
    EXPECT_FLOAT_EQ(f.item("ISetAllChannels")->scale, 1e-6f);
    EXPECT_FLOAT_EQ(f.item("ITripAllChannels")->scale, 1e-6f);
    // The hardware limit keeps scale 1 even though a voltage exponent is set, so the exponent
    // applies to set, measured and nominal values but not to this item.
    EXPECT_FLOAT_EQ(f.item("HardwareVLimit")->scale, 1.0f);
}

TEST(HVModF24Items, ChannelItemTable)
{
    ModuleFixture f({.voltageExponent = 3, .currentExponent = -6});
    // A channel number other than 0 makes sure that the third byte of the frames is really filled
    // in.
    constexpr std::uint8_t ch = 3;
    // Single-channel keys carry the channel as their third byte, so key(0x41, 0x00) is 41 00 03.
    // The lambda needs no capture because ch is a constexpr and just its value is used. In the
    // rows, ISet and ITrip share 0x4101, and doClear writes to the event status 0x4002. On and
    // Emergency read the word of all channels but write the control word 0x4001 of their own
    // channel.
    auto key = [](std::uint8_t hi, std::uint8_t lo) { return Bytes{hi, lo, ch}; };
    // clang-format off
    const ItemRow rows[] = {
        {"VSet", VT_R4, 3, Frame{kRd, key(0x41, 0x00)}, Frame{kId, key(0x41, 0x00) + zeros(4)}, "kV", "float - set voltage"},
        {"VMeas", VT_R4, 1, Frame{kRd, key(0x41, 0x02)}, {}, "kV", "float - voltage measure"},
        {"NominalV", VT_R4, 1, Frame{kRd, key(0x41, 0x06)}, {}, "kV", "float - voltage nominal"},
        {"ISet", VT_R4, 3, Frame{kRd, key(0x41, 0x01)}, Frame{kId, key(0x41, 0x01) + zeros(4)}, "\u00B5A", "float - set current"},
        {"ITrip", VT_R4, 3, Frame{kRd, key(0x41, 0x01)}, Frame{kId, key(0x41, 0x01) + zeros(4)}, "\u00B5A", "float - set current"},
        {"IMeas", VT_R4, 1, Frame{kRd, key(0x41, 0x03)}, {}, "\u00B5A", "float - current measure"},
        {"NominalI", VT_R4, 1, Frame{kRd, key(0x41, 0x07)}, {}, "\u00B5A", "float - current nominal"},
        {"Status", VT_UI2, 1, Frame{kRd, key(0x40, 0x00)}, {}, "", "Status"},
        {"EventStatus", VT_UI2, 3, Frame{kRd, key(0x40, 0x02)}, Frame{kId, key(0x40, 0x02) + zeros(2)}, "", "Event status"},
        {"EventMask", VT_UI2, 3, Frame{kRd, key(0x40, 0x03)}, Frame{kId, key(0x40, 0x03) + zeros(2)}, "", "Event mask"},
        {"On", VT_BOOL, 3, Frame{kRd, {0xCC}}, Frame{kId, key(0x40, 0x01) + zeros(2)}, "", "set on / off"},
        {"Emergency", VT_BOOL, 3, Frame{kRd, {0xD4}}, Frame{kId, key(0x40, 0x01) + zeros(2)}, "", "set / reset emergency"},
        {"doClear", VT_BOOL, 2, {}, Frame{kId, key(0x40, 0x02) + zeros(2)}, "", "do clear events"},
        {"Stat", VT_UI2, 1, Frame{kRd, key(0x00, 0xB0)}, {}, "", "Status in the QMA format"},
    };
    // clang-format on
    const auto& children = f.item("ch03")->children();
    // Ends the test on a wrong number of items, since the loop below uses the same index for both
    // lists.
    ASSERT_EQ(children.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(children[i]->name(), rows[i].name);
        expectRow(f, std::string("ch03.") + rows[i].name, rows[i]);
    }
    // The voltage items share one scale and the current items the other. A new channel value has
    // to be put into the right group, or it would be off by a power of ten.
    for (const char* id : {"ch03.VSet", "ch03.VMeas", "ch03.NominalV"})
        EXPECT_FLOAT_EQ(f.item(id)->scale, 1000.0f) << id;
    for (const char* id : {"ch03.ISet", "ch03.ITrip", "ch03.IMeas", "ch03.NominalI"})
        EXPECT_FLOAT_EQ(f.item(id)->scale, 1e-6f) << id;
    // Items that are bit words must keep scale 1, as any other factor would destroy their bits.
    EXPECT_FLOAT_EQ(f.item("ch03.Status")->scale, 1.0f);
}

TEST(HVModF24Items, ChannelNamesAndLookup)
{
    // Numbers are padded to two digits, so the names sort in channel order and ch09 comes before
    // ch10.
    EXPECT_EQ(HVChn_f24::channelName(0), "ch00");
    EXPECT_EQ(HVChn_f24::channelName(9), "ch09");
    EXPECT_EQ(HVChn_f24::channelName(10), "ch10");
    EXPECT_EQ(HVChn_f24::channelName(25), "ch25");

    // Twelve channels have the indices 0 to 11. Index 12 is the first one outside and gives null
    // instead of an access past the end.
    ModuleFixture f({.channels = 12});
    EXPECT_EQ(f.module->channelCount(), 12);
    EXPECT_EQ(f.module->channel(11)->path, "can0.ma05.ch11");
    EXPECT_EQ(f.module->channel(12), nullptr);
    EXPECT_NO_THROW(f.item("ch11.VSet"));
    EXPECT_EQ(f.module->canId(), kId);
}

TEST(HVModF24Items, ChannelCountIsBoundedByTheWordWidth)
{
    // The widest channel word has 32 bits, one for each channel. A count of 40 is therefore cut to
    // 32, and the expected answers must follow the reduced count, or the server would wait for
    // eight replies that can't come.
    ModuleFixture f({.channels = 40});
    EXPECT_EQ(f.module->channelCount(), 32);
    EXPECT_EQ(f.item("VSetAllChannels")->readFrame->expectedAnswers, 32);
}

// One module configuration with the two poll lists that it must contribute.
struct PollCase {
    const char* name;
    ModuleFixture::Options options;
    std::vector<Frame> fast;
    std::vector<Frame> slow;
};

// Order counts here as well as content, because the frames are compared by position. The size is
// asserted first so that the index stays within both lists.
void expectList(const PollList& actual, const std::vector<Frame>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].idWord, expected[i].idWord);
        EXPECT_EQ(dataOf(actual[i]), expected[i].data);
        EXPECT_EQ(actual[i].expectedAnswers, expected[i].expectedAnswers);
    }
}

TEST(HVModF24Items, PollLists)
{
    // Splits the mask into its high and low byte: 0x00FF gives 0x00, 0xFF. The answer count is
    // passed separately because mask 0x0000 does not tell it.
    auto multi = [](std::uint8_t a, std::uint8_t b, std::uint16_t mask, int answers) {
        return Frame{
            kRd, {a, b, static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask), 0}, answers};
    };
    // The four multi-channel reads are VMeas, IMeas, Status and EventStatus, in this order. With 8
    // channels they bring 32 answers for four requests.
    auto fourMulti = [&](std::uint16_t mask, int answers) {
        return std::vector<Frame>{multi(0x61, 0x02, mask, answers), multi(0x61, 0x03, mask, answers),
                                  multi(0x60, 0x00, mask, answers), multi(0x60, 0x02, mask, answers)};
    };
    // The first list is taken by value, so it can be extended without changing the caller's
    // vector.
    auto join = [](std::vector<Frame> a, const std::vector<Frame>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The on and emergency words are polled: the device changes both by itself.
    const std::vector<Frame> narrowReads = {{kRd, {0x10, 0x00}}, {kRd, {0x10, 0x02}}, {kRd, {0x10, 0x04}},
                                            {kRd, {0xCC}},       {kRd, {0xD4}},       {kRd, {0x11, 0x02}},
                                            {kRd, {0x11, 0x03}}};
    // The same seven reads as in the narrow list, in the same order. Three keys change with the
    // word width: 0x1004 to 0x1084, 0xCC to 0x2200 and 0xD4 to 0x2201.
    const std::vector<Frame> wideReads = {{kRd, {0x10, 0x00}}, {kRd, {0x10, 0x02}}, {kRd, {0x10, 0x84}},
                                          {kRd, {0x22, 0x00}}, {kRd, {0x22, 0x01}}, {kRd, {0x11, 0x02}},
                                          {kRd, {0x11, 0x03}}};
    // Supply voltages and board temperature belong to the slow list. With calibration the board
    // temperature moves to the fast list, next to CorrectionFactor (0x1304), and must then be gone
    // from the slow one so that it is not polled twice.
    const Frame supply24{kRd, {0x11, 0x04}}, supply5{kRd, {0x11, 0x05}}, boardTemp{kRd, {0x11, 0x06}};

    const PollCase cases[] = {
        {"8 channels",
         {.channels = 8},
         join(fourMulti(0x00FF, 8), narrowReads),
         {supply24, supply5, boardTemp}},
        {"16 channels",
         {.channels = 16},
         join(fourMulti(0xFFFF, 16), narrowReads),
         {supply24, supply5, boardTemp}},
        {"24 channels",
         {.channels = 24},
         join(fourMulti(0x0000, 24), wideReads),
         {supply24, supply5, boardTemp}},
        {"calibration",
         {.channels = 8, .calibration = true},
         join(join(fourMulti(0x00FF, 8), narrowReads), {boardTemp, {kRd, {0x13, 0x04}}}),
         {supply24, supply5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module and two empty lists for each case, so no frames are carried over from the
        // case before.
        ModuleFixture f(c.options);
        PollList fast, slow;
        f.module->fillPollList(fast);
        f.module->fillSlowPollList(slow);
        expectList(fast, c.fast);
        expectList(slow, c.slow);
    }
}

}  // namespace
