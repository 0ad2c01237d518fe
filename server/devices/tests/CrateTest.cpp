// The crate node: its items, coming online and being lost, answers, EMCY
// alarms and writes.
#include <gtest/gtest.h>

#include "QmaFixture.h"

using namespace qmatest;
using opctk::Variant;

namespace {

constexpr std::uint16_t kId = CrateFixture::kIdWord;

std::string unitOf(vornDaAddressSpaceElement* element)
{
    for (const auto& property : element->properties)
        if (property->id() == 100)
            return property->text();
    return "<none>";
}

// Compares each child of the crate folder with the row at the same index, so the order of the
// items is checked along with their type, access, number and unit. The last two columns tell
// whether an element carries a read or write frame; Alive, TimeAlive and the alarm items have
// neither, because the crate sets them itself.
TEST(Crate, ItemTable)
{
    CrateFixture f;
    struct Row {
        const char* name;
        opctk::VarType type;
        int access;
        int number;
        const char* unit;
        bool read;
        bool write;
    };
    using namespace opctk;
    const Row rows[] = {
        {"Supply24V", VT_R4, ACCESS_READ, 92, "[V]", true, false},
        {"Supply5V", VT_R4, ACCESS_READ, 93, "[V]", true, false},
        {"Battery", VT_R4, ACCESS_READ, 94, "[V]", true, false},
        {"TempBackPlane", VT_R4, ACCESS_READ, 95, "[\u00B0C]", true, false},
        {"FanStageBackPlane", VT_UI1, ACCESS_READ, 97, "", true, false},
        {"TempPowerSupply", VT_R4, ACCESS_READ, 96, "[\u00B0C]", true, false},
        {"FanStagePowerSupply", VT_UI1, ACCESS_READ, 98, "", true, false},
        {"Status", VT_UI1, ACCESS_READWRITE, 100, "", true, true},
        {"StatusACLinePower", VT_BOOL, ACCESS_READWRITE, 99, "", true, true},
        {"On", VT_BOOL, ACCESS_READWRITE, 101, "", true, true},
        {"DeviceID", VT_BSTR, ACCESS_READ, 102, "", true, false},
        {"SoftwareID", VT_BSTR, ACCESS_READWRITE, 103, "", true, true},
        {"BitRate", VT_UI2, ACCESS_READ, 104, "kbit/s", true, false},
        {"Alive", VT_BOOL, ACCESS_READ, 105, "<none>", false, false},
        {"TimeAlive", VT_BSTR, ACCESS_READ, 106, "<none>", false, false},
        {"AlarmFlag", VT_BOOL, ACCESS_READ, 107, "<none>", false, false},
        {"AlarmInformation", VT_BSTR, ACCESS_READ, 108, "<none>", false, false},
        {"AlarmValue", VT_R4, ACCESS_READ, 109, "<none>", false, false},
    };
    const auto& children = f.crate->folder->children();
    // A size mismatch ends the test here, since the loop below indexes the children by row.
    ASSERT_EQ(children.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        auto* element = static_cast<vornDaAddressSpaceElement*>(children[i].get());
        SCOPED_TRACE(row.name);
        EXPECT_EQ(element->name(), row.name);
        EXPECT_EQ(element->datatype(), row.type);
        EXPECT_EQ(element->accessRights(), row.access);
        EXPECT_EQ(element->itemNumber, row.number);
        EXPECT_EQ(unitOf(element), row.unit);
        EXPECT_EQ(element->readFrame != nullptr, row.read);
        EXPECT_EQ(element->writeFrame != nullptr, row.write);
    }
    EXPECT_EQ(f.item("AlarmFlag")->ioMode(), opctk::IO_REPORT);
    EXPECT_EQ(f.item("Alive")->ioMode(), opctk::IO_POLL);
    // Read frames carry the command with the read bit; FanStage reads its temperature.
    EXPECT_EQ(f.item("FanStageBackPlane")->readFrame->idWord, kId | 1);
    // The fan stage comes as the third data byte of the temperature answer, so both items share
    // command 0xA3.
    EXPECT_EQ(dataOf(*f.item("FanStageBackPlane")->readFrame), (Bytes{0xA3}));
    EXPECT_EQ(f.item("On")->writeFrame->idWord, kId);
}

// Before any frame arrives the items the crate sets itself are already good and hold defaults,
// while a measured value such as Supply24V waits for its first answer.
TEST(Crate, StartsOfflineWithItsInitialValues)
{
    CrateFixture f;
    EXPECT_FALSE(f.crate->isInitialized());
    EXPECT_FALSE(f.crate->isLoggedOn());
    EXPECT_FALSE(f.crate->logOnAtClose());
    EXPECT_EQ(f.crate->retryFrame(), nullptr);
    EXPECT_EQ(f.crate->canId(), kId);
    EXPECT_EQ(dataOf(*f.crate->logOnFrame()), (Bytes{0xA7}));
    EXPECT_EQ(f.crate->logOnFrame()->idWord, kId);
    EXPECT_EQ(f.crate->logOnFrame()->expectedAnswers, 1);
    EXPECT_EQ(f.value("Alive"), Variant::boolean(false));
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(false));
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr(""));
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(0.0f));
    for (const char* name : {"Alive", "AlarmFlag", "AlarmInformation", "AlarmValue"})
        EXPECT_EQ(f.quality(name), opctk::QUALITY_GOOD) << name;
    EXPECT_EQ(f.quality("Supply24V"), opctk::QUALITY_WAITING);
}

