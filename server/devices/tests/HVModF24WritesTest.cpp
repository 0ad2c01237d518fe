// Client writes of module and channel items: the frames they queue, the
// shadows of the control and status words, and the all-channel writes that
// are held until their frame has left the line.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "TestClocks.h"
#include "DeviceTestSupport.h"
#include "platform/Clock.h"

namespace {

using opctk::Variant;

// Bit 0 of the id word marks a request for data: values are set under kId and read back under kRd.
// A frame that only asks carries kRd even when it is queued among the writes, as the one for
// GroupNumber is.
constexpr std::uint16_t kId = ModuleFixture::kIdWord;
constexpr std::uint16_t kRd = kId | 1;

// Holds just the two parts of a frame that are compared in bulk. The write kind and the number of
// expected answers are checked separately in the tests that depend on them.
struct Sent {
    std::uint16_t idWord;
    Bytes data;
};

// Compares position by position, so the order in which the frames were queued is part of the
// expectation. The index is streamed into each failure to show which frame differs.
void expectQueued(const std::vector<CanFrame>& frames, const std::vector<Sent>& expected)
{
    // This check has to be fatal because the loop uses the positions of one vector to index the
    // other. It ends only this helper, so the calling test continues with its next statement.
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].idWord, expected[i].idWord) << i;
        EXPECT_EQ(dataOf(frames[i]), expected[i].data) << i;
    }
}

using vorntest::ClockScope;
using vorntest::FrozenClock;

// Covers a module register, a single channel and an all-channel write while the module is logged
// on but not yet initialized. None of them may queue a write or its read-back.
TEST(HVModF24Writes, NothingIsSentBeforeInitialization)
{
    ModuleFixture f;
    f.logOn();
    // Logging on queues frames of its own, which would hide whether the writes below queued any.
    f.line.clear();
    f.write("EventStatus", Variant::ui2(0x1234));
    f.write("ch03.VSet", Variant::r4(100.0f));
    f.write("VSetAllChannels", Variant::r4(100.0f));
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_TRUE(f.line.reads().empty());
    EXPECT_EQ(f.item("ch03.VSet")->writtenValue, Variant::r4(100.0f))
        << "the written value stays in the item";
    // A hold raised for a frame that is never queued would have nobody to lower it, so the dropped
    // all-channel write must leave the count at zero.
    EXPECT_EQ(f.module->writeHold.count(), 0);
}

// Set values are multiplied by the power of ten the module was configured with: 2.5 with exponent
// 3 goes out as 2500, and 250 with exponent -6 as 0.00025. The event mask is a bit word and goes
// out unscaled. Each write is followed by a request for the same key and channel.
TEST(HVModF24Writes, ChannelValuesAreScaledAndReadBack)
{
    ModuleFixture f({.voltageExponent = 3, .currentExponent = -6});
    f.initialize();
    f.nominals();
    f.write("ch03.VSet", Variant::r4(2.5f));
    f.write("ch03.ITrip", Variant::r4(250.0f));
    f.write("ch03.EventMask", Variant::ui2(0x1234));
    expectQueued(f.line.writes(), {{kId, Bytes{0x41, 0x00, 0x03} + floatBytes(2500.0f)},
                                   {kId, Bytes{0x41, 0x01, 0x03} + floatBytes(250.0f * 1e-6f)},
                                   {kId, {0x40, 0x03, 0x03, 0x12, 0x34}}});
    expectQueued(f.line.reads(),
                 {{kRd, {0x41, 0x00, 0x03}}, {kRd, {0x41, 0x01, 0x03}}, {kRd, {0x40, 0x03, 0x03}}});
}

// On is bit 3 (0x0008) and emergency bit 5 (0x0020) of the channel control word. The emergency
// write sends 0x0028, so it keeps the on bit set by the first write.
TEST(HVModF24Writes, ChannelOnEmergencyAndClear)
{
    ModuleFixture f({.channels = 24});
    f.initialize();
    f.nominals();
    f.write("ch03.On", Variant::boolean(true));
    // The value written to doClear does not matter: false also sends 0xFFFF to the event status,
    // which addresses all its bits at once.
    f.write("ch03.doClear", Variant::boolean(false));
    f.write("ch03.Emergency", Variant::boolean(true));
    expectQueued(f.line.writes(), {{kId, {0x40, 0x01, 0x03, 0x00, 0x08}},
                                   {kId, {0x40, 0x02, 0x03, 0xFF, 0xFF}},
                                   {kId, {0x40, 0x01, 0x03, 0x00, 0x28}}});
    // Three writes lead to two requests, since doClear asks for nothing back. The request 0x22
    // 0x00 is the one the module's On item also uses with 24 channels, so it covers more than the
    // channel written.
    expectQueued(f.line.reads(), {{kRd, {0x22, 0x00}}, {kRd, {0x22, 0x01}}});
}

