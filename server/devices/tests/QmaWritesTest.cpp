// Client writes to an older-series module and its channels: set values and
// their bounds, channel switching through the shadow words, the control byte,
// clearing the event registers and the all-channel values.
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "QmaFixture.h"
#include "TestClocks.h"

using namespace qmatest;
using opctk::Variant;

namespace {

// Drives client writes into an older-series module and compares the frames that its line records,
// byte by byte and in order. A test first brings the fixture to a state with logOn, nominal,
// receive or initialize, then writes items by name. An accepted value is scaled or merged into a
// word, queued as a write and, for set values and switching words, followed by a read request for
// the same command. The on and emergency words share state across writes through their pending
// counts, and the status bits through controlByte. Traffic from earlier steps has to be dropped
// with line.clear() before new frames are counted.
constexpr std::uint16_t kId = QmaFixture::kIdWord;
// The same command byte means different things under the two id words: 0xE4 sets all voltages
// under kId and all currents under kPage, and 0xCC is the on word under kId but the polarity under
// kPage. Expected frames therefore have to name the id word as well.
constexpr std::uint16_t kPage = QmaFixture::kPageId;

// The type code decides which commands and value widths the module uses, so tests pick it first.
// Sixteen channels are needed wherever a test touches channel 8 or above.
QmaFixture::Options type(std::uint8_t typeCode, std::uint8_t channels = 8)
{
    QmaFixture::Options o;
    o.typeCode = typeCode;
    o.channels = channels;
    return o;
}

// Compares the id word together with the data, because data alone would not tell a kId frame from
// a kPage frame with the same command byte.
struct SentFrame {
    std::uint16_t idWord;
    Bytes data;
    bool operator==(const SentFrame& o) const { return idWord == o.idWord && data == o.data; }
};

// Lets a failed comparison print readable frames in place of raw object bytes.
std::ostream& operator<<(std::ostream& out, const SentFrame& s)
{
    // The hex setting stays on the stream, so the data bytes below are printed in hex too. They
    // are cast to int because an 8-bit value would otherwise be printed as a character.
    out << std::hex << s.idWord << ":";
    for (auto b : s.data)
        out << " " << int(b);
    return out;
}

// Reduces recorded frames to what the expectations list, keeping their order, so that one
// comparison checks content, count and sequence together.
std::vector<SentFrame> sent(const std::vector<CanFrame>& frames)
{
    std::vector<SentFrame> all;
    for (const auto& frame : frames)
        all.push_back({frame.idWord, dataOf(frame)});
    return all;
}

TEST(QmaWrites, SetValuesInTheChannelsRangeAreSentAndOthersRefused)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint8_t typeCode;
        const char* item;
        float ofNominal;  // the written value as a part of the channel's nominal value
        Bytes sent;       // empty: refused as out of range, nothing queued
    };
    // Two-byte set values count the nominal value as 50000: half of it is 25000, or 0x61A8, and
    // all of it is 0xC350. Type code 1 uses three bytes with a full scale of 10000000, so 0.06
    // becomes 600000, or 0x0927C0. The low digit of the command byte is the channel, as in 0xA3
    // for channel 3. Both ends of the range, zero and nominal, are accepted.
    const Case cases[] = {
        {4, "ch03.VSet", 0.5f, {0xA3, 0x61, 0xA8}},
        {4, "ch03.VSet", 1.0f, {0xA3, 0xC3, 0x50}},  // the nominal value itself
        {4, "ch03.VSet", 0.0f, {0xA3, 0x00, 0x00}},
        {4, "ch03.ISet", 0.5f, {0x83, 0x61, 0xA8}},
        {1, "ch03.VSet", 0.06f, {0xA3, 0x09, 0x27, 0xC0}},
        {5, "ch03.ISet", 0.5f, {0xAB, 0x61, 0xA8}},  // the wide current command
        {4, "ch03.VSet", 1.001f, {}},
        {4, "ch03.VSet", -0.001f, {}},
        {4, "ch03.VSet", 1e30f, {}},
        {4, "ch03.VSet", kInf, {}},
        {4, "ch03.VSet", kNaN, {}},
        {4, "ch03.ITrip", 1.5f, {}},
        {4, "ch03.ISet", -1.0f, {}},
        {1, "ch03.VSet", 1.2f, {}},
        {5, "ch03.ISet", -kInf, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " = " + std::to_string(c.ofNominal) + " x nominal, type code " +
                     std::to_string(c.typeCode));
        // A new module for each case keeps queued frames and read-backs of one case out of the
        // counts of the next.
        QmaFixture f(type(c.typeCode));
        f.initialize(0x27, c.typeCode == 1 ? Bytes{5, 3, 2, 0xFE} : Bytes{3, 3, 3, 0xFD});
        // Voltage items are measured against the channel's nominal voltage, and ISet and ITrip
        // against its nominal current.
        const bool voltage = std::string(c.item).find("VSet") != std::string::npos;
        const float nominal = f.value(voltage ? "ch03.NominalV" : "ch03.NominalI").asR4();
        // The call also carries out the write when nothing speaks against it, which is why the
        // accepted cases below find a frame on the line.
        const opctk::ItemFailure failure =
            NodeFixture::refusal(f.item(c.item), Variant::r4(c.ofNominal * nominal));
        // A refused value must leave no read request either, since a read-back belongs only to a
        // write that was queued.
        if (c.sent.empty()) {
            EXPECT_EQ(failure, opctk::ItemFailure::OutOfRange);
            EXPECT_TRUE(f.line.writes().empty());
            EXPECT_TRUE(f.line.reads().empty());
            continue;
        }
        EXPECT_EQ(failure, opctk::ItemFailure::None);
        ASSERT_EQ(f.line.writes().size(), 1u);
        EXPECT_EQ(dataOf(f.line.writes()[0]), c.sent);
        EXPECT_EQ(f.line.writes()[0].kind, WriteKind::SetValue);
        ASSERT_EQ(f.line.reads().size(), 1u);  // read back
        // The read request repeats the command byte with its channel digit, so the answer can be
        // matched to the channel that was written.
        EXPECT_EQ(f.line.reads()[0].data[0], c.sent[0]);
    }
}