// The fast list asks for the on state and the status, the slow one for the supplies, battery and
// temperatures. Moving a command between the lists changes how often its items are refreshed.
TEST(Crate, PollLists)
{
    CrateFixture f;
    PollList fast, slow;
    f.crate->fillPollList(fast);
    f.crate->fillSlowPollList(slow);
    EXPECT_EQ(dataOfAll(fast), (std::vector<Bytes>{{0xC1}, {0xA7}}));
    EXPECT_EQ(dataOfAll(slow), (std::vector<Bytes>{{0xA0}, {0xA1}, {0xA2}, {0xA3}, {0xA4}}));
    for (const auto& frame : fast)
        EXPECT_EQ(frame.idWord, kId | 1);
}

// Follows one crate through going online, staying online, being lost and coming back. The extra
// reads and the log message belong to the change from offline to online, so a second frame while
// online must cause neither, and a return after a loss must cause both again.
TEST(Crate, FirstFrameBringsItOnlineOnceAndAgainAfterALoss)
{
    CrateFixture f;
    // The log has to be attached before the first frame, because that frame already writes the "is
    // active" message counted below.
    f.startLog(*f.crate);
    f.receive({0xC1, 0x00}, kReceiveTime);
    EXPECT_TRUE(f.crate->isInitialized());
    EXPECT_TRUE(f.crate->isLoggedOn());
    EXPECT_EQ(f.value("Alive"), Variant::boolean(true));
    EXPECT_EQ(f.item("Alive")->cachedValue().timestamp().fileTime(), kReceiveTime);
    EXPECT_EQ(f.crate->onlineSince, kReceiveTime);

    const std::vector<Bytes> requested = {{0x01}, {0xC6}, {0xC3}, {0xA0}, {0xA1},
                                          {0xA2}, {0xA3}, {0xA4}, {0xA7}};
    auto reads = f.line.reads();
    EXPECT_EQ(dataOfAll(reads), requested);
    EXPECT_EQ(reads[0].idWord, 0x0000);  // broadcast on line 0
    // No answer is awaited for the broadcast, whereas the reads addressed to the crate each expect
    // one, as the next entry shows.
    EXPECT_EQ(reads[0].expectedAnswers, 0);
    EXPECT_EQ(reads[1].idWord, kId | 1);
    EXPECT_EQ(reads[1].expectedAnswers, 1);
    EXPECT_EQ(f.value("On"), Variant::boolean(true));  // the frame itself is taken too

    f.receive({0xC1, 0x01});
    // The count stays the same although a second frame was taken: it updated On without queuing
    // the start-up reads again.
    EXPECT_EQ(f.line.reads().size(), requested.size());
    EXPECT_EQ(f.value("On"), Variant::boolean(false));
    EXPECT_EQ(NodeFixture::count(f.logText(), "Crate crate1 (0600) is active"), 1u);

    // Lost: items bad, Alive false (good) at the last activity.
    f.crate->lineState.markActivity(platform::monotonicMs() - 2000.0);
    // Taken after the activity was set 2 s back, so the expected time of the loss lies at least
    // about 2 s before this value.
    const platform::FileTime before = platform::nowFileTime();
    f.crate->communicationLost();
    EXPECT_FALSE(f.crate->isInitialized());
    EXPECT_EQ(f.quality("On"), opctk::QUALITY_BAD);
    EXPECT_EQ(f.quality("AlarmFlag"), opctk::QUALITY_BAD);
    EXPECT_EQ(f.value("Alive"), Variant::boolean(false));
    EXPECT_EQ(f.quality("Alive"), opctk::QUALITY_GOOD);
    const platform::FileTime lostAt = f.item("Alive")->cachedValue().timestamp().fileTime();
    // In 100 ns units the window runs from 6 s to 1.5 s before the call. The current time would
    // fall outside it, while a slow test run still fits.
    EXPECT_LT(lostAt, before - 15000000ULL);  // about 2 s earlier, not now
    EXPECT_GT(lostAt, before - 60000000ULL);

    // Any frame brings it back, with a second message and the reads once more.
    f.line.clear();
    f.receive({}, kReceiveTime + 10);
    EXPECT_TRUE(f.crate->isInitialized());
    EXPECT_EQ(f.crate->onlineSince, kReceiveTime + 10);
    EXPECT_EQ(dataOfAll(f.line.reads()), requested);
    EXPECT_EQ(NodeFixture::count(f.logText(), "Crate crate1 (0600) is active"), 2u);
}