// Two cases in which the last word the server received differs from the word in the device.
// Composing from the server's copy would switch a channel on again in the first case and lose its
// on bit in the second.
TEST(HVModF24Writes, ClearingAnEmergencyKeepsAChannelOffThatWentOff)
{
    // The control word is composed from the device's word, read right before
    // the write, never from what the server saw last.
    constexpr std::uint32_t kControlOfChannel2 = 0x4001u << 8 | 2;
    ModuleFixture f;
    f.initialize();
    f.nominals();
    f.receive({0x60, 0x01, 0x02, 0x00, 0x08});         // an older answer: on
    f.line.setDeviceWord(kControlOfChannel2, 0x0020);  // the device cut it off: emergency, off
    f.write("ch02.Emergency", Variant::boolean(false));
    // Clearing bit 5 of the device's 0x0020 gives 0x0000. Working from the older 0x0008 would have
    // sent 0x0008 and so turned the channel on.
    expectQueued(f.line.writes(), {{kId, {0x40, 0x01, 0x02, 0x00, 0x00}}});
    // The read that precedes a composed write is recorded in a list of its own, apart from the
    // ordinary read-backs.
    expectQueued(f.line.composedReads(), {{kRd, {0x40, 0x01, 0x02}}});

    f.line.clear();
    f.line.setDeviceWord(kControlOfChannel2, 0x0008);  // switched on again elsewhere
    f.write("ch02.Emergency", Variant::boolean(true));
    // The last word sent was 0x0000, so the on bit in 0x0028 can only come from the word read
    // afresh: 0x0008 with 0x0020 added.
    expectQueued(f.line.writes(), {{kId, {0x40, 0x01, 0x02, 0x00, 0x28}}});
}

// Follows the control word through five writes: adjust is 0x1000, clear 0x0040 and kill enable
// 0x4000. Each write changes its own bit and keeps the others, except that the clear bit lasts for
// one frame: 0x1040 is followed by 0x5000, not 0x5040.
TEST(HVModF24Writes, ModuleControlBits)
{
    ModuleFixture f;
    // Starting from a control word of zero means that every bit in the expected frames comes from
    // the writes below.
    f.initialize(0x0000);
    f.nominals();
    f.write("setAdjust", Variant::boolean(true));
    f.write("doClear", Variant::boolean(true));
    f.write("setKillEnable", Variant::boolean(true));
    // Writing false to doClear still sends a frame, but with the clear bit unset, so it repeats
    // the 0x5000 of the write before.
    f.write("doClear", Variant::boolean(false));
    f.write("setAdjust", Variant::boolean(false));
    expectQueued(f.line.writes(), {{kId, {0x10, 0x01, 0x10, 0x00}},
                                   {kId, {0x10, 0x01, 0x10, 0x40}},
                                   {kId, {0x10, 0x01, 0x50, 0x00}},
                                   {kId, {0x10, 0x01, 0x50, 0x00}},
                                   {kId, {0x10, 0x01, 0x40, 0x00}}});
    // Three requests for five writes: the two doClear writes are not read back.
    expectQueued(f.line.reads(), {{kRd, {0x10, 0x01}}, {kRd, {0x10, 0x01}}, {kRd, {0x10, 0x01}}});
    EXPECT_EQ(f.module->moduleControl.load(), 0x4000) << "the clear bit is never kept";
    // The channel has its own copy of the module control word. The later adjust write brings the
    // module's word to 0x4000 but leaves this copy at 0x5000, so the two must not be taken as
    // interchangeable.
    EXPECT_EQ(f.module->channel(0)->moduleControl.load(), 0x5000) << "as set by the kill-enable write";
}