TEST(QmaWrites, AllChannelSetValuesOutOfTheModulesRangeAreRefused)
{
    struct Case {
        std::uint8_t typeCode;
        const char* item;
        const char* nominalItem;
    };
    // The range for the all-channel items is taken from channel 0's nominal values here, once for
    // a voltage and once for a current item.
    for (const Case& c :
         {Case{4, "VSetAllChannels", "ch00.NominalV"}, Case{2, "ITripAllChannels", "ch00.NominalI"}}) {
        SCOPED_TRACE(c.item);
        QmaFixture f(type(c.typeCode));
        f.initialize();
        const float nominal = f.value(c.nominalItem).asR4();
        // Covers just below zero, one percent above nominal, a huge finite value, infinity and
        // NaN. NaN needs its own case because every ordered comparison with it is false, so a
        // check written as "below minimum or above maximum" would let it pass.
        for (float value : {-nominal / 100, 1.01f * nominal, 1e30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
            SCOPED_TRACE(value);
            EXPECT_EQ(NodeFixture::refusal(f.item(c.item), Variant::r4(value)),
                      opctk::ItemFailure::OutOfRange);
        }
        EXPECT_TRUE(f.line.writes().empty());
        // Half the nominal value goes through on the same module, which shows that the refusals
        // above came from the values and not from the module's state.
        EXPECT_EQ(NodeFixture::refusal(f.item(c.item), Variant::r4(nominal / 2)), opctk::ItemFailure::None);
        ASSERT_EQ(f.line.writes().size(), 1u);
    }
}

TEST(QmaWrites, SetValueThatIsNotANumberSendsNothing)
{
    QmaFixture f;
    f.initialize();
    // Goes through the ordinary client write path, for a channel item and an all-channel item,
    // where the tests above ask for the failure reason.
    f.write("ch03.VSet", Variant::r4(std::numeric_limits<float>::quiet_NaN()));
    f.write("VSetAllChannels", Variant::r4(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(f.line.writes().empty());
}

TEST(QmaWrites, NothingIsSentBeforeTheModuleIsInitialized)
{
    QmaFixture f;
    // The module is logged on and its nominal values are known, yet no general status byte (0xC0)
    // has arrived. That byte is what completes the initialization, so writes still have to be held
    // back.
    f.logOn();
    f.nominal();
    // Drops the requests that the log-on itself put on the line; otherwise the empty checks below
    // would count them.
    f.line.clear();
    // One item of each sort: set value, switch, clear, control byte, all-channel value and ramp.
    // The value 1 is converted to each item's own type, so a refusal cannot come from a type
    // mismatch.
    for (const char* item : {"ch03.VSet", "ch03.On", "ch03.doClear", "On", "setAdjust", "doClear",
                             "VSetAllChannels", "RampSpeed"})
        f.write(item, Variant::r4(1.0f).convertedTo(f.item(item)->datatype()));
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_TRUE(f.line.reads().empty());
}

TEST(QmaWrites, ChannelsSwitchedInQuickSuccessionKeepBothBits)
{
    QmaFixture f;
    f.initialize();
    f.write("ch01.On", Variant::boolean(true));
    f.write("ch02.On", Variant::boolean(true));
    // An older on-word answer between the writes changes no written word:
    // each is composed from the device's word read right before it.
    f.receive({0xCC, 0x00, 0x00});
    f.write("ch03.On", Variant::boolean(true));
    f.write("ch01.On", Variant::boolean(false));
    // Channel n is bit n of the word, so the writes build up 0x0002, then 0x0006, then 0x000E, and
    // switching channel 1 off leaves 0x000C. Composing from the stale zero answer would have given
    // 0x0008 for channel 3 and switched the other two off.
    EXPECT_EQ(sent(f.line.writes()), (std::vector<SentFrame>{{kId, {0xCC, 0x00, 0x02}},
                                                             {kId, {0xCC, 0x00, 0x06}},
                                                             {kId, {0xCC, 0x00, 0x0E}},
                                                             {kId, {0xCC, 0x00, 0x0C}}}));
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>(4, Bytes{0xCC})));
    // Four writes each await one read-back, and the answer received between them has used up one,
    // so three are left.
    EXPECT_EQ(f.module->shadows().onPending, 3);
    EXPECT_EQ(f.value("On").type(), opctk::VT_EMPTY);  // no answer taken yet

    // The reads made to compose a word are recorded apart from the queued read-backs, and there is
    // one for each write.
    EXPECT_EQ(dataOfAll(f.line.composedReads()), (std::vector<Bytes>(4, Bytes{0xCC})));
    f.receive({0xCC, 0x00, 0x00});
    f.receive({0xCC, 0x00, 0x00});
    // Answers that arrive while later ones are due may predate the last write, so they only lower
    // the count. Publishing one of them would briefly show channels in a state that has already
    // been replaced.
    EXPECT_EQ(f.value("On").type(), opctk::VT_EMPTY);  // read-backs still awaited
    f.receive({0xCC, 0x00, 0x0C});                     // the last read-back
    EXPECT_EQ(f.module->shadows().onPending, 0);
    EXPECT_EQ(f.value("On"), Variant::ui4(0x0C));
    EXPECT_EQ(f.value("ch02.On"), Variant::boolean(true));
    EXPECT_EQ(f.value("ch01.On"), Variant::boolean(false));
}

TEST(QmaWrites, EmergencyBitsOfChannelsTwelveToFifteen)
{
    QmaFixture f(type(4, 16));
    f.initialize();
    f.write("ch12.Emergency", Variant::boolean(true));
    f.write("ch15.Emergency", Variant::boolean(true));
    // Channel 12 is bit 12, giving 0x1000, and channel 15 adds 0x8000, giving 0x9000. Both fall in
    // the high byte, which is sent first.
    EXPECT_EQ(sent(f.line.writes()),
              (std::vector<SentFrame>{{kId, {0xD4, 0x10, 0x00}}, {kId, {0xD4, 0x90, 0x00}}}));
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>(2, Bytes{0xD4})));
    // The two words keep separate counts, so an emergency write does not delay taking over on-word
    // answers.
    EXPECT_EQ(f.module->shadows().emergencyPending, 2);
    EXPECT_EQ(f.module->shadows().onPending, 0);
}