// Feeds one answer per command and checks the scaled result. A raw value of 2048 stands for the
// nominal 24 V or 5 V, so the battery answer 0x0700, or 1792, gives 1792 * 24 / 2048 = 21 V.
TEST(Crate, ValuesAndScaling)
{
    CrateFixture f;
    f.bringOnline();
    f.receive({0xA0, 0x08, 0x00});
    EXPECT_FLOAT_EQ(f.value("Supply24V").asR4(), 24.0f);
    EXPECT_EQ(f.item("Supply24V")->cachedValue().timestamp().fileTime(), kReceiveTime);
    f.receive({0xA0, 0x08, 0x01});  // 2049 raw: rounded to a millivolt
    EXPECT_FLOAT_EQ(f.value("Supply24V").asR4(), 24.012f);
    f.receive({0xA1, 0x08, 0x00});
    EXPECT_FLOAT_EQ(f.value("Supply5V").asR4(), 5.0f);
    f.receive({0xA2, 0x07, 0x00});
    EXPECT_FLOAT_EQ(f.value("Battery").asR4(), 21.0f);
    // Temperatures are signed 16-bit values, most significant byte first: 0xFFF6 is -10. The byte
    // after them is the fan stage.
    f.receive({0xA3, 0xFF, 0xF6, 0x02});
    EXPECT_FLOAT_EQ(f.value("TempBackPlane").asR4(), -10.0f);
    EXPECT_EQ(f.value("FanStageBackPlane"), Variant::ui1(2));
    f.receive({0xA4, 0x00, 0x2A, 0x03});
    EXPECT_FLOAT_EQ(f.value("TempPowerSupply").asR4(), 42.0f);
    EXPECT_EQ(f.value("FanStagePowerSupply"), Variant::ui1(3));
    // The on state is inverted on the wire: data byte 0 means on and 1 means off.
    f.receive({0xC1, 0x00});
    EXPECT_EQ(f.value("On"), Variant::boolean(true));
    f.receive({0xC1, 0x01});
    EXPECT_EQ(f.value("On"), Variant::boolean(false));
    f.receive({0xC3, 0x7D});
    EXPECT_EQ(f.value("BitRate"), Variant::ui2(125));
    f.receive({0xA7, 0x01, 0x04});
    EXPECT_EQ(f.value("StatusACLinePower"), Variant::boolean(true));
    EXPECT_EQ(f.value("Status"), Variant::ui1(4));
    // Three bytes of serial number come first, then three of software version. The serial number
    // is shown as hex digits without leading zeros, so 01 02 03 reads "10203".
    f.receive({0xC6, 0x01, 0x02, 0x03, 0x02, 0x15, 0x00});
    EXPECT_EQ(f.value("DeviceID"), Variant::bstr("10203"));
    EXPECT_EQ(f.value("SoftwareID"), Variant::bstr("2.15"));
    // With leading zeros dropped the version bytes leave the single digit 5, so nothing follows
    // the point.
    f.receive({0xC6, 0x00, 0x00, 0x07, 0x00, 0x00, 0x05});
    EXPECT_EQ(f.value("DeviceID"), Variant::bstr("7"));
    EXPECT_EQ(f.value("SoftwareID"), Variant::bstr("5."));
    // A command without an item changes nothing.
    f.receive({0xB5, 0x01});
    EXPECT_EQ(f.value("Status"), Variant::ui1(4));
}

