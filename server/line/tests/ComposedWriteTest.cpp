// Writes composed from the device's own word: the line reads the word at the
// front of the write queue and sends the write once the answer is in, with
// nothing else of the device in between; without an answer nothing is written.
#include <memory>

#include "LineFixture.h"

namespace {

// Both id words have bit 0 clear; the read frames set it, so 0x0228 is answered for under 0x0229.
constexpr std::uint16_t kModule = 0x0228;
constexpr std::uint16_t kOther = 0x0230;
// The bytes 0x40, 0x01, 0x03 that start both frames, joined into one number. An offered word is
// taken only under this tag.
constexpr std::uint32_t kTag = 0x400103;      // channel 3's control word
constexpr std::uint32_t kEmergency = 0x0020;  // the bit a write changes

// The value bytes start as zero, since the real value is known only after the read. Offset 4 fits
// them when the length byte counts as position 0, as in the buffer Write2Can gets: they are
// data[3] and data[4]. The high byte goes first, so 0x0028 is sent as 0x00, 0x28.
CanFrame controlWrite(std::uint16_t idWord, WriteKind kind)
{
    CanFrame frame = makeFrame(idWord, {0x40, 0x01, 0x03, 0x00, 0x00});
    frame.valueOffset = 4;
    frame.valueSize = 2;
    frame.kind = kind;
    return frame;
}

CanFrame controlRead(std::uint16_t idWord)
{
    // The read names the same word as the write but carries no value bytes.
    CanFrame frame = makeFrame(static_cast<std::uint16_t>(idWord | 1), {0x40, 0x01, 0x03});
    frame.expectedAnswers = 1;
    return frame;
}

class ComposedWriteTest : public CanLineTest {
protected:
    // Two devices are needed to tell what is held back for the module from what is held back on
    // the whole line.
    void SetUp() override
    {
        openLine();
        module = addDevice(kModule);
        other = addDevice(kOther, "other");
        buildAndPoll();
        // buildAndPoll switches polling on, so this has to come after it; otherwise poll reads
        // could mix with the frames the tests count.
        line->setPolling(false);  // only the queues send
        fakeBus().reset();
    }

    // Queues a write that changes only the kEmergency bit, to 1 or 0 as the flag says. The object
    // is handed back so that the test can ask for its outcome later.
    std::shared_ptr<ComposedWrite> composed(bool emergency, WriteKind kind = WriteKind::Ordinary)
    {
        auto write = std::make_shared<ComposedWrite>(controlWrite(kModule, kind), controlRead(kModule),
                                                     kEmergency, emergency ? kEmergency : 0u, kTag);
        EXPECT_TRUE(line->queueComposedWrite(write));
        return write;
    }

    // The device's answer of the word, as its answer handler hands it over.
    void answer(TestDevice* device, std::uint32_t word)
    {
        // The word has to be offered before the answer is reported as arrived. The check also
        // fails the test when no write is waiting for this word.
        EXPECT_TRUE(device->lineState.offerWord(kTag, word));
        device->lineState.answerArrived();
    }

    // A step may send nothing. Tests ask for more steps than there are frames to show that nothing
    // is sent early or in excess.
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            line->sendQueuedFrame();
    }

    TestDevice* module = nullptr;
    TestDevice* other = nullptr;
};

TEST_F(ComposedWriteTest, TheWordIsReadThenWrittenWithOnlyItsBitsChangedAndNothingOfTheDeviceBetween)
{
    auto write = composed(true);
    // These three frames are queued behind the composed write, two for the same device and one for
    // the other, so anything that slips in between shows up in the sent list.
    const CanFrame plainWrite = makeFrame(kModule, {0x41, 0x00, 0x03, 0x00});
    line->queueWriteFrame(&plainWrite);
    const CanFrame read = makeFrame(kModule | 1, {0x10, 0x00});
    line->queueReadFrame(&read);
    const CanFrame otherWrite = makeFrame(kOther, {0x41, 0x00, 0x00, 0x00});
    line->queueWriteFrame(&otherWrite);

    steps(1);
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(kModule | 1, {0x40, 0x01, 0x03})}));
    steps(5);  // the answer is not in: the module gets nothing, and nothing else is the line's front
    EXPECT_EQ(fakeBus().sentFrames().size(), 1u);
    // The refused offer must leave the write waiting, because the right word is still accepted
    // below.
    EXPECT_FALSE(module->lineState.offerWord(kTag + 1, 0xFFFF)) << "another word is not taken";

    answer(module, 0x0008);  // the device has the channel on: the bit stays
    steps(1);
    // The word read was 0x0008; setting bit 0x0020 gives 0x0028, so the bit the device already had
    // on survives.
    EXPECT_EQ(fakeBus().sentFrames().back(), frameOf(kModule, {0x40, 0x01, 0x03, 0x00, 0x28}));
    // waitFor(0) also takes back a write that is still undecided, so it is called only after the
    // step that should have sent it.
    EXPECT_EQ(write->waitFor(0), ComposedWrite::Outcome::Sent);
    steps(10);
    // The module's read was queued before the other device's write but goes out last: waiting
    // writes go ahead of reads.
    EXPECT_EQ(fakeBus().sentFrames(),
              (std::vector<SentFrame>{
                  frameOf(kModule | 1, {0x40, 0x01, 0x03}), frameOf(kModule, {0x40, 0x01, 0x03, 0x00, 0x28}),
                  frameOf(kModule, {0x41, 0x00, 0x03, 0x00}), frameOf(kOther, {0x41, 0x00, 0x00, 0x00}),
                  frameOf(kModule | 1, {0x10, 0x00})}));
}

