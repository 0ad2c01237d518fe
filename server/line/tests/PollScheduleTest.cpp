// The send step: the answer limit, the retry pause, queued frames before polls,
// and the pacing of the fast and slow poll lists.
#include "LineFixture.h"

namespace {

struct Send {
    double atMs;  // since the start of the run
    SentFrame frame;
};

// Runs the send step against a clock that moves only when told to, so send times can be compared
// exactly. The tests work from due times: the period of a list divided by its number of entries is
// the distance between two entries, and an entry goes at the first step at or after its due time
// at which its device is free.
class CanLinePollTest : public CanLineTest {
protected:
    // Runs the send step once per millisecond for the given time, as the send
    // thread does; devices answer at once unless they are listed as silent.
    std::vector<Send> run(double ms, std::vector<TestDevice*> silent = {})
    {
        std::vector<Send> sends;
        const double start = clock.monotonicMs();
        for (double t = 0; t < ms; t += 1) {
            // Frames already recorded are passed over by index, so only those of this step get its
            // time.
            const std::size_t before = fakeBus().sentFrames().size();
            line->sendStep();
            const auto sent = fakeBus().sentFrames();
            for (std::size_t i = before; i < sent.size(); ++i)
                sends.push_back({clock.monotonicMs() - start + t0Offset, sent[i]});
            // Cleared after the step and before the clock moves on, so a device that answers is
            // free again at the next step.
            for (OPCDevice* d : line->deviceList())
                if (std::find(silent.begin(), silent.end(), d) == silent.end())
                    d->lineState.awaitAnswers(0);
            clock.advanceMs(1);
        }
        // Lets times run on over several calls: after run(150) the first step of the next call
        // counts as 150, not 0. Time advanced outside run is not included.
        t0Offset += ms;
        return sends;
    }

    static std::vector<double> times(const std::vector<Send>& sends)
    {
        std::vector<double> out;
        for (const Send& s : sends)
            out.push_back(s.atMs);
        return out;
    }

    double t0Offset = 0;
};

// With the default of one answer the device is busy after the poll until that answer is played; 0
// leaves it free.
CanFrame poll(std::uint16_t idWord, std::uint8_t command, int answers = 1)
{
    return makeFrame(idWord, {command}, answers);
}

}  // namespace

TEST_F(CanLinePollTest, FastListIsSpreadOverTheCycleTime)
{
    config->cycleTime = 1000;
    openLine();
    TestDevice* device = addDevice(0x228);
    // Given out of order to show the sorting. Four entries in 1000 ms are 250 ms apart.
    device->fast = {poll(0x0229, 0x90), poll(0x0229, 0x80), poll(0x0229, 0xA0), poll(0x0229, 0xB0)};
    buildAndPoll();

    // The steps run at 0 to 1000, so the first entry of the second pass, due at 1000, is still
    // included.
    const auto sends = run(1001);
    EXPECT_EQ(times(sends), (std::vector<double>{0, 250, 500, 750, 1000}));
    ASSERT_EQ(sends.size(), 5u);
    EXPECT_EQ(sends[0].frame, frameOf(0x0229, {0x80})) << "the list is sorted by command";
    EXPECT_EQ(sends[1].frame, frameOf(0x0229, {0x90}));
    EXPECT_EQ(sends[4].frame, frameOf(0x0229, {0x80})) << "the next pass begins";
}

TEST_F(CanLinePollTest, PassEndPublishesCycleTimeAndCounter)
{
    config->cycleTime = 400;
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {poll(0x0229, 0x80), poll(0x0229, 0x90)};
    buildAndPoll();
    vornDaAddressSpaceElement* cycleTime = line->lineItem(0x05);
    vornDaAddressSpaceElement* counter = line->lineItem(0x04);
    EXPECT_TRUE(cycleTime->cachedValue().value().isEmpty()) << "no value before the first pass ends";

    run(250);  // entries at 0 and 200; the pass ends with the second send
    // The first pass is measured from the start to its last send, hence 200 and not 400. The
    // second sends at 400 and 600 and ends 400 ms after the first.
    EXPECT_EQ(cycleTime->cachedValue().value().asUI2(), 200);
    EXPECT_EQ(cycleTime->cachedValue().quality(), opctk::QUALITY_GOOD);
    EXPECT_EQ(counter->cachedValue().value().asUI4(), 1u);
    run(400);
    EXPECT_EQ(cycleTime->cachedValue().value().asUI2(), 400);
    EXPECT_EQ(counter->cachedValue().value().asUI4(), 2u);
}