// Shortened answers must leave alone whatever they do not carry in full. Each item first gets a
// value other than its default, so that an unwanted reset to zero or to an empty text would show.
TEST(Crate, AFrameUpdatesOnlyTheValuesItCarries)
{
    CrateFixture f;
    f.bringOnline();
    f.receive({0xA7, 0x01, 0x04});
    f.receive({0xA3, 0x00, 0x14, 0x02});
    f.receive({0xC6, 0x01, 0x02, 0x03, 0x02, 0x15, 0x00});

    f.receive({0xA7, 0x00});  // no status byte
    EXPECT_EQ(f.value("StatusACLinePower"), Variant::boolean(false));
    EXPECT_EQ(f.value("Status"), Variant::ui1(4));
    f.receive({0xA7});  // no data at all
    EXPECT_EQ(f.value("StatusACLinePower"), Variant::boolean(false));
    f.receive({0xA3, 0x00, 0x1E});  // no fan stage
    EXPECT_FLOAT_EQ(f.value("TempBackPlane").asR4(), 30.0f);
    EXPECT_EQ(f.value("FanStageBackPlane"), Variant::ui1(2));
    // One byte is not enough for a 16-bit temperature, so the 30 degrees from the frame before
    // stay.
    f.receive({0xA3, 0x00});  // half a temperature
    EXPECT_FLOAT_EQ(f.value("TempBackPlane").asR4(), 30.0f);
    f.receive({0xC6, 0x04, 0x05, 0x06});  // serial number only
    EXPECT_EQ(f.value("DeviceID"), Variant::bstr("40506"));
    EXPECT_EQ(f.value("SoftwareID"), Variant::bstr("2.15"));
    // Two of the three serial number bytes are treated as no serial number at all.
    f.receive({0xC6, 0x04, 0x05});
    EXPECT_EQ(f.value("DeviceID"), Variant::bstr("40506"));
}

// An EMCY frame starts with a code from 0x00 and carries the same data as the matching answer from
// 0xA0. It therefore updates the item as well as the alarm, and a later alarm replaces the
// information and value of the earlier one. Clearing takes a status answer that shows the AC line
// up together with a status byte of 0.
TEST(Crate, EmcyRaisedAndCleared)
{
    CrateFixture f;
    f.bringOnline();
    f.receive({0x00, 0x08, 0x00});
    EXPECT_FLOAT_EQ(f.value("Supply24V").asR4(), 24.0f);
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(true));
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr("EMCY supply 24V"));
    // The alarm value is the unscaled number from the frame, 0x0800 = 2048, while the item above
    // shows the scaled 24 V.
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(2048.0f));
    EXPECT_TRUE(f.crate->alarmActive.load());

    f.receive({0x03, 0xFF, 0xF6});
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr("Temperature BP"));
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(-10.0f));
    EXPECT_FLOAT_EQ(f.value("TempBackPlane").asR4(), -10.0f);

    f.receive({0x07, 0x00});
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr("AC line power"));
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(0.0f));
    EXPECT_EQ(f.value("StatusACLinePower"), Variant::boolean(false));

    // Not cleared while the AC line is down or the status is not 0.
    f.receive({0xA7, 0x00, 0x00});
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(true));
    f.receive({0xA7, 0x01, 0x02});
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(true));
    // This answer has no status byte, so the 2 received just before still stands and keeps the
    // alarm raised.
    f.receive({0xA7, 0x01});
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(true));
    f.receive({0xA7, 0x01, 0x00});
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(false));
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr(""));
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(0.0f));
    EXPECT_FALSE(f.crate->alarmActive.load());
}