TEST(QmaWrites, AnUnansweredOnReadHoldsThePendingCountUntilTheNextLogOn)
{
    QmaFixture f;
    f.initialize();
    f.write("ch01.On", Variant::boolean(true));  // its read-back is never answered
    f.line.clear();
    // A status byte normally prompts reads of both words. The on word is skipped while its
    // read-back is pending, and the second status byte finds the emergency read pending as well,
    // so one 0xD4 request is all that goes out.
    f.receive({0xC0, 0x27});
    f.receive({0xC0, 0x27});
    // No further on-word reads; one emergency-word read, awaited from then on.
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xD4}}));
    f.line.clear();
    // This answer brings the on count to zero, so the next status byte asks for the on word again.
    // The emergency read is still open and is not repeated.
    f.receive({0xCC, 0x00, 0x02});
    EXPECT_EQ(f.module->shadows().onPending, 0);
    f.receive({0xC0, 0x27});
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xCC}}));

    // Leaves both words with reads outstanding before the connection is lost. Answers to them will
    // not come after a new log-on, so the counts must start again from zero or the first fresh
    // answer would be ignored.
    f.write("ch02.Emergency", Variant::boolean(true));
    f.module->communicationLost();
    f.logOn();
    EXPECT_EQ(f.module->shadows().onPending, 0);
    EXPECT_EQ(f.module->shadows().emergencyPending, 0);
    f.receive({0xD4, 0x00, 0x00});  // taken at once after the new log-on
    EXPECT_EQ(f.value("ch02.Emergency"), Variant::boolean(false));
    EXPECT_EQ(f.quality("ch02.Emergency"), opctk::QUALITY_GOOD);
}