// Each case ends the write after its read is on the bus but before the word is in. The late word
// must then be refused, and the only frame sent stays the read.
TEST_F(ComposedWriteTest, WithoutTheWordNothingIsWritten)
{
    struct Case {
        const char* name;
        std::function<void(ComposedWrite&)> after;  // after the word read was sent
        ComposedWrite::Outcome outcome;
        std::size_t framesSent;
    };
    // The three ways to lose the word: the manual clock moves on 1000 ms without an answer, the
    // device is no longer initialized, or the writer's waitFor(0) withdraws the write.
    const Case cases[] = {
        {"no answer", [this](ComposedWrite&) { clock.advanceMs(1000.0); }, ComposedWrite::Outcome::NoAnswer,
         1},
        {"device lost", [this](ComposedWrite&) { module->initialized = false; },
         ComposedWrite::Outcome::Dropped, 1},
        {"writer gave up", [](ComposedWrite& w) { w.waitFor(0); }, ComposedWrite::Outcome::Withdrawn, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before left behind: the cleared initialized flag and the answer
        // still awaited for a read that never got one.
        module->initialized = true;
        module->lineState.awaitAnswers(0);
        fakeBus().reset();
        auto write = composed(true);
        steps(1);
        c.after(*write);
        // Gives the line steps in which to notice the loss before the late word is offered.
        steps(3);
        EXPECT_FALSE(module->lineState.offerWord(kTag, 0x0008)) << "too late: the write was given up";
        steps(3);
        // For the writer that gave up this is the second waitFor; the outcome stays Withdrawn.
        EXPECT_EQ(write->waitFor(0), c.outcome);
        EXPECT_EQ(fakeBus().sentFrames().size(), c.framesSent) << "only the word read";
    }
    // A write withdrawn before it reached the front sends not even the read.
    module->initialized = true;
    module->lineState.awaitAnswers(0);
    fakeBus().reset();
    auto early = composed(false);
    EXPECT_EQ(early->waitFor(0), ComposedWrite::Outcome::Withdrawn);
    steps(3);
    EXPECT_TRUE(fakeBus().sentFrames().empty());
}

// Two equal energy off writes each make their own read and write, in the order queued, and both
// pass a set value that was queued before them.
TEST_F(ComposedWriteTest, EnergyOffWritesKeepTheirPlaceAndAreNeverMerged)
{
    const CanFrame setValue = makeFrame(kOther, {0x41, 0x00, 0x00, 0x00});
    CanFrame queuedSetValue = setValue;
    queuedSetValue.kind = WriteKind::SetValue;
    line->queueWriteFrame(&queuedSetValue);
    auto first = composed(true, WriteKind::EnergyOff);
    auto second = composed(true, WriteKind::EnergyOff);  // the same register: still its own write

    steps(1);
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(kModule | 1, {0x40, 0x01, 0x03})}))
        << "ahead of the waiting set value";
    answer(module, 0x0000);
    // The first step sends the first write, the second step the read of the second one.
    steps(2);
    // The bit is already on in this answer, yet the second write still goes out with 0x0020 and is
    // not skipped as needless.
    answer(module, 0x0020);
    steps(4);
    EXPECT_EQ(first->waitFor(0), ComposedWrite::Outcome::Sent);
    EXPECT_EQ(second->waitFor(0), ComposedWrite::Outcome::Sent);
    EXPECT_EQ(fakeBus().sentFrames(),
              (std::vector<SentFrame>{
                  frameOf(kModule | 1, {0x40, 0x01, 0x03}), frameOf(kModule, {0x40, 0x01, 0x03, 0x00, 0x20}),
                  frameOf(kModule | 1, {0x40, 0x01, 0x03}), frameOf(kModule, {0x40, 0x01, 0x03, 0x00, 0x20}),
                  frameOf(kOther, {0x41, 0x00, 0x00, 0x00})}));
}

}  // namespace

namespace {

// The queue holds other, own, other when the composed write comes. Its read must stay behind the
// module's own write but may pass the last frame, giving other, own, read.
TEST_F(ComposedWriteTest, ASwitchingWriteWaitsBehindItsOwnDevicesWritesOnly)
{
    const CanFrame otherWrite = makeFrame(kOther, {0x41, 0x00, 0x00, 0x00});
    const CanFrame ownWrite = makeFrame(kModule, {0x41, 0x00, 0x03, 0x00});
    line->queueWriteFrame(&otherWrite);
    line->queueWriteFrame(&ownWrite);
    line->queueWriteFrame(&otherWrite);
    auto write = composed(false);
    steps(2);
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(kOther, {0x41, 0x00, 0x00, 0x00}),
                                                              frameOf(kModule, {0x41, 0x00, 0x03, 0x00})}));
    steps(1);
    EXPECT_EQ(fakeBus().sentFrames().back(), frameOf(kModule | 1, {0x40, 0x01, 0x03}))
        << "ahead of the other device's later write";
}

}  // namespace