TEST(Crate, EmcyCodesWithoutTextOrItem)
{
    CrateFixture f;
    f.bringOnline();
    // Gives Supply24V a known value first, so the check after the unknown code can show that it
    // was not touched.
    f.receive({0xA0, 0x08, 0x00});
    f.receive({0x05, 0x12, 0x34});
    EXPECT_EQ(f.value("AlarmFlag"), Variant::boolean(true));
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr(""));
    // The data 0x1234 is not taken as an alarm value, because code 0x05 belongs to no item.
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(0.0f));
    EXPECT_FLOAT_EQ(f.value("Supply24V").asR4(), 24.0f);
    // A short EMCY frame raises the alarm but sets no value.
    f.receive({0x01});
    EXPECT_EQ(f.value("AlarmInformation"), Variant::bstr("EMCY supply 5V"));
    EXPECT_EQ(f.value("AlarmValue"), Variant::r4(0.0f));
    // Without data the supply item has still not received its first value, even though the alarm
    // names it.
    EXPECT_EQ(f.quality("Supply5V"), opctk::QUALITY_WAITING);
}

// Each case writes one item and expects exactly one write frame on the crate's id word, followed
// by a read of the same command with the read bit set. The read fetches what the crate really
// holds after the write.
TEST(Crate, WritesBecomeFramesWithReadBack)
{
    struct Case {
        const char* item;
        Variant value;
        Bytes sent;
        Bytes readBack;
        WriteKind kind = WriteKind::Ordinary;  // switching the crate off goes ahead of set values
    };
    // On is inverted here too: true sends 0x00 and false sends 0x01. Status and StatusACLinePower
    // share command 0xA7, each filling its own byte and leaving the other 0, and a SoftwareID
    // write sends the command alone, without the written text.
    const Case cases[] = {
        {"On", Variant::boolean(true), {0xC1, 0x00, 0xFF}, {0xC1}},
        {"On", Variant::boolean(false), {0xC1, 0x01, 0x00}, {0xC1}, WriteKind::EnergyOff},
        {"Status", Variant::ui1(5), {0xA7, 0x00, 0x05}, {0xA7}},
        {"StatusACLinePower", Variant::boolean(true), {0xA7, 0x01, 0x00}, {0xA7}},
        {"StatusACLinePower", Variant::boolean(false), {0xA7, 0x00, 0x00}, {0xA7}},
        {"SoftwareID", Variant::bstr("1.00"), {0xC6}, {0xC6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.value.toText());
        CrateFixture f;
        // The crate must be online, since an offline one sends nothing. A new fixture for each
        // case keeps the frame counts below at one.
        f.bringOnline();
        f.write(c.item, c.value);
        ASSERT_EQ(f.line.writes().size(), 1u);
        EXPECT_EQ(dataOf(f.line.writes()[0]), c.sent);
        EXPECT_EQ(f.line.writes()[0].idWord, kId);
        EXPECT_EQ(f.line.writes()[0].kind, c.kind);
        ASSERT_EQ(f.line.reads().size(), 1u);
        EXPECT_EQ(dataOf(f.line.reads()[0]), c.readBack);
        EXPECT_EQ(f.line.reads()[0].idWord, kId | 1);
    }
}

// Covers both reasons for sending nothing. On is writable but the crate is offline at first; once
// it is online, the two items written have read access only.
TEST(Crate, WritesWhileOfflineOrToReadItemsSendNothing)
{
    CrateFixture f;
    f.write("On", Variant::boolean(true));
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_TRUE(f.line.reads().empty());
    f.bringOnline();
    f.write("Alive", Variant::boolean(true));
    f.write("Supply24V", Variant::r4(1.0f));
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_TRUE(f.line.reads().empty());
}

// The first frame sets the start of the alive time, and updateTimeAlive shows the span up to the
// time it is given, which also becomes the item's timestamp.
TEST(Crate, TimeAlive)
{
    CrateFixture f;
    f.receive({0xA7, 0x01, 0x00}, kReceiveTime);
    // The span is 7384.5 s, or 2 h 3 min 4.5 s. The half second is cut off rather than rounded up,
    // and the hours are not padded.
    const platform::FileTime later = kReceiveTime + (2ULL * 3600 + 3 * 60 + 4) * 10000000ULL + 5000000ULL;
    f.crate->updateTimeAlive(later);
    EXPECT_EQ(f.value("TimeAlive"), Variant::bstr("2:03:04"));
    EXPECT_EQ(f.item("TimeAlive")->cachedValue().timestamp().fileTime(), later);
}

}  // namespace