TEST(QmaWrites, AWordReadLeftUnansweredIsGivenUpAndTheWordIsAskedForAgain)
{
    // Time is moved by hand, so the test needs no real waiting. The clock and its scope are
    // declared before the fixture and therefore outlive it.
    vorntest::ManualClock clock;
    vorntest::ClockScope scope(clock);
    QmaFixture f;
    f.initialize();
    f.write("ch01.On", Variant::boolean(true));  // its read-back is never answered
    f.line.clear();
    f.receive({0xC0, 0x27});
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xD4}}));

    // Neither word read is answered within any time an answer takes: both
    // are asked for again, and the answers show.
    clock.advanceMs(2500.0);
    f.line.clear();
    f.receive({0xC0, 0x27});
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xCC}, {0xD4}}));
    // One answer for each word is enough to publish it, which shows that the abandoned reads no
    // longer count as pending.
    f.receive({0xCC, 0x00, 0x02});
    f.receive({0xD4, 0x00, 0x04});
    EXPECT_EQ(f.value("ch01.On"), Variant::boolean(true));
    EXPECT_EQ(f.value("ch02.Emergency"), Variant::boolean(true));
    EXPECT_EQ(f.quality("ch02.Emergency"), opctk::QUALITY_GOOD);
}

TEST(QmaWrites, ConcurrentChannelWritesLeaveEveryBitInTheLastWord)
{
    // Sixteen channels give each thread a bit of its own, so a full word proves that no write was
    // lost.
    QmaFixture f(type(4, 16));
    f.initialize();
    std::vector<std::thread> writers;
    for (int n = 0; n < 16; ++n)
        writers.emplace_back([&f, n] {
            const std::string ch = (n < 10 ? "ch0" : "ch") + std::to_string(n);
            f.write(ch + ".On", Variant::boolean(true));
        });
    // All writers have to finish before the line's records and the counts are looked at.
    for (auto& t : writers)
        t.join();
    const auto writes = f.line.writes();
    ASSERT_EQ(writes.size(), 16u);
    // The last word holds all sixteen bits only if reading the device's word, setting the bit and
    // queuing the frame happen as one step per write. Two threads composing from the same word
    // would drop one of the bits.
    EXPECT_EQ(dataOf(writes.back()), (Bytes{0xCC, 0xFF, 0xFF}));
    EXPECT_EQ(f.module->shadows().onPending, 16);
}

