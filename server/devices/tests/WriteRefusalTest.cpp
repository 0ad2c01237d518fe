// Client writes that a device cannot carry out are refused with the failure
// result before anything is queued: while the device is not logged on or not
// initialised, and while its line's write queue is full.
#include <gtest/gtest.h>

#include "QmaFixture.h"

namespace {

using opctk::Variant;
using namespace qmatest;

// Checks that a write which cannot be carried out returns the failure result and leaves no trace:
// no frame, no read-back, no raised count and no stored value. The crate and both module series
// are taken through the states that block writes, and then through the state that allows them, to
// show that the state was the cause. The states covered are not online, not initialized,
// connection lost, a full write or read queue, and a device that does not answer.
constexpr long kOk = opctk::S_OK;
constexpr long kFail = opctk::E_FAIL;

TEST(WriteRefusal, CrateWritesWaitForTheCrateToBeOnline)
{
    CrateFixture f;
    EXPECT_EQ(f.write("On", Variant::boolean(true)), kFail);
    f.bringOnline();
    EXPECT_EQ(f.write("On", Variant::boolean(true)), kOk);
    f.crate->communicationLost();
    // A lost connection closes the way for writes again, even though the crate was online before.
    EXPECT_EQ(f.write("Status", Variant::ui1(5)), kFail);
    EXPECT_EQ(f.line.writes().size(), 1u) << "only the write taken while online";
    EXPECT_EQ(f.write("Alive", Variant::boolean(true)), kOk) << "an item without a frame keeps its value";
}

TEST(WriteRefusal, OlderSeriesWritesAreRefusedUntilInitializedAndAfterALoss)
{
    QmaFixture f;
    const char* items[] = {"ch03.VSet", "ch03.On", "ch03.doClear", "On", "setAdjust", "doClear", "RampSpeed"};
    // Writes 1 in each item's own type and expects the same result throughout, so the same list
    // can be run in every state.
    auto writeAll = [&](long expected) {
        for (const char* item : items)
            EXPECT_EQ(f.write(item, Variant::r4(1.0f).convertedTo(f.item(item)->datatype())), expected)
                << item;
    };
    f.logOn();
    f.nominal();
    f.line.clear();
    writeAll(kFail);
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_TRUE(f.line.reads().empty());

    // The general status byte completes the initialization; the log-on and nominal values alone
    // were not enough.
    f.receive({0xC0, 0x27});
    writeAll(kOk);
    EXPECT_FALSE(f.line.writes().empty());

    f.module->communicationLost();
    // Removes the frames of the accepted round, so that the empty check below sees only what the
    // refused round did.
    f.line.clear();
    writeAll(kFail);
    EXPECT_TRUE(f.line.writes().empty());
}

TEST(WriteRefusal, NewerSeriesWritesAreRefusedUntilInitializedAndAfterALoss)
{
    ModuleFixture f;
    const char* items[] = {"ch03.VSet", "ch03.On", "setAdjust", "EventMask", "VSetAllChannels"};
    auto writeAll = [&](long expected) {
        for (const char* item : items)
            EXPECT_EQ(f.write(item, Variant::r4(1.0f).convertedTo(f.item(item)->datatype())), expected)
                << item;
    };
    writeAll(kFail);
    f.logOn();
    writeAll(kFail);
    EXPECT_TRUE(f.line.writes().empty());
    // A refused write sends no frame that could lower the hold again, so it must not raise it in
    // the first place.
    EXPECT_EQ(f.module->writeHold.count(), 0);

    f.initialize();
    f.nominals();
    // Lowers the hold for each frame as it is recorded, so the five accepted writes do not leave
    // it raised.
    f.line.onWrite = [&](const CanFrame&) { f.module->writeHold.lowerAfterSend(); };
    writeAll(kOk);
    EXPECT_EQ(f.line.writes().size(), 5u);

    f.module->communicationLost();
    f.line.clear();
    writeAll(kFail);
    EXPECT_TRUE(f.line.writes().empty());
}

TEST(WriteRefusal, AFullWriteQueueRefusesBeforeAnyShadowWordChanges)
{
    QmaFixture qma;
    qma.initialize();
    qma.line.writeQueueFull = true;
    EXPECT_EQ(qma.write("ch01.On", Variant::boolean(true)), kFail);
    EXPECT_EQ(qma.write("ch01.doClear", Variant::boolean(true)), kFail);
    EXPECT_EQ(qma.write("VSetAllChannels", Variant::r4(10.0f)), kFail);
    EXPECT_TRUE(qma.line.writes().empty());
    EXPECT_TRUE(qma.line.reads().empty());
    // Counting a read-back for a refused write would make the module wait for an answer nobody
    // asked for.
    EXPECT_EQ(qma.module->shadows().onPending, 0);
    EXPECT_NE(qma.value("VSetAllChannels"), Variant::r4(10.0f)) << "a refused value is not stored";
    qma.line.writeQueueFull = false;
    EXPECT_EQ(qma.write("ch02.On", Variant::boolean(true)), kOk);
    ASSERT_EQ(qma.line.writes().size(), 1u);
    // Channel 2 alone is 0x0004. A bit left behind by the refused channel 1 write would have made
    // it 0x0006.
    EXPECT_EQ(dataOf(qma.line.writes()[0]), (Bytes{0xCC, 0x00, 0x04})) << "only the bit of the write taken";

    // The same check for the newer series, whose refused writes cover a control bit, a channel
    // switch and an all-channel value. The accepted writes afterwards would carry any bit that a
    // refused one had left behind.
    ModuleFixture f24;
    f24.initialize(0x0000);
    f24.line.writeQueueFull = true;
    EXPECT_EQ(f24.write("setKillEnable", Variant::boolean(true)), kFail);
    EXPECT_EQ(f24.write("ch01.On", Variant::boolean(true)), kFail);
    EXPECT_EQ(f24.write("ISetAllChannels", Variant::r4(1.0f)), kFail);
    EXPECT_TRUE(f24.line.writes().empty());
    EXPECT_EQ(f24.module->writeHold.count(), 0);
    f24.line.writeQueueFull = false;
    EXPECT_EQ(f24.write("setAdjust", Variant::boolean(true)), kOk);
    EXPECT_EQ(f24.write("ch01.Emergency", Variant::boolean(true)), kOk);
    ASSERT_EQ(f24.line.writes().size(), 2u);
    EXPECT_EQ(dataOf(f24.line.writes()[0]), (Bytes{0x10, 0x01, 0x10, 0x00})) << "no kill-enable bit";
    EXPECT_EQ(dataOf(f24.line.writes()[1]), (Bytes{0x40, 0x01, 0x01, 0x00, 0x20})) << "no on bit";

    CrateFixture crate;
    // The crate must be online first, so that the full queue is the only possible reason for the
    // refusal.
    crate.bringOnline();
    crate.line.writeQueueFull = true;
    EXPECT_EQ(crate.write("On", Variant::boolean(true)), kFail);
    EXPECT_TRUE(crate.line.writes().empty());
}

TEST(WriteRefusal, AReadBackThatFindsTheReadQueueFullLeavesTheOnWordFollowingTheDevice)
{
    QmaFixture f;
    f.initialize();
    f.line.readQueueFull = true;
    EXPECT_EQ(f.write("ch01.On", Variant::boolean(true)), kOk) << "the write itself is queued";
    // Only a read that was really queued may be counted. Otherwise the count would stay at one,
    // and the next on-word answer would be dropped as an outdated one.
    EXPECT_EQ(f.module->shadows().onPending, 0);
    f.receive({0xC0, 0x27});  // its on-word read is dropped as well
    EXPECT_EQ(f.module->shadows().onPending, 0);
    f.receive({0xCC, 0x00, 0x06});
    EXPECT_EQ(f.value("On"), Variant::ui4(0x06)) << "the next answer is taken";
}

}  // namespace