TEST_F(CanLinePollTest, SlowListAloneSendsOneEntryEveryThreeSeconds)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    // Ten entries at 3000 ms each make a slow pass of 30 seconds.
    for (std::uint8_t c = 0; c < 10; ++c)
        device->slow.push_back(poll(0x0229, static_cast<std::uint8_t>(0x10 + c)));
    buildAndPoll();

    const auto sends = run(9001);
    EXPECT_EQ(times(sends), (std::vector<double>{0, 3000, 6000, 9000}));
}

TEST_F(CanLinePollTest, EqualDueTimesGoToTheFastList)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {poll(0x0229, 0x80)};
    device->slow = {poll(0x0229, 0x10)};
    buildAndPoll();

    // Both entries are due at 0 and a step sends one poll, so the slow one has to wait for the
    // second step.
    const auto sends = run(2);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].frame, frameOf(0x0229, {0x80}));
    EXPECT_EQ(sends[1].frame, frameOf(0x0229, {0x10}));
}

TEST_F(CanLinePollTest, UninitializedDeviceIsSkippedAndOnlyMovesTheDueTime)
{
    config->cycleTime = 400;
    openLine();
    TestDevice* sleeping = addDevice(0x228);
    TestDevice* awake = addDevice(0x230);
    sleeping->initialized = false;
    // Together the two lists sort to 0x10, 0x20, 0x30, 0x40, 100 ms apart. The step at 0 skips
    // 0x10 and sends 0x20 at once, but the due time moves on for both, so 0x40 follows at 200 and
    // not at 100.
    sleeping->fast = {poll(0x0229, 0x10), poll(0x0229, 0x30)};
    awake->fast = {poll(0x0231, 0x20), poll(0x0231, 0x40)};
    buildAndPoll();

    const auto sends = run(401);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].atMs, 0);
    EXPECT_EQ(sends[0].frame, frameOf(0x0231, {0x20}));
    EXPECT_EQ(sends[1].atMs, 200);
    EXPECT_EQ(sends[1].frame, frameOf(0x0231, {0x40}));
    EXPECT_EQ(sends[2].atMs, 400);
    EXPECT_EQ(sends[2].frame, frameOf(0x0231, {0x20}));
}

TEST_F(CanLinePollTest, AllDevicesUninitializedEndsPassesWithoutSending)
{
    // With period 0 every entry is due all the time. A step that finds nobody to poll must still
    // end, so it stops after one pass through the list.
    config->cycleTime = 0;
    openLine();
    TestDevice* device = addDevice(0x228);
    device->initialized = false;
    device->fast = {poll(0x0229, 0x10), poll(0x0229, 0x20)};
    buildAndPoll();

    EXPECT_TRUE(run(5).empty());
    EXPECT_EQ(line->lineItem(0x04)->cachedValue().value().asUI4(), 5u) << "one pass per step";
}

TEST_F(CanLinePollTest, BusyDeviceHoldsItsEntryDueAndLateEntriesCatchUpBackToBack)
{
    config->cycleTime = 400;
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {poll(0x0229, 0x10), poll(0x0229, 0x20), poll(0x0229, 0x30), poll(0x0229, 0x40)};
    buildAndPoll();

    // The entries are 100 ms apart. 0x20 becomes due at 100 while the device is busy; it is held,
    // not skipped as for an uninitialized device.
    auto sends = run(150, {device});  // the first poll is never answered
    EXPECT_EQ(times(sends), (std::vector<double>{0}));
    device->lineState.awaitAnswers(0);
    sends = run(200);
    // 0x20, due at 100, goes as soon as the device is free; 0x30 keeps its time of 200.
    EXPECT_EQ(times(sends), (std::vector<double>{150, 200, 300}));
}