TEST(QmaWrites, ControlByteItems)
{
    struct Case {
        std::uint8_t typeCode;
        const char* item;
        bool value;
        Bytes sent;
    };
    // The items change single bits of the last status byte, here 0x27: setAdjust is bit 4 and
    // gives 0x37, and bit 6 gives 0x67. Bit 6 depends on the type code: it is the kill enable for
    // 4 but the hardware voltage limit item for 0, whose kill enable goes out as its own command
    // 0xEC.
    const Case cases[] = {
        {4, "setAdjust", true, {0xC0, 0x37}},           {4, "setAdjust", false, {0xC0, 0x27}},
        {4, "GeneralSafetyLoop", false, {0xC0, 0x27}},  // only setting has an effect
        {4, "setKillEnable", true, {0xC0, 0x67}},       {0, "GeneralHWVLimitLow", true, {0xC0, 0x67}},
        {0, "GeneralHWVLimitLow", false, {0xC0, 0x27}}, {0, "setKillEnable", true, {0xEC, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " type code " + std::to_string(c.typeCode));
        QmaFixture f(type(c.typeCode));
        f.initialize(0x27);
        f.write(c.item, Variant::boolean(c.value));
        ASSERT_EQ(f.line.writes().size(), 1u);
        EXPECT_EQ(dataOf(f.line.writes()[0]), c.sent);
        EXPECT_EQ(f.line.writes()[0].idWord, kId);
        // The kill enable of its own command is read back; the status byte is not.
        EXPECT_EQ(f.line.reads().size(), c.sent[0] == 0xEC ? 1u : 0u);
    }
    QmaFixture f;
    // Starts with bit 2 clear. The first write makes 0x27 of 0x23 and the second makes 0x37, with
    // no answer in between, so the second has to build on the byte just written and not on the one
    // last received.
    f.initialize(0x23);
    f.write("GeneralSafetyLoop", Variant::boolean(true));
    f.write("setAdjust", Variant::boolean(true));
    EXPECT_EQ(dataOf(f.line.writes()[1]), (Bytes{0xC0, 0x37}));
    EXPECT_EQ(f.module->controlByte.load(), 0x37);
}

TEST(QmaWrites, DoClearPerTypeCode)
{
    struct Case {
        std::uint8_t typeCode;
        std::vector<SentFrame> sent;
    };
    // A full mask addresses all channels in each event register.
    const Bytes all{0xFF, 0xFF};
    // The register commands come first and the control byte last. 0xC4, 0xC8 and 0xF8 go to all
    // four types; 0 and 2 add 0xE0 under kPage, 7 adds 0xD0 there, and 4 adds nothing.
    const Case cases[] = {
        {0,
         {{kId, Bytes{0xC4} + all},
          {kId, Bytes{0xC8} + all},
          {kPage, Bytes{0xE0} + all},
          {kId, Bytes{0xF8} + all},
          {kId, {0xC0, 0x67}}}},
        {2,
         {{kId, Bytes{0xC4} + all},
          {kId, Bytes{0xC8} + all},
          {kPage, Bytes{0xE0} + all},
          {kId, Bytes{0xF8} + all},
          {kId, {0xC0, 0x27}}}},
        {4,
         {{kId, Bytes{0xC4} + all}, {kId, Bytes{0xC8} + all}, {kId, Bytes{0xF8} + all}, {kId, {0xC0, 0x27}}}},
        {7,
         {{kId, Bytes{0xC4} + all},
          {kId, Bytes{0xC8} + all},
          {kPage, Bytes{0xD0} + all},
          {kId, Bytes{0xF8} + all},
          {kId, {0xC0, 0x27}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type code " + std::to_string(c.typeCode));
        QmaFixture f(type(c.typeCode));
        // Starting from 0x03 makes the added bits visible: 0x27 has bits 2 and 5 on top, and type
        // code 0 also gets bit 6, giving 0x67.
        f.initialize(0x03);
        f.write("doClear", Variant::boolean(true));
        EXPECT_EQ(sent(f.line.writes()), c.sent);
        EXPECT_TRUE(f.line.reads().empty());
        // The byte sent for clearing is not kept, so later control writes still start from the
        // module's own status and do not repeat the clear.
        EXPECT_EQ(f.module->controlByte.load(), 0x03);
    }
}

TEST(QmaWrites, ChannelDoClearCarriesTheChannelBit)
{
    QmaFixture f(type(0, 16));
    f.initialize();
    f.write("ch09.doClear", Variant::boolean(true));
    // Channel 9 is bit 9, or 0x0200, with the high byte first. Unlike the module's doClear, no
    // control byte follows, as that would act on the whole module.
    const Bytes bit{0x02, 0x00};
    EXPECT_EQ(sent(f.line.writes()), (std::vector<SentFrame>{{kId, Bytes{0xC4} + bit},
                                                             {kId, Bytes{0xC8} + bit},
                                                             {kPage, Bytes{0xE0} + bit},
                                                             {kId, Bytes{0xF8} + bit}}));
    EXPECT_TRUE(f.line.reads().empty());
}

TEST(QmaWrites, AllChannelValues)
{
    QmaFixture f(type(0, 2));
    f.initialize();
    EXPECT_EQ(f.write("VSetAllChannels", Variant::r4(4000.0f)), opctk::E_FAIL) << "above the nominal value";
    EXPECT_TRUE(f.line.writes().empty());
    f.write("VSetAllChannels", Variant::r4(3000.0f));
    // 3000 V is the nominal value and is sent as full scale, 50000 or 0xC350.
    EXPECT_EQ(sent(f.line.writes()), (std::vector<SentFrame>{{kId, {0xE4, 0xC3, 0x50}}}));
    EXPECT_FLOAT_EQ(f.r4("VSetAllChannels"), 3000.0f);  // the nominal value
    // One command sets all channels, but the read-back is made channel by channel, so two channels
    // give two requests.
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xA0}, {0xA1}}));

    f.line.clear();
    f.write("ITripAllChannels", Variant::r4(1500.0f));
    EXPECT_EQ(sent(f.line.writes()), (std::vector<SentFrame>{{kPage, {0xE4, 0x61, 0xA8}}}));
    // ISetAllChannels and ITripAllChannels share one command for this type code, so writing either
    // one updates both items. 1500 is half of the nominal 3000 and goes out as 25000, or 0x61A8.
    EXPECT_NEAR(f.r4("ISetAllChannels"), 1500.0f, 0.01f);
    EXPECT_NEAR(f.r4("ITripAllChannels"), 1500.0f, 0.01f);
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0x80}, {0x81}}));
    EXPECT_EQ(f.line.reads()[0].idWord, kId | 3);

    f.line.clear();
    EXPECT_EQ(f.write("ISetAllChannels", Variant::r4(-20.0f)), opctk::E_FAIL) << "below zero";
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_NEAR(f.r4("ITripAllChannels"), 1500.0f, 0.01f) << "the value before stays";
}

