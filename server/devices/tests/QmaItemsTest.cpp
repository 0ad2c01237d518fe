// The older-series module's item table per type code, its frames, channels,
// poll lists and one-time reads.
#include <gtest/gtest.h>

#include "QmaFixture.h"

using namespace qmatest;
using opctk::Variant;

namespace {

// Builds a module of a chosen type code and channel count in a QmaFixture and compares its address
// space and outgoing frames with literal tables. The frames stored in the items are templates with
// zero value bytes, so most tests read them without sending anything. The shape helper reduces a
// frame to id word and data, because the same command byte means different things under different
// ids: bit 0 of the id word marks a read, bit 1 the page. The poll lists and one-time reads are
// compared as whole ordered lists, so a missing, extra or misplaced request fails.
constexpr std::uint16_t kId = QmaFixture::kIdWord;

// Starts from the fixture's defaults, so the unit exponents and digits stay the same and a
// difference between two modules comes from the type code or channel count alone.
QmaFixture::Options type(std::uint8_t typeCode, std::uint8_t channels = 8)
{
    QmaFixture::Options o;
    o.typeCode = typeCode;
    o.channels = channels;
    return o;
}

bool hasUnit(vornDaAddressSpaceElement* element)
{
    // Property 100 is the engineering unit in OPC Data Access. Only its presence is tested, not
    // the unit text.
    for (const auto& property : element->properties)
        if (property->id() == 100)
            return true;
    return false;
}

// Leaves out the expected answer count, the value size and the bit mask of a frame or item; tests
// that care about those check them separately.
struct FrameShape {
    std::uint16_t idWord;
    Bytes data;  // the command and the value bytes as made (zeros)
};

FrameShape shape(const CanFrame& frame)
{
    return {frame.idWord, dataOf(frame)};
}

// GoogleTest needs this for EXPECT_EQ, also when whole vectors are compared. The id word has to
// take part: 0xC0 under kId | 1 reads GeneralStat, under kId | 3 Supply24V.
bool operator==(const FrameShape& a, const FrameShape& b)
{
    return a.idWord == b.idWord && a.data == b.data;
}

// Used by GoogleTest to print a mismatch. The hex setting also covers the bytes, and the cast to
// int keeps a byte from being printed as a character: id 0x0229 with 0xC0 appears as "229: c0".
std::ostream& operator<<(std::ostream& out, const FrameShape& s)
{
    out << std::hex << s.idWord << ":";
    for (auto b : s.data)
        out << " " << int(b);
    return out;
}

TEST(QmaItems, ModuleItemsInTableOrder)
{
    QmaFixture f;
    const char* names[] = {
        "GeneralStat",
        "GeneralSafetyLoop",
        "GeneralHWVLimitLow",
        "Status",
        "EventStatus",
        "EventMask",
        "EventChannelStatus",
        "EventChannelMask",
        "setAdjust",
        "setKillEnable",
        "doClear",
        "GroupNumber",
        "GroupVariable",
        "StatHardwareVLimit",
        "StatHardwareILimit",
        "StatINHIBIT",
        "StatITrip",
        "StatRegulationError",
        "On",
        "Emcy",
        "VSetAllChannels",
        "ISetAllChannels",
        "ITripAllChannels",
        "RampSpeed",
        "IRampSpeed",
        "ADCSmplsPScnd",
        "DigitalFilter",
        "DeviceID",
        "SoftwareID",
        "BitRate",
        "Option",
        "OptionSingleSpec",
        "OptionSpec",
        "HardwareVLimit",
        "HardwareILimit",
        "Supply24V",
        "Supply5V",
        "BoardTemp",
        "ErrThreshold",
        "ConfigRelFErr",
        "Polarity",
        "Alive",
        "TimeAlive",
        "DeviceClass",
        "setHVOK",
        "Alarm",
        "AlarmInformation",
    };
    const auto& children = f.module->folder->children();
    // Channels come first among the folder's children, then the module's own items. The size is
    // asserted, not just expected, because the loops below index up to 8 + 47 - 1 and would run
    // past a shorter list.
    ASSERT_EQ(children.size(), 8 + std::size(names));
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(children[i]->name(), HVChn_QMA::channelName(static_cast<std::uint8_t>(i)));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(children[8 + i]->name(), names[i]);

    // No frame has been received yet. The alarm items already carry a value of good quality,
    // whereas GeneralStat waits for the device's first answer.
    EXPECT_EQ(f.item("Alarm")->ioMode(), opctk::IO_REPORT);
    EXPECT_EQ(f.item("AlarmInformation")->ioMode(), opctk::IO_REPORT);
    EXPECT_EQ(f.value("Alive"), Variant::boolean(false));
    EXPECT_EQ(f.value("Alarm"), Variant::boolean(false));
    EXPECT_EQ(f.value("AlarmInformation"), Variant::ui1(0));
    EXPECT_EQ(f.quality("AlarmInformation"), opctk::QUALITY_GOOD);
    EXPECT_EQ(f.quality("GeneralStat"), opctk::QUALITY_WAITING);
    // Clients see a 4-byte unsigned value although the frame carries only two value bytes, so the
    // item keeps both types.
    EXPECT_EQ(f.item("On")->datatype(), opctk::VT_UI4);
    EXPECT_EQ(f.item("On")->wireType, opctk::VT_UI2);
    EXPECT_FLOAT_EQ(f.item("Supply24V")->scale, 10.0f);
    EXPECT_FLOAT_EQ(f.item("RampSpeed")->scale, 500.0f);
}

TEST(QmaItems, FramesOfModuleItems)
{
    QmaFixture f;  // type code 4
    // These lambdas dereference the frame pointer, so they may only be used for items that have
    // such a frame. Items without one are compared with nullptr further down.
    auto readOf = [&](const char* name) { return shape(*f.item(name)->readFrame); };
    auto writeOf = [&](const char* name) { return shape(*f.item(name)->writeFrame); };
    EXPECT_EQ(readOf("GeneralStat"), (FrameShape{kId | 1, {0xC0}}));
    // Same command byte as GeneralStat; only the id differs, 0x022B here against 0x0229 there.
    EXPECT_EQ(readOf("Supply24V"), (FrameShape{kId | 3, {0xC0}}));  // page bit
    EXPECT_EQ(readOf("StatINHIBIT"), (FrameShape{kId | 3, {0xD0}}));
    EXPECT_EQ(writeOf("StatITrip"), (FrameShape{kId, {0xF8, 0x00, 0x00}}));
    EXPECT_EQ(writeOf("StatRegulationError"), (FrameShape{kId | 2, {0xE0, 0x00, 0x00}}));
    // For this type code the three switches write to the same one-byte command that GeneralStat
    // reads, so the frame alone does not tell them apart.
    EXPECT_EQ(writeOf("setAdjust"), (FrameShape{kId, {0xC0, 0x00}}));
    EXPECT_EQ(writeOf("setKillEnable"), (FrameShape{kId, {0xC0, 0x00}}));
    EXPECT_EQ(writeOf("doClear"), (FrameShape{kId, {0xC0, 0x00}}));
    EXPECT_EQ(writeOf("VSetAllChannels"), (FrameShape{kId, {0xE4, 0x00, 0x00}}));
    EXPECT_EQ(writeOf("RampSpeed"), (FrameShape{kId, {0xD0, 0x00, 0x00}}));
    EXPECT_EQ(writeOf("ErrThreshold"), (FrameShape{kId | 2, {0xD8, 0x00, 0x00}}));
    EXPECT_EQ(f.item("doClear")->readFrame, nullptr);
    EXPECT_EQ(f.item("VSetAllChannels")->readFrame, nullptr);
    EXPECT_EQ(f.item("GeneralHWVLimitLow")->writeFrame, nullptr);  // only for type code 0
    // Two bits, 0x20 and 0x04, within the shared 0xC0 byte.
    EXPECT_EQ(f.item("doClear")->bitMask, 0x24);
}

// One row of expectations. The iSetAll flag also covers ITripAllChannels, which gains and loses
// its write frame together with ISetAllChannels.
struct TypeCodeRow {
    std::uint8_t typeCode;
    unsigned width;             // bytes of a set value
    bool killEnableOwnCommand;  // 0xEC with a 2-byte write
    bool vSetAll, iSetAll;      // write frames of the all-channel items
    bool deviceLimits;          // HardwareV/ILimit and ErrThreshold are device items
    bool configRelFErr, polarity;
};

TEST(QmaItems, ItemsThatDependOnTheTypeCode)
{
    const TypeCodeRow rows[] = {
        {0, 2, true, true, true, true, true, false},     {1, 3, true, true, true, true, true, false},
        {2, 3, true, true, true, true, true, false},     {3, 3, true, false, false, true, false, false},
        {4, 2, false, true, false, true, false, false},  {5, 2, false, true, false, false, false, true},
        {6, 2, false, true, true, true, false, false},   {7, 3, false, true, true, true, false, false},
        {8, 2, false, true, false, false, false, false},
    };
    // The type code is fixed at construction, so a new fixture is built for each row.
    for (const auto& row : rows) {
        SCOPED_TRACE("type code " + std::to_string(row.typeCode));
        QmaFixture f(type(row.typeCode));
        EXPECT_EQ(f.module->valueWidth, row.width);
        // The full scale must fit the value width: 50000 is below 65536 for two bytes, and
        // 10000000 is below 16777216 for three.
        EXPECT_FLOAT_EQ(f.module->fullScale, row.width == 3 ? 10000000.0f : 50000.0f);
        const CanFrame& kill = *f.item("setKillEnable")->writeFrame;
        // With its own command, kill enable takes two value bytes even where set values are three
        // bytes wide, as for type codes 1 to 3.
        EXPECT_EQ(dataOf(kill), row.killEnableOwnCommand ? (Bytes{0xEC, 0, 0}) : (Bytes{0xC0, 0}));
        EXPECT_EQ(dataOf(*f.item("setKillEnable")->readFrame),
                  (Bytes{row.killEnableOwnCommand ? std::uint8_t{0xEC} : std::uint8_t{0xC0}}));
        EXPECT_EQ(f.item("VSetAllChannels")->writeFrame != nullptr, row.vSetAll);
        EXPECT_EQ(f.item("ISetAllChannels")->writeFrame != nullptr, row.iSetAll);
        EXPECT_EQ(f.item("ITripAllChannels")->writeFrame != nullptr, row.iSetAll);
        // The round brackets in Bytes(row.width, 0) make a run of zeros of that length; braces
        // would make a two-element list. Type code 1 thus expects E4 00 00 00, type code 6 only E4
        // 00 00.
        if (row.iSetAll) {
            EXPECT_EQ(shape(*f.item("ITripAllChannels")->writeFrame),
                      (FrameShape{kId | 2, Bytes{0xE4} + Bytes(row.width, 0)}));
        }
        // The three items exist for every type code listed. Without device support they lose unit
        // and read frame, fall back to scale 1 and become writable, as for type code 5. With it,
        // the scale is a hundredth of full scale, 500 for type code 4 and 100000 for type code 7,
        // and the two hardware limits are read-only while ErrThreshold stays writable.
        for (const char* name : {"HardwareVLimit", "HardwareILimit", "ErrThreshold"}) {
            vornDaAddressSpaceElement* element = f.item(name);
            EXPECT_EQ(hasUnit(element), row.deviceLimits) << name;
            EXPECT_EQ(element->readFrame != nullptr, row.deviceLimits) << name;
            EXPECT_FLOAT_EQ(element->scale, row.deviceLimits ? f.module->fullScale / 100 : 1.0f) << name;
            EXPECT_EQ(element->accessRights(), row.deviceLimits && std::string(name) != "ErrThreshold"
                                                   ? opctk::ACCESS_READ
                                                   : opctk::ACCESS_READWRITE)
                << name;
        }
        if (row.deviceLimits) {
            EXPECT_EQ(dataOf(*f.item("ErrThreshold")->writeFrame), Bytes{0xD8} + Bytes(row.width, 0));
        }
        EXPECT_EQ(f.item("ConfigRelFErr")->writeFrame != nullptr, row.configRelFErr);
        EXPECT_EQ(f.item("Polarity")->writeFrame != nullptr, row.polarity);
        EXPECT_EQ(f.item("GeneralHWVLimitLow")->writeFrame != nullptr, row.typeCode == 0);
        // Type code 0 adds bit 0x40 to the two bits the others use: 0x24 | 0x40 = 0x64.
        EXPECT_EQ(f.item("doClear")->bitMask, row.typeCode == 0 ? 0x64 : 0x24);
        // Channel set values travel in the same width.
        EXPECT_EQ(f.item("ch01.VSet")->writeFrame->length, row.width + 1);
        // The value size excludes the command byte, whereas the frame length above includes it: a
        // two-byte value gives size 2 and length 3.
        EXPECT_EQ(f.item("ch01.ITrip")->writeFrame->valueSize, row.width);
    }
}

TEST(QmaItems, ChannelNamesAndFrames)
{
    // Sixteen channels make numbers above nine available, which shows that the channel goes into
    // the low hex digit of the command: 0xA0 + 3 = 0xA3, 0x80 + 12 = 0x8C.
    QmaFixture f(type(0, 16));
    EXPECT_EQ(f.item("ch03.VSet")->name(), "VSet");
    EXPECT_EQ(f.item("ch12.VSet")->name(), "VSet");
    EXPECT_EQ(shape(*f.item("ch03.VSet")->readFrame), (FrameShape{kId | 1, {0xA3}}));
    EXPECT_EQ(shape(*f.item("ch03.VSet")->writeFrame), (FrameShape{kId, {0xA3, 0, 0}}));
    EXPECT_EQ(shape(*f.item("ch03.ISet")->readFrame), (FrameShape{kId | 3, {0x83}}));
    EXPECT_EQ(shape(*f.item("ch03.ITrip")->readFrame), (FrameShape{kId | 3, {0x83}}));
    EXPECT_EQ(shape(*f.item("ch12.VMeas")->readFrame), (FrameShape{kId | 1, {0x8C}}));
    EXPECT_EQ(shape(*f.item("ch12.IMeas")->readFrame), (FrameShape{kId | 1, {0x9C}}));
    EXPECT_EQ(shape(*f.item("ch12.Stat")->readFrame), (FrameShape{kId | 1, {0xBC}}));
    // The data equals that of the IMeas request for this channel; only the page bit in the id
    // separates the two.
    EXPECT_EQ(shape(*f.item("ch12.NominalV")->readFrame), (FrameShape{kId | 3, {0x9C}}));
    // Module-wide words keep their command.
    EXPECT_EQ(shape(*f.item("ch12.On")->writeFrame), (FrameShape{kId, {0xCC, 0, 0}}));
    // The stronger of the two checks: 0xCC already ends in the digit for channel 12, but merging
    // 12 into 0xD4 would give 0xDC.
    EXPECT_EQ(shape(*f.item("ch12.Emergency")->writeFrame), (FrameShape{kId, {0xD4, 0, 0}}));
    // The mask is the complement of the channel's bit: channel 12 has 0x1000, leaving 0xEFFF, and
    // channel 3 has 0x0008, leaving 0xFFF7.
    EXPECT_EQ(f.item("ch12.On")->bitMask, 0xEFFF);
    EXPECT_EQ(f.item("ch03.Emergency")->bitMask, 0xFFF7);
    // doClear carries the channel's bit.
    EXPECT_EQ(dataOf(*f.item("ch03.doClear")->writeFrame), (Bytes{0x03, 0x00, 0x08}));
    EXPECT_EQ(dataOf(*f.item("ch12.doClear")->writeFrame), (Bytes{0x0C, 0x10, 0x00}));
    EXPECT_EQ(f.item("ch03.EventStatus")->writeFrame, nullptr);
    EXPECT_EQ(f.item("ch03.EventMask")->readFrame, nullptr);
    EXPECT_FALSE(hasUnit(f.item("ch03.EventMask")));
    EXPECT_TRUE(hasUnit(f.item("ch03.Stat")));
}

// The current commands depend on the channel count as well as the type code. For type code 5 with
// 8 channels, ISet uses 0xA8 + 3 = 0xAB without the page bit. That base has room for eight
// channels only, since channel 8 would reach 0xB0, the Stat command of channel 0; with 12 channels
// ISet is expected on the paged command instead.
TEST(QmaItems, CurrentCommandsByTypeCode)
{
    struct Case {
        std::uint8_t typeCode;
        std::uint8_t channels;
        FrameShape iSet;
        FrameShape iTrip;
    };
    const Case cases[] = {
        {4, 8, {kId | 3, {0x83}}, {kId | 3, {0x83}}},
        {5, 8, {kId | 1, {0xAB}}, {kId | 3, {0x83}}},  // the wide current command
        {5, 12, {kId | 3, {0x83}}, {kId | 3, {0x83}}},
        {6, 8, {kId | 3, {0xA3}}, {kId | 3, {0xA3}}},
        {7, 8, {kId | 3, {0xA3}}, {kId | 3, {0xA3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type code " + std::to_string(c.typeCode) + ", " + std::to_string(c.channels) +
                     " channels");
        QmaFixture f(type(c.typeCode, c.channels));
        EXPECT_EQ(shape(*f.item("ch03.ISet")->readFrame), c.iSet);
        EXPECT_EQ(shape(*f.item("ch03.ITrip")->readFrame), c.iTrip);
    }
}

TEST(QmaItems, ChannelCountIsBoundedToSixteen)
{
    // Asks for more channels than the limit. Sixteen is also what the 16-bit channel masks and the
    // single hex digit in the commands can hold.
    QmaFixture f(type(4, 20));
    EXPECT_EQ(f.module->channelCount(), 16);
    EXPECT_NE(f.module->channel(15), nullptr);
    // An index just past the end gives null and does not wrap to channel 0; wrapping happens only
    // at 256, so 259 reaches channel 3.
    EXPECT_EQ(f.module->channel(16), nullptr);
    EXPECT_EQ(f.module->channel(256 + 3), f.module->channel(3));  // taken modulo 256
    EXPECT_THROW(f.item("ch16.VSet"), std::runtime_error);
    // The last channel takes the top bit of the mask: the complement of 0x8000.
    EXPECT_EQ(f.item("ch15.On")->bitMask, 0x7FFF);
}

TEST(QmaItems, PollLists)
{
    for (std::uint8_t typeCode : {4, 5}) {
        SCOPED_TRACE("type code " + std::to_string(typeCode));
        QmaFixture f(type(typeCode, 2));
        PollList fast, slow;
        f.module->fillPollList(fast);
        f.module->fillSlowPollList(slow);
        // Voltage, current and status are requested channel by channel, followed by the module's
        // GeneralStat. Order matters, as the lists are compared element by element.
        std::vector<Bytes> expected = {{0x80}, {0x90}, {0xB0}, {0x81}, {0x91}, {0xB1}, {0xC0}};
        if (typeCode == 4) {
            expected.push_back({0xE8});  // HardwareVLimit, with the page bit
            expected.push_back({0xE8});  // HardwareILimit
        }
        EXPECT_EQ(dataOfAll(fast), expected);
        if (typeCode == 4) {
            // Index 7 follows two channels of three requests and GeneralStat. The data of entries
            // 7 and 8 is identical, so only the id words can show that the voltage limit comes
            // before the current limit.
            EXPECT_EQ(fast[7].idWord, kId | 3);
            EXPECT_EQ(fast[8].idWord, kId | 1);
        }
        // Asserted because slow[0] is read next.
        ASSERT_EQ(slow.size(), 1u);
        EXPECT_EQ(shape(slow[0]), (FrameShape{kId | 3, {0xC0}}));
        EXPECT_EQ(slow[0].expectedAnswers, 1);
    }
}

// The expected list differs by type code. Per-channel nominal reads 0x90 and 0x91 appear for 4, 5
// and 7 but not for 0; the 0xEC read appears only for 0, which has the separate kill-enable
// command; and the paged 0xD8 read is missing for 5, where ErrThreshold is not a device item.
TEST(QmaItems, OneTimeReadsAfterTheLogOn)
{
    struct Case {
        std::uint8_t typeCode;
        std::vector<FrameShape> expected;
    };
    // Goes out under the plain id, not a read id, yet is recorded first in the list. Its value
    // byte is 1, unlike the 0 in the frame that logOnFrame returns.
    const FrameShape logOnAgain{kId, {0xD8, 0x01}};
    const FrameShape nominal{kId | 1, {0xF4}};
    const Case cases[] = {
        {0,
         {logOnAgain,
          nominal,
          {kId | 1, {0xE0}},
          {kId | 1, {0xCC}},
          {kId | 1, {0xD4}},
          {kId | 1, {0xC0}},
          {kId | 1, {0xDC}},
          {kId | 3, {0xD8}},
          {kId | 1, {0xD0}},
          {kId | 3, {0xD4}},
          {kId | 3, {0xC0}},
          {kId | 1, {0xEC}},
          {kId | 1, {0xC4}},
          {kId | 1, {0xC8}},
          {kId | 3, {0xE0}},
          {kId | 1, {0xF8}}}},
        {4,
         {logOnAgain,
          {kId | 3, {0x90}},
          {kId | 3, {0x91}},
          nominal,
          {kId | 1, {0xE0}},
          {kId | 1, {0xCC}},
          {kId | 1, {0xD4}},
          {kId | 1, {0xC0}},
          {kId | 1, {0xDC}},
          {kId | 3, {0xD8}},
          {kId | 1, {0xD0}},
          {kId | 3, {0xC0}},
          {kId | 1, {0xC4}},
          {kId | 1, {0xC8}},
          {kId | 1, {0xF8}}}},
        {5,
         {logOnAgain,
          {kId | 3, {0x90}},
          {kId | 3, {0x91}},
          nominal,
          {kId | 1, {0xE0}},
          {kId | 1, {0xCC}},
          {kId | 1, {0xD4}},
          {kId | 1, {0xC0}},
          {kId | 1, {0xDC}},
          {kId | 1, {0xD0}},
          {kId | 3, {0xC0}},
          {kId | 3, {0xCC}},
          {kId | 1, {0xC4}},
          {kId | 1, {0xC8}},
          {kId | 1, {0xF8}}}},
        {7,
         {logOnAgain,
          {kId | 3, {0x90}},
          {kId | 3, {0x91}},
          nominal,
          {kId | 1, {0xE0}},
          {kId | 1, {0xCC}},
          {kId | 1, {0xD4}},
          {kId | 1, {0xC0}},
          {kId | 1, {0xDC}},
          {kId | 3, {0xD8}},
          {kId | 1, {0xD0}},
          {kId | 3, {0xC0}},
          {kId | 1, {0xC4}},
          {kId | 1, {0xC8}},
          {kId | 3, {0xD0}},
          {kId | 1, {0xF8}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type code " + std::to_string(c.typeCode));
        QmaFixture f(type(c.typeCode, 2));
        // Called on a new module that has received nothing, so the list does not depend on earlier
        // answers.
        f.module->requestAll();
        std::vector<FrameShape> got;
        for (const auto& frame : f.line.reads())
            got.push_back(shape(frame));
        EXPECT_EQ(got, c.expected);
        const auto reads = f.line.reads();
        // The leading log-on frame expects no answer, while the final 0xF8 read expects one. The
        // shapes compared above do not include this count.
        EXPECT_EQ(reads.front().expectedAnswers, 0);
        EXPECT_EQ(reads.back().expectedAnswers, 1);
    }
}

TEST(QmaItems, DeviceOperations)
{
    QmaFixture f;
    EXPECT_EQ(f.module->canId(), kId);
    EXPECT_TRUE(f.module->logOnAtClose());
    EXPECT_EQ(f.module->retryFrame(), nullptr);
    // The log-on frame carries 0 here and expects no answer.
    EXPECT_EQ(shape(*f.module->logOnFrame()), (FrameShape{kId, {0xD8, 0x00}}));
    EXPECT_EQ(f.module->logOnFrame()->expectedAnswers, 0);
    f.module->setPolling(false);
    EXPECT_FALSE(f.module->isPolling());
    // Switching polling off on the module must reach its channels too; channel 7 is the last of
    // the default eight.
    EXPECT_FALSE(f.module->channel(7)->isPolling());
}

}  // namespace