// The safety loop is 0x0400 and the low hardware limit 0x0020 in the status word. Starting from a
// received 0x0100, the third frame is 0x0520: it still carries the loop bit of the second write
// although no answer arrived in between.
TEST(HVModF24Writes, ModuleStatusBits)
{
    ModuleFixture f;
    f.initialize();
    f.nominals();
    f.receive({0x10, 0x00, 0x01, 0x00});
    // The received status may queue requests of its own, and the count of reads at the end is
    // meant for the three writes alone.
    f.line.clear();
    f.write("GeneralSafetyLoop", Variant::boolean(false));
    f.write("GeneralSafetyLoop", Variant::boolean(true));
    f.write("GeneralHWVLimitLow", Variant::boolean(true));
    expectQueued(
        f.line.writes(),
        {{kId, {0x10, 0x00, 0x01, 0x00}}, {kId, {0x10, 0x00, 0x05, 0x00}}, {kId, {0x10, 0x00, 0x05, 0x20}}});
    EXPECT_EQ(f.line.reads().size(), 3u);
}

// A table of single writes in which the same item may use a different key, width or id word, or
// send nothing, depending on the type code and the number of channels. On shows the width: two
// data bytes under 0xCC with 8 channels, four under 0x22 0x00 with 24.
TEST(HVModF24Writes, PlainModuleItems)
{
    struct Case {
        const char* id;
        Variant value;
        std::uint8_t typeCode;
        std::uint8_t channels;
        std::vector<Sent> writes;
        std::vector<Sent> reads;
    };
    // Empty lists mean that this type code does not support the item, so neither a write nor a
    // read-back may appear. Entries with kId | 2 use the second id word of the module, whose
    // requests are then kId | 3. SoftwareID is special in that its write carries the key without
    // any data.
    const Case cases[] = {
        {"EventStatus",
         Variant::ui2(0x0102),
         24,
         8,
         {{kId, {0x10, 0x02, 0x01, 0x02}}},
         {{kRd, {0x10, 0x02}}}},
        {"On", Variant::ui4(0x0003), 24, 8, {{kId, {0xCC, 0x00, 0x03}}}, {{kRd, {0xCC}}}},
        {"On",
         Variant::ui4(0x00800001),
         24,
         24,
         {{kId, {0x22, 0x00, 0x00, 0x80, 0x00, 0x01}}},
         {{kRd, {0x22, 0x00}}}},
        {"EventChannelMask",
         Variant::ui4(0x00010002),
         24,
         24,
         {{kId, {0x10, 0x85, 0x00, 0x01, 0x00, 0x02}}},
         {{kRd, {0x10, 0x85}}}},
        {"RampSpeed",
         Variant::r4(12.5f),
         24,
         8,
         {{kId, Bytes{0x11, 0x00} + floatBytes(12.5f)}},
         {{kRd, {0x11, 0x00}}}},
        {"ConfigRelFErr", Variant::ui1(7), 21, 8, {{kId | 2, {0xD4, 0x07}}}, {{kId | 3, {0xD4}}}},
        {"ConfigRelFErr", Variant::ui1(7), 24, 8, {}, {}},
        {"StatRegulationError",
         Variant::ui4(0x0001),
         24,
         24,
         {{kId | 2, {0xE0, 0x00, 0x01}}},
         {{kId | 3, {0xE0}}}},
        {"SoftwareID", Variant::bstr("1.23"), 24, 8, {{kId, {0xE0}}}, {{kRd, {0xE0}}}},
        {"setHVOK", Variant::bstr("HV_OK"), 24, 8, {}, {}},
        {"setHVOK",
         Variant::bstr("HV_OK"),
         40,
         8,
         {{kId, {0x12, 0x40, 'c', 'g', 'H', 'V', 'O', 'K'}}},
         {{kRd, {0x12, 0x40}}}},
        {"setHVOK",
         Variant::bstr("HV_NOT_OK"),
         41,
         8,
         {{kId, {0x12, 0x40, 'n', 'o', 'H', 'V', 'O', 'K'}}},
         {{kRd, {0x12, 0x40}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " type " + std::to_string(c.typeCode));
        // A new module for each row, because the type code and channel count are fixed at
        // construction and frames of one row must not show up in the next.
        ModuleFixture f({.typeCode = c.typeCode, .channels = c.channels});
        f.initialize();
        f.nominals();
        f.write(c.id, c.value);
        expectQueued(f.line.writes(), c.writes);
        expectQueued(f.line.reads(), c.reads);
    }
}

// Two steps that depend on each other: the number is remembered by the first write and placed in
// the key of the second, where it appears as 0x00 0x05.
TEST(HVModF24Writes, GroupNumberSelectsTheGroupVariable)
{
    ModuleFixture f;
    f.initialize();
    f.nominals();
    f.write("GroupNumber", Variant::ui1(5));
    // Selecting a group sets nothing in the device. The frame is the request for that group's
    // variable, so a separate read-back would ask twice.
    expectQueued(f.line.writes(), {{kRd, {0x20, 0x00, 0x05, 0x00}}});
    EXPECT_TRUE(f.line.reads().empty());

    f.line.clear();
    f.write("GroupVariable", Variant::ui4(0x01020304));
    expectQueued(f.line.writes(), {{kId, {0x20, 0x00, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04}}});
    expectQueued(f.line.reads(), {{kRd, {0x20, 0x00, 0x05, 0x00}}});
}

// Option names are picked out of free text and turned into a bit mask, here two bits in
// 0x01200000. The item then shows the recognized names in its own order and separated by commas,
// not the text that was written.
TEST(HVModF24Writes, OptionSingleSpecAsksForTheOptions)
{
    ModuleFixture f;
    f.initialize();
    f.nominals();
    f.write("OptionSingleSpec", Variant::bstr("VLIM and FRMP"));
    expectQueued(f.line.writes(), {{kRd, {0x12, 0x90, 0x01, 0x20, 0x00, 0x00}}});
    EXPECT_TRUE(f.line.reads().empty());
    EXPECT_EQ(f.value("OptionSingleSpec"), Variant::bstr("FRMP, VLIM"));
    EXPECT_EQ(f.quality("OptionSingleSpec"), opctk::QUALITY_GOOD);
    // The request stored in OptionSpec is replaced as well, so that reading that item asks for the
    // same options.
    EXPECT_EQ(dataOf(*f.item("OptionSpec")->readFrame), (Bytes{0x12, 0x90, 0x01, 0x20, 0x00, 0x00}));
}

// A client read reaches the line only if the module is initialized and polling is off. The three
// parts fail one condition at a time before both hold.
TEST(HVModF24Writes, ClientReadsAskTheDeviceOnlyWhilePollingIsOff)
{
    ModuleFixture f;
    f.logOn();
    f.line.clear();
    auto read = [&](const char* id) {
        vornRequest request(opctk::TRANSACTION_READ, 0, f.item(id), 0, 0);
        f.item(id)->read(&request);
    };
    f.module->setPolling(false);
    read("Status");
    EXPECT_TRUE(f.line.reads().empty()) << "not initialized";

    // This control word answer completes the initialization. The line is cleared afterwards so
    // that only client reads are counted.
    f.receive({0x10, 0x01, 0x00, 0x00});
    f.line.clear();
    f.module->setPolling(true);
    read("Status");
    EXPECT_TRUE(f.line.reads().empty()) << "polling brings the value";

    f.module->setPolling(false);
    read("Status");
    read("ch01.VSet");
    // Only Status is asked for. The channel read queues nothing here, where the channel has been
    // given no nominal values.
    expectQueued(f.line.reads(), {{kRd, {0x10, 0x00}}});
}

// An all-channel write raises the hold, queues its frame and returns when the frame has been sent
// or a time bound has passed. The manual clock lets both outcomes be measured without really
// waiting for them.
TEST(HVModF24Writes, AllChannelWritesStoreTheValueAndHoldUntilSent)
{
    vorntest::ManualClock clock;
    ClockScope scope(clock);
    ModuleFixture f({.voltageExponent = 3, .currentExponent = -6});
    f.initialize();
    f.nominals();
    // The line's send thread lowers the hold as it sends the write.
    f.line.onWrite = [&](const CanFrame&) { f.module->writeHold.lowerAfterSend(); };

    double start = clock.monotonicMs();
    f.write("VSetAllChannels", Variant::r4(2.5f));
    // Even with the frame sent at once, the write takes at least 5 ms. The upper limit shows that
    // it did not run on to the bound of about 200 ms tested further down.
    EXPECT_GE(clock.monotonicMs() - start, 5.0);
    EXPECT_LT(clock.monotonicMs() - start, 20.0) << "released once the frame was sent";
    EXPECT_EQ(f.module->writeHold.count(), 0);
    expectQueued(f.line.writes(), {{kId, Bytes{0x21, 0x00} + floatBytes(2500.0f)}});
    // One request covers all eight channels through the mask 0xFF, so the line has to expect eight
    // answers to it instead of one.
    expectQueued(f.line.reads(), {{kRd, {0x61, 0x00, 0x00, 0xFF, 0x00}}});
    EXPECT_EQ(f.line.reads()[0].expectedAnswers, 8);
    EXPECT_FLOAT_EQ(f.value("VSetAllChannels").asR4(), 2.5f);
    EXPECT_EQ(f.quality("VSetAllChannels"), opctk::QUALITY_GOOD);

    f.line.clear();
    f.write("ITripAllChannels", Variant::r4(250.0f));
    expectQueued(f.line.writes(), {{kId, Bytes{0x21, 0x01} + floatBytes(250.0f * 1e-6f)}});
    expectQueued(f.line.reads(), {{kRd, {0x61, 0x01, 0x00, 0xFF, 0x00}}});
    // Set current and trip current share one all-channel command, so a write to either item
    // updates both. The comparison allows a small error because the value has been scaled by a
    // power of ten.
    EXPECT_NEAR(f.value("ITripAllChannels").asR4(), 250.0f, 1e-3);
    EXPECT_NEAR(f.value("ISetAllChannels").asR4(), 250.0f, 1e-3);

    // A frame the line does not send in time: the write returns after the bound.
    f.line.onWrite = nullptr;
    f.line.clear();
    start = clock.monotonicMs();
    f.write("ISetAllChannels", Variant::r4(100.0f));
    EXPECT_GE(clock.monotonicMs() - start, 205.0);
    EXPECT_LT(clock.monotonicMs() - start, 220.0);
    // The hold is also lowered when the bound is reached. If it stayed up, one frame that was
    // never sent would leave the count raised for good.
    EXPECT_EQ(f.module->writeHold.count(), 0);
    EXPECT_EQ(f.line.writes().size(), 1u) << "the frame stays queued";
    EXPECT_NEAR(f.value("ITripAllChannels").asR4(), 100.0f, 1e-3);
}

// Shows the hold between two real threads. The write blocks its caller, so it runs in a thread of
// its own while the test plays the part of the send thread.
TEST(HVModF24Writes, AllChannelWriteCompletesOnlyAfterTheSendThreadSentIt)
{
    FrozenClock clock;
    ClockScope scope(clock);
    ModuleFixture f;
    f.initialize();
    f.nominals();

    std::atomic<bool> done{false};
    std::thread client([&] {
        f.write("ITripAllChannels", Variant::r4(1.0f));
        done.store(true);
    });
    ASSERT_TRUE(f.line.waitForWrites(1, std::chrono::seconds(10)));
    // Gives the write time to return too early. Without the pause, done could be false merely
    // because the client thread had not got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()) << "the write is held while its frame waits";
    // The count is two while the frame waits, yet a single lowerAfterSend lets the write return
    // and leaves it at zero.
    EXPECT_EQ(f.module->writeHold.count(), 2);

    f.module->writeHold.lowerAfterSend();  // the send thread has sent it
    // Joining before the checks makes the final state certain, and it keeps the thread from
    // outliving the locals it captured by reference.
    client.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(f.module->writeHold.count(), 0);
}

}  // namespace

// The limits are the nominal values, compared after scaling and including the limit itself: 4.0 kV
// is taken and 4.01 kV refused. Type code 28 also accepts voltages down to minus the nominal
// value, but its currents stay at zero or above. The all-channel items follow the same rules.
TEST(HVModF24Writes, SetValuesOutsideTheChannelsRangeAreRefusedWithNothingSent)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint8_t typeCode;
        const char* item;
        float value;  // kV for voltages, µA for currents; nominal 4 kV and 3000 µA
        bool taken;
    };
    // NaN compares false with everything, so a check that only looks for values above or below the
    // limits would let it pass. It therefore needs its own row next to the infinities.
    const Case cases[] = {
        {24, "ch03.VSet", 2.5f, true},
        {24, "ch03.VSet", 4.0f, true},
        {24, "ch03.VSet", 0.0f, true},
        {24, "ch03.VSet", 4.01f, false},
        {24, "ch03.VSet", -5.0f, false},
        {24, "ch03.VSet", 1e30f, false},
        {24, "ch03.VSet", 3e38f, false},  // infinite once scaled to V
        {24, "ch03.VSet", kInf, false},
        {24, "ch03.VSet", std::numeric_limits<float>::quiet_NaN(), false},
        {24, "ch03.ISet", 3000.0f, true},
        {24, "ch03.ITrip", 3001.0f, false},
        {24, "ch03.ISet", -1.0f, false},
        {28, "ch03.VSet", -4.0f, true},  // output that can be negative
        {28, "ch03.VSet", -4.1f, false},
        {28, "ch03.ISet", -1.0f, false},
        {24, "VSetAllChannels", 2.0f, true},
        {24, "VSetAllChannels", 4.5f, false},
        {24, "VSetAllChannels", -kInf, false},
        {28, "VSetAllChannels", -2.0f, true},
        {24, "ISetAllChannels", -1.0f, false},
        {24, "ITripAllChannels", 1e9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " = " + std::to_string(c.value) + ", type code " +
                     std::to_string(c.typeCode));
        ModuleFixture f({.typeCode = c.typeCode, .voltageExponent = 3, .currentExponent = -6});
        f.initialize();
        f.nominals(4000.0f, 0.003f);
        // Lowers the hold as soon as a frame is queued, so that accepted all-channel writes return
        // at once instead of waiting for the bound.
        f.line.onWrite = [&](const CanFrame&) { f.module->writeHold.lowerAfterSend(); };
        const opctk::ItemFailure failure = NodeFixture::refusal(f.item(c.item), Variant::r4(c.value));
        if (!c.taken) {
            EXPECT_EQ(failure, opctk::ItemFailure::OutOfRange);
            EXPECT_TRUE(f.line.writes().empty());
            EXPECT_TRUE(f.line.reads().empty());
            continue;
        }
        EXPECT_EQ(failure, opctk::ItemFailure::None);
        ASSERT_EQ(f.line.writes().size(), 1u);
        EXPECT_EQ(f.line.writes()[0].kind, WriteKind::SetValue);
    }
}