TEST(WriteRefusal, ASwitchingWriteWhoseWordTheDeviceDoesNotAnswerSendsNothing)
{
    // Both series compose the word from the device's; without its answer
    // nothing is written and nothing is read back.
    QmaFixture qma;
    qma.initialize();
    ModuleFixture f24;
    f24.initialize(0x0000);
    f24.nominals();
    // Holds the line by reference, because clear() and deviceSilent must act on the fixture's own
    // line. The write is wrapped in a function, so fixtures of two different types fit in one
    // table.
    struct Case {
        vorntest::RecordingLine& line;
        std::function<long(const char*, Variant)> write;
        const char* item;
        bool value;
    };
    // Both switching directions are covered: the older series switches bits on and the newer one
    // switches them off. Energy-off writes are included, as they too need the device's word.
    const Case cases[] = {
        {qma.line, [&](const char* i, Variant v) { return qma.write(i, v); }, "ch03.On", true},
        {qma.line, [&](const char* i, Variant v) { return qma.write(i, v); }, "ch03.Emergency", true},
        {f24.line, [&](const char* i, Variant v) { return f24.write(i, v); }, "ch03.On", false},
        {f24.line, [&](const char* i, Variant v) { return f24.write(i, v); }, "ch03.Emergency", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.value ? " true" : " false"));
        c.line.clear();
        c.line.deviceSilent = true;
        EXPECT_EQ(c.write(c.item, Variant::boolean(c.value)), kFail);
        EXPECT_TRUE(c.line.writes().empty());
        EXPECT_TRUE(c.line.reads().empty());
        c.line.deviceSilent = false;
        // The same write succeeds once the device answers, so the failed attempt has left nothing
        // behind that blocks the item.
        EXPECT_EQ(c.write(c.item, Variant::boolean(c.value)), kOk);
        EXPECT_EQ(c.line.writes().size(), 1u);
    }
}