TEST_F(CanLinePollTest, LatePassStartsItsNextEntryAtMostFiftyMillisecondsBehind)
{
    config->cycleTime = 200;
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {poll(0x0229, 0x10), poll(0x0229, 0x20)};
    buildAndPoll();

    // Two entries, 100 ms apart. Without the bound the due times after 330 would be 200, 300 and
    // 400, and the sends would fall at 331, 332 and 400.
    run(330, {device});  // the first answer is 230 ms late
    device->lineState.awaitAnswers(0);
    const auto sends = run(200);
    // The pass ends at 330 with the due time at 200: the next pass starts from
    // 330 - 50 = 280, so its entries go at once and then at 380, not back to back.
    EXPECT_EQ(times(sends), (std::vector<double>{330, 331, 380, 480}));
}

TEST_F(CanLinePollTest, MoreThanSixteenAwaitedAnswersStopAllSending)
{
    openLine();
    TestDevice* a = addDevice(0x228);
    TestDevice* b = addDevice(0x230);
    a->fast = {poll(0x0229, 0x10)};
    buildAndPoll();
    // A broadcast needs no particular device to be free, so only the limit of the whole line can
    // hold it back.
    CanFrame broadcast = makeFrame(0x0000, {0x01});
    line->queueWriteFrame(&broadcast);

    a->lineState.awaitAnswers(0);
    // 17 is the first count beyond the limit, and 16 below the last one within it.
    b->lineState.awaitAnswers(17);
    line->sendStep();
    EXPECT_TRUE(fakeBus().sentFrames().empty());

    b->lineState.awaitAnswers(16);
    line->sendStep();
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(0x0000, {0x01})}))
        << "a broadcast goes within the limit although devices await answers";
}

TEST_F(CanLinePollTest, RetriesOnTheLineAddAFiveMillisecondPause)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    for (int retries : {0, 2}) {
        device->lineState.setRetries(retries);
        const double before = clock.monotonicMs();
        line->sendStep();
        // Only the step itself can move the clock here, so the difference is its pause. Two
        // retries give 5 ms, not 5 ms each.
        EXPECT_EQ(clock.monotonicMs() - before, retries ? 5 : 0);
    }
}

TEST_F(CanLinePollTest, QueuedFramesGoBeforePollsAndPollingOffStopsOnlyPolls)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    // Awaits no answer, so the device stays free and the order of the two frames is decided by the
    // queue alone.
    device->fast = {poll(0x0229, 0x80, 0)};
    buildAndPoll();
    CanFrame queued = makeFrame(0x0229, {0x55}, 0);
    line->queueReadFrame(&queued);

    line->sendStep();
    line->sendStep();
    EXPECT_EQ(fakeBus().sentFrames(),
              (std::vector<SentFrame>{frameOf(0x0229, {0x55}), frameOf(0x0229, {0x80})}));

    fakeBus().reset();
    line->setPolling(false);
    EXPECT_FALSE(device->isPolling());
    line->queueReadFrame(&queued);
    // Long enough for many due polls; the queued read still goes out, and only once.
    run(3000);
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(0x0229, {0x55})}));
}

TEST_F(CanLinePollTest, CycleTimeWriteSetsThePeriodCappedAtTenSeconds)
{
    config->cycleTime = 1000;
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {poll(0x0229, 0x10), poll(0x0229, 0x20), poll(0x0229, 0x30), poll(0x0229, 0x40)};
    buildAndPoll();

    writeItem(0x05, opctk::Variant::ui2(20000));  // capped at 10000: 2500 ms per entry
    EXPECT_TRUE(line->lineItem(0x05)->cachedValue().value().isEmpty()) << "the write is not the value";
    auto sends = run(5001);
    EXPECT_EQ(times(sends), (std::vector<double>{0, 2500, 5000}));

    // Period 0: from the entry due at 7500 on, every entry is due at once.
    writeItem(0x05, opctk::Variant::ui2(0));
    // The due time of 7500 was set under the old period and stays. The steps run from 5001 to
    // 7503, which leaves room for four sends.
    sends = run(2503);
    EXPECT_EQ(times(sends), (std::vector<double>{7500, 7501, 7502, 7503}));
}

TEST_F(CanLinePollTest, CycleTimeWriteWithoutFastListLeavesTheSlowListAlone)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    device->slow = {poll(0x0229, 0x10)};
    buildAndPoll();
    writeItem(0x05, opctk::Variant::ui2(100));
    // A single slow entry comes every 30 seconds. Had the written 100 ms reached this list, far
    // more than three sends would show up.
    EXPECT_EQ(times(run(60001)), (std::vector<double>{0, 30000, 60000}));
}