TEST(QmaWrites, AllChannelValuesWithoutFrameOrNominalAreRefusedAndSendNothing)
{
    using opctk::ItemFailure;
    struct Case {
        int typeCode;
        const char* item;
        float value;
        ItemFailure why;
    };
    // Classes without a command for the value: in range it is no device
    // write, out of range it is out of range; never a silent success.
    for (const Case& c : {Case{3, "VSetAllChannels", 100.0f, ItemFailure::NoDeviceWrite},
                          Case{3, "ISetAllChannels", 100.0f, ItemFailure::NoDeviceWrite},
                          Case{4, "ISetAllChannels", 1500.0f, ItemFailure::NoDeviceWrite},
                          Case{4, "ITripAllChannels", 1500.0f, ItemFailure::NoDeviceWrite},
                          Case{5, "ISetAllChannels", 1500.0f, ItemFailure::NoDeviceWrite},
                          Case{5, "ITripAllChannels", 1e27f, ItemFailure::OutOfRange},
                          Case{5, "ISetAllChannels", -0.005f, ItemFailure::OutOfRange},
                          Case{4, "ISetAllChannels", 3005.0f, ItemFailure::OutOfRange},
                          Case{8, "ITripAllChannels", 1.0f, ItemFailure::NoDeviceWrite}}) {
        SCOPED_TRACE(std::to_string(c.typeCode) + " " + c.item + " = " + std::to_string(c.value));
        QmaFixture f(type(c.typeCode));
        f.initialize();
        // The range is judged before the missing command: 3005 is above the nominal 3000 and
        // reports OutOfRange although type code 4 has no frame for that item.
        EXPECT_EQ(f.refusal(f.item(c.item), Variant::r4(c.value)), c.why);
        EXPECT_TRUE(f.line.writes().empty());
        EXPECT_TRUE(f.line.reads().empty());
        EXPECT_FLOAT_EQ(f.r4(c.item), 0.0f) << "the item keeps the value the module has";
    }
    {
        // A value is scaled by the nominal value, so with none known, or a nominal of zero, there
        // is nothing valid to send even though the module is initialized.
        QmaFixture f(type(0));
        f.logOn();
        f.receive({0xC0, 0x27});  // initialized, module nominal values not yet known
        f.line.clear();
        f.write("VSetAllChannels", Variant::r4(100.0f));
        f.write("ISetAllChannels", Variant::r4(100.0f));
        EXPECT_TRUE(f.line.writes().empty());
        // Voltage and current are judged separately: the zero voltage blocks only VSetAllChannels,
        // while the current pair 3 and 0xFD gives a nominal of 3000 and lets 1500 through as half
        // scale.
        f.receive({0xF4, 0, 0, 3, 0xFD});  // no nominal voltage
        f.write("VSetAllChannels", Variant::r4(100.0f));
        EXPECT_TRUE(f.line.writes().empty());
        f.write("ISetAllChannels", Variant::r4(1500.0f));
        EXPECT_EQ(sent(f.line.writes()), (std::vector<SentFrame>{{kPage, {0xE4, 0x61, 0xA8}}}));
    }
}

