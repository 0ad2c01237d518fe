/*
 * Checks how a device node turns client reads and writes into frames queued on its line, and what
 * a plain node does by default. The fixture joins a manual clock, a recording line, a device on
 * that line and one element. A test sets the device's flags, triggers a read or write and compares
 * the recorded queue, mostly as text. Most writes call the device handler directly; one goes
 * through the element so that the request's result can be checked too.
 */
#include <gtest/gtest.h>

#include "TestClocks.h"
#include "TestNodes.h"
#include "server/AddressSpaceElement.h"
#include "server/OpcNode.h"

namespace {

// Members are built before the constructor body runs, so device is created before the manual clock
// is installed; a test of the time at construction must build its own device. The destructor body
// runs before the members go, so the clock is uninstalled while it still exists.
class DeviceDefaults : public ::testing::Test {
protected:
    DeviceDefaults() { platform::setClock(&clock); }
    ~DeviceDefaults() override { platform::setClock(nullptr); }

    // An item of the device with a read frame (command 0x80) and a write frame (0x90).
    vornDaAddressSpaceElement& item(bool withRead, bool withWrite)
    {
        element.owner = &device;
        // Frames are only added to the one shared element, not removed: item(false, true) after
        // item(true, true) in the same test would still have a read frame.
        if (withRead) {
            element.readFrame = std::make_unique<CanFrame>();
            element.readFrame->data[0] = 0x80;
        }
        if (withWrite) {
            element.writeFrame = std::make_unique<CanFrame>();
            element.writeFrame->data[0] = 0x90;
        }
        return element;
    }
    std::string queuedText() const
    {
        std::string text;
        // Each frame becomes its queue letter, its first byte in decimal and a space, so a write
        // of 0x90 followed by a read of 0x80 gives "W144 R128 ".
        for (const auto& q : line.queued())
            text += std::string(1, q.queue) + std::to_string(q.frame.data[0]) + " ";
        return text;
    }

    vorntest::ManualClock clock;
    RecordingLine line;
    TestDevice device{&line};
    vornDaAddressSpaceElement element;
};

TEST_F(DeviceDefaults, ConstructionStartsIdle)
{
    // Moves time on before fresh is built, so that lastActivityMs has to match the clock at
    // construction, not its starting value.
    clock.advanceMs(1234.0);
    TestDevice fresh(&line);
    EXPECT_EQ(fresh.line, &line);
    EXPECT_EQ(fresh.lineState.awaitedAnswers(), 0);
    EXPECT_EQ(fresh.writeHold.count(), 0);
    EXPECT_EQ(fresh.lineState.retries(), 0);
    EXPECT_EQ(fresh.logFile, nullptr);
    EXPECT_FALSE(fresh.liveInsertion.load());
    EXPECT_FALSE(fresh.lineState.hasKeptRequest());
    EXPECT_DOUBLE_EQ(fresh.lineState.lastActivityMs(), clock.monotonicMs());
    EXPECT_TRUE(fresh.displayName.empty());
    EXPECT_TRUE(fresh.path.empty());
}

TEST_F(DeviceDefaults, ClientReadQueuesTheReadFrameOnlyWhenNotPollingAndInitialized)
{
    auto& it = item(true, true);
    struct {
        bool polling, initialized;
        const char* queued;
    } cases[] = {
        {true, true, ""},
        {false, false, ""},
        {true, false, ""},
        {false, true, "R128 "},
    };
    for (const auto& c : cases) {
        line.clear();
        device.setPolling(c.polling);
        device.initialized = c.initialized;
        device.onItemRead(&it);
        EXPECT_EQ(queuedText(), c.queued) << c.polling << c.initialized;
    }
}

TEST_F(DeviceDefaults, ClientReadOfItemWithoutReadFrameSendsNothing)
{
    device.initialized = true;
    device.onItemRead(&item(false, true));
    EXPECT_TRUE(line.queued().empty());
}

TEST_F(DeviceDefaults, ClientWriteQueuesWriteFrameThenReadBack)
{
    device.initialized = true;
    device.setPolling(true);  // a write goes out whether or not the line polls
    device.onItemWrite(&item(true, true));
    EXPECT_EQ(queuedText(), "W144 R128 ");
}

TEST_F(DeviceDefaults, ClientWriteWithoutReadFrameHasNoReadBack)
{
    device.initialized = true;
    device.onItemWrite(&item(false, true));
    EXPECT_EQ(queuedText(), "W144 ");
}

TEST_F(DeviceDefaults, ClientWriteSendsNothingWithoutWriteFrameOrBeforeInitialization)
{
    device.initialized = true;
    device.onItemWrite(&item(true, false));
    EXPECT_TRUE(line.queued().empty());

    // Has a write frame, so only the cleared initialized flag can hold this write back.
    vornDaAddressSpaceElement other;
    other.writeFrame = std::make_unique<CanFrame>();
    device.initialized = false;
    device.onItemWrite(&other);
    EXPECT_TRUE(line.queued().empty());
}

TEST_F(DeviceDefaults, ClientWriteIsRefusedBeforeAnythingIsQueued)
{
    auto& it = item(true, true);
    struct {
        bool initialized, queueFull;
        long result;
        const char* queued;
    } cases[] = {
        {true, false, opctk::S_OK, "W144 R128 "},
        {false, false, opctk::E_FAIL, ""},  // not logged on
        {true, true, opctk::E_FAIL, ""},    // the line's write queue is full
    };
    for (const auto& c : cases) {
        line.clear();
        device.initialized = c.initialized;
        line.writeQueueFull = c.queueFull;
        opctk::DaRequest request(opctk::TRANSACTION_WRITE, 1, &it, 0, 1);
        request.setValue(opctk::ValueQT(opctk::Variant::ui2(1), opctk::QUALITY_GOOD, opctk::DateTime()));
        // The element finds the device through the owner set in item(). A refused write must leave
        // the queue empty, without even the read-back.
        it.write(&request);
        EXPECT_EQ(request.result(), c.result) << c.initialized << c.queueFull;
        EXPECT_EQ(queuedText(), c.queued) << c.initialized << c.queueFull;
    }
}

TEST_F(DeviceDefaults, QueuesPassThroughToTheLine)
{
    CanFrame frame;
    frame.data[0] = 7;
    device.queueReadFrame(&frame);
    device.queueWriteFrame(&frame);
    EXPECT_EQ(queuedText(), "R7 W7 ");
}

TEST(NodeDefaults, BaseNodeMakesNoFramesAndStoresPolling)
{
    RecordingLine line;  // a CommLine keeps the node defaults for frames
    // The qualified call bypasses virtual dispatch, so the base version runs even where a derived
    // class overrides it.
    EXPECT_EQ(line.vornOPCNode::createReadFrame(0x80, 1), nullptr);
    EXPECT_EQ(line.vornOPCNode::createWriteFrame(0x90, 2), nullptr);
    EXPECT_FALSE(line.isPolling());
    line.setPolling(true);
    EXPECT_TRUE(line.isPolling());
    EXPECT_FALSE(line.stopRequested.load());
    line.requestStop();
    EXPECT_TRUE(line.stopRequested.load());
}

}  // namespace