// These items are percentages, so their limits are 0 and 100 whatever the channel's nominal values
// are. Both ends are accepted, and a refused value must queue no frame.
TEST(HVModF24Writes, RampSpeedsAndThresholdsOutsideZeroToFullScaleAreRefused)
{
    struct Case {
        const char* item;
        float value;  // percent of the nominal value
        bool taken;
    };
    const Case cases[] = {
        {"RampSpeed", 0.0f, true},
        {"RampSpeed", 100.0f, true},
        {"IRampSpeed", 12.5f, true},
        {"ErrThreshold", 5.0f, true},
        {"RampSpeed", 1000000.0f, false},
        {"RampSpeed", -5.0f, false},
        {"RampSpeed", 100.5f, false},
        {"IRampSpeed", -0.5f, false},
        {"IRampSpeed", std::numeric_limits<float>::infinity(), false},
        {"ErrThreshold", 101.0f, false},
        {"ErrThreshold", std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " = " + std::to_string(c.value));
        ModuleFixture f;
        f.initialize();
        f.nominals();
        const opctk::ItemFailure failure = NodeFixture::refusal(f.item(c.item), Variant::r4(c.value));
        EXPECT_EQ(failure, c.taken ? opctk::ItemFailure::None : opctk::ItemFailure::OutOfRange);
        EXPECT_EQ(f.line.writes().size(), c.taken ? 1u : 0u);
    }
}