TEST(QmaWrites, RampSpeedAndErrThreshold)
{
    QmaFixture f(type(7));
    f.initialize();
    f.write("RampSpeed", Variant::r4(1.0f));
    f.write("RampSpeed", Variant::r4(100.0f));  // the full scale
    // The written value is kept in device counts, 100000 for each percent, so 1 percent is sent as
    // 0x0186A0 and 100 percent as 10000000, or 0x989680.
    EXPECT_FLOAT_EQ(f.item("RampSpeed")->writtenValue.asR4(), 10000000.0f);
    // Outside what the module takes: refused, never clamped.
    for (const auto& [item, value] : std::vector<std::pair<const char*, float>>{
             {"RampSpeed", 150.0f},
             {"RampSpeed", 1000000.0f},
             {"RampSpeed", -5.0f},
             {"RampSpeed", std::numeric_limits<float>::infinity()},
             {"ErrThreshold", -3.0f},
             {"ErrThreshold", 100.5f},
             {"ErrThreshold", std::numeric_limits<float>::quiet_NaN()}}) {
        SCOPED_TRACE(std::string(item) + " = " + std::to_string(value));
        // The refused values must leave no frames; the complete list compared below would show any
        // that slipped through.
        EXPECT_EQ(f.refusal(f.item(item), Variant::r4(value)), opctk::ItemFailure::OutOfRange);
    }
    f.write("ErrThreshold", Variant::r4(0.0f));
    EXPECT_EQ(sent(f.line.writes()), (std::vector<SentFrame>{{kId, {0xD0, 0x01, 0x86, 0xA0}},
                                                             {kId, {0xD0, 0x98, 0x96, 0x80}},
                                                             {kPage, {0xD8, 0x00, 0x00, 0x00}}}));
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xD0}, {0xD0}, {0xD8}}));
}