// The kind follows the effect of the value, not the item: On with false or 0 removes energy, while
// for Emergency and Emcy it is the set bit that does. A module On mask with some bits set, such as
// 0x0F, counts as Ordinary.
TEST(HVModF24Writes, SwitchingOffAndCuttingOffAreEnergyOffWrites)
{
    ModuleFixture f;
    f.initialize();
    f.nominals();
    struct Case {
        const char* item;
        opctk::Variant value;
        WriteKind kind;
    };
    const Case cases[] = {
        {"ch03.On", Variant::boolean(true), WriteKind::Ordinary},
        {"ch03.On", Variant::boolean(false), WriteKind::EnergyOff},
        {"ch03.Emergency", Variant::boolean(true), WriteKind::EnergyOff},
        {"ch03.Emergency", Variant::boolean(false), WriteKind::Ordinary},
        {"On", Variant::ui4(0), WriteKind::EnergyOff},
        {"On", Variant::ui4(0x0F), WriteKind::Ordinary},
        {"Emcy", Variant::ui4(0x01), WriteKind::EnergyOff},
        {"Emcy", Variant::ui4(0), WriteKind::Ordinary},
        {"ch03.VSet", Variant::r4(1.0f), WriteKind::SetValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // All rows share one module, so the frame of the row before has to go before the single
        // frame of this one is counted.
        f.line.clear();
        EXPECT_EQ(f.write(c.item, c.value), 0);
        ASSERT_EQ(f.line.writes().size(), 1u);
        EXPECT_EQ(f.line.writes()[0].kind, c.kind);
    }
}