TEST(QmaWrites, OtherItemsWithFrames)
{
    QmaFixture f(type(5));
    f.initialize();
    f.write("On", Variant::ui4(0x0003));
    f.write("StatITrip", Variant::ui4(0x0001));
    f.write("Polarity", Variant::ui1(1));
    f.write("HardwareVLimit", Variant::r4(50.0f));  // a server item for type code 5
    f.write("EventMask", Variant::ui2(7));
    f.write("ch03.EventStatus", Variant::ui2(7));
    // Six writes give three frames. HardwareVLimit, EventMask and the channel's EventStatus have
    // no command for type code 5 and leave nothing on the line.
    EXPECT_EQ(sent(f.line.writes()),
              (std::vector<SentFrame>{
                  {kId, {0xCC, 0x00, 0x03}}, {kId, {0xF8, 0x00, 0x01}}, {kPage, {0xCC, 0x01}}}));
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xCC}, {0xF8}, {0xCC}}));
}

}  // namespace

TEST(QmaWrites, SwitchingOffAndCuttingOffAreEnergyOffWrites)
{
    struct Case {
        const char* item;
        Variant value;
        WriteKind kind;
    };
    // What counts as energy off depends on the item and on the value: clearing an on bit or the
    // whole on word does, and so does setting an emergency bit. The opposite value of the same
    // item is an ordinary write.
    const Case cases[] = {
        {"ch03.On", Variant::boolean(true), WriteKind::Ordinary},
        {"ch03.On", Variant::boolean(false), WriteKind::EnergyOff},
        {"ch03.Emergency", Variant::boolean(true), WriteKind::EnergyOff},
        {"ch03.Emergency", Variant::boolean(false), WriteKind::Ordinary},
        {"On", Variant::ui4(0), WriteKind::EnergyOff},
        {"On", Variant::ui4(0x0F), WriteKind::Ordinary},
        {"Emcy", Variant::ui4(0x01), WriteKind::EnergyOff},
        {"Emcy", Variant::ui4(0), WriteKind::Ordinary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.value.toText());
        QmaFixture f;
        f.initialize();
        f.line.writeQueueFull = true;  // energy-off writes are taken all the same
        const long result = f.write(c.item, c.value);
        // An ordinary write has to be refused while the queue is full, and the client must be told
        // so by the failure result.
        if (c.kind != WriteKind::EnergyOff) {
            EXPECT_EQ(result, opctk::E_FAIL);
            EXPECT_TRUE(f.line.writes().empty());
            continue;
        }
        EXPECT_EQ(result, opctk::S_OK);
        ASSERT_EQ(f.line.writes().size(), 1u);
        // The kind has to travel with the frame, because it is what gets the write into a full
        // queue.
        EXPECT_EQ(f.line.writes()[0].kind, WriteKind::EnergyOff);
    }
}
