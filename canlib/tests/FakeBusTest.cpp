// The server's library on a fake Qt SerialBus backend: refused writes, error
// frames, echoes and full queues, which a virtual bus never shows.
#include "fakebus/FakeCanControl.h"
#include "support/BusFixture.h"

#include <QCanBusFrame>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <thread>

using namespace vorncantest;

namespace {

constexpr std::uint8_t kLine = 0;

// Polls about once a millisecond. The condition is tested before the deadline, so one that already
// holds succeeds even with a timeout of 0.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kBusWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class FakeBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_PLUGIN_PATH", VORN_FAKECAN_PLUGIN_DIR, 1);
        ::setenv("VORN_CAN_PLUGIN", "vornfake", 1);
        ::unsetenv("VORN_CAN_PORT_BASE");
        ::unsetenv("VORN_CAN_INTERFACE");
        // The environment must be in place before the library opens the line, because it decides
        // which plugin is loaded.
        preloadServerLibraries();
        ASSERT_TRUE(lib.load(nullptr, "vornpcan3.dll"));
        char name[256] = "vorn OPC Server";
        ASSERT_TRUE(lib.InitCan(kLine, 125, nullptr, name));

        // Qt has loaded the backend by now; reach its controls.
        void* plugin = ::dlopen(VORN_FAKECAN_PLUGIN_DIR "/canbus/libvornfakecan.so", RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only if the plugin is already in the process. The functions
        // found below therefore act on the same copy the library writes to, and a null handle
        // means that the library did not load it.
        ASSERT_TRUE(plugin);
        refuseWrites = reinterpret_cast<decltype(refuseWrites)>(::dlsym(plugin, "vornFakeRefuseWrites"));
        written = reinterpret_cast<decltype(written)>(::dlsym(plugin, "vornFakeWritten"));
        delivered = reinterpret_cast<decltype(delivered)>(::dlsym(plugin, "vornFakeDelivered"));
        receive = reinterpret_cast<decltype(receive)>(::dlsym(plugin, "vornFakeReceive"));
        ASSERT_TRUE(refuseWrites && written && delivered && receive);
        // Lifts refusals that a test which stopped halfway may have left behind.
        refuseWrites(0);
        writtenBefore = writtenCount();
    }

    void TearDown() override { lib.ReInitCanSystem(kLine); }

    std::string status()
    {
        char text[128] = {};
        return lib.GetCanStatus(kLine, text);
    }

    // With no room for frames, the call just reports the count.
    int writtenCount() { return written(nullptr, nullptr, 0); }

    // The frames written since the test began.
    std::vector<std::pair<std::uint32_t, Bytes>> writtenFrames()
    {
        // The fake hands back its frames from the very first one, so the buffers must hold them
        // all and the loop then skips those of earlier tests. Each frame takes nine bytes, the
        // length and then eight data bytes: frame 2 has its length at offset 18 and its data from
        // 19.
        const int total = writtenCount();
        std::vector<std::uint32_t> ids(static_cast<std::size_t>(total));
        std::vector<std::uint8_t> buffers(static_cast<std::size_t>(total) * 9);
        written(ids.data(), buffers.data(), total);
        std::vector<std::pair<std::uint32_t, Bytes>> frames;
        for (int i = writtenBefore; i < total; ++i) {
            const std::uint8_t* b = buffers.data() + 9 * i;
            frames.emplace_back(ids[static_cast<std::size_t>(i)], Bytes(b + 1, b + 1 + b[0]));
        }
        return frames;
    }

    void deliver(std::uint32_t identifier, int kind, const Bytes& payload, std::uint32_t errors = 0)
    {
        // The count is taken before the frame is sent in. Taken afterwards, it could already
        // include a quick delivery, and the wait would time out.
        const int before = delivered();
        receive(identifier, kind, errors, payload.data(), static_cast<int>(payload.size()));
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(waitFor([&] { return delivered() > before; }));
    }

    CANLibrary lib;
    // These pointers are filled in by SetUp and point into the plugin. Their types must match its
    // exported functions, since dlsym checks nothing.
    void (*refuseWrites)(int) = nullptr;
    int (*written)(std::uint32_t*, std::uint8_t*, int) = nullptr;
    int (*delivered)() = nullptr;
    void (*receive)(std::uint32_t, int, std::uint32_t, const std::uint8_t*, int) = nullptr;
    int writtenBefore = 0;
};

}  // namespace

TEST_F(FakeBusTest, RefusedWritesAreRetriedInOrder)
{
    // More refusals than frames, so a single retry for each frame would not be enough to get them
    // all out.
    refuseWrites(5);
    for (std::uint8_t i = 0; i < 3; ++i)
        ASSERT_EQ(
            writeFrame(lib, static_cast<std::uint16_t>(0x100 + i), {i, static_cast<std::uint8_t>(i + 1)}), 1);
    ASSERT_TRUE(waitFor([&] { return writtenCount() >= writtenBefore + 3; }));
    const auto frames = writtenFrames();
    // Exactly three, so no retry has written a frame twice.
    ASSERT_EQ(frames.size(), 3u);
    for (std::uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].first, 0x100u + i);
        EXPECT_EQ(frames[i].second, (Bytes{i, static_cast<std::uint8_t>(i + 1)}));
    }
    EXPECT_EQ(status(), "OK");
}

TEST_F(FakeBusTest, FullSendQueueRefusesNewFramesAndDrainsInOrder)
{
    // Enough refusals to last for the whole fill, so nothing leaves the queue meanwhile.
    refuseWrites(1 << 30);
    int accepted = 0;
    // The limit of 5000 ends the loop should the queue never refuse. Each payload carries its own
    // number, high byte first: frame 300 is 1, 44.
    while (accepted < 5000 &&
           writeFrame(lib, 0x0123,
                      {static_cast<std::uint8_t>(accepted >> 8), static_cast<std::uint8_t>(accepted)}) == 1)
        ++accepted;
    EXPECT_EQ(accepted, 1024);
    EXPECT_EQ(status(), "SEND QUEUE FULL");

    // From here on writes succeed and the queue can drain by itself; the test sends nothing more
    // to set it going.
    refuseWrites(0);
    ASSERT_TRUE(waitFor([&] { return writtenCount() >= writtenBefore + accepted; }));
    const auto frames = writtenFrames();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(accepted));
    for (int n = 0; n < accepted; ++n)
        ASSERT_EQ(frames[n].second, (Bytes{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}))
            << n;
    // The full state clears with the drained queue, without a reset of the line.
    EXPECT_EQ(status(), "OK");
}

TEST_F(FakeBusTest, StatusFollowsTheControllersErrorFrames)
{
    struct Step {
        std::uint32_t errors;
        std::uint8_t detail;  // byte 1 of a controller error
        const char* status;
    };
    // The order matters, as each step starts from the state the one before left behind: the
    // restart has a bus-off to clear, and 0x40 has a passive state to end.
    const std::vector<Step> steps = {
        {QCanBusFrame::BusOffError, 0, "BUS OFF"},
        {QCanBusFrame::ControllerRestartError, 0, "OK"},
        {QCanBusFrame::ControllerError, 0x20, "ERROR PASSIVE"},
        {QCanBusFrame::ControllerError, 0x40, "OK"},
        {QCanBusFrame::ControllerError, 0x10, "ERROR PASSIVE"},
    };
    for (const auto& step : steps) {
        // The detail goes into payload byte 1, where applyErrorFrame looks for it.
        deliver(0, VornFakeError, {0, step.detail, 0, 0, 0, 0, 0, 0}, step.errors);
        EXPECT_EQ(status(), step.status) << step.errors;
    }
    // The last step left the line error passive, so the OK below comes from the reset.
    lib.ResetCan(kLine);
    EXPECT_EQ(status(), "OK");
    SeenFrame frame;
    EXPECT_FALSE(readFrame(lib, kLine, 0, frame));  // error frames are not handed out
}

TEST_F(FakeBusTest, OnlyOthersDataFramesAreHandedOut)
{
    // The frames to be dropped go in first, and deliver waits for each one. Reading 0x104 first
    // therefore shows that the others were discarded, not merely late.
    deliver(0x101, VornFakeEcho, {1});
    deliver(0x102, VornFakeRemote, {});
    deliver(0x103, VornFakeExtended, {3});
    deliver(0x104, VornFakeData, {4, 4});
    SeenFrame frame;
    ASSERT_TRUE(readFrame(lib, kLine, 0, frame));
    EXPECT_EQ(frame.idWord, 0x104u);
    EXPECT_EQ(frame.data, (Bytes{4, 4}));
    EXPECT_FALSE(readFrame(lib, kLine, 0, frame));
}

TEST_F(FakeBusTest, ReceiveOverrunDropsTheOldestAndIsReportedOnce)
{
    // Must equal the library's receive capacity, or the expected numbers below no longer fit.
    constexpr int kCapacity = 8192;
    constexpr int kSent = kCapacity + 10;
    const int before = delivered();
    for (int n = 0; n < kSent; ++n) {
        // Numbers each frame, high byte first, so that the reader can tell which ones were lost.
        const std::uint8_t payload[2] = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        receive(0x200, VornFakeData, 0, payload, 2);
    }
    ASSERT_TRUE(waitFor([&] { return delivered() >= before + kSent; }));
    // Asking for the status also clears the overrun, so these two lines depend on their order.
    EXPECT_EQ(status(), "RECEIVE OVERRUN");
    EXPECT_EQ(status(), "OK");

    int count = 0;
    SeenFrame frame;
    while (readFrame(lib, kLine, 0, frame)) {
        const int n = frame.data[0] << 8 | frame.data[1];
        // Ten of the 8202 frames were dropped from the front, so the first one read is number 10
        // and the last is 8201.
        EXPECT_EQ(n, kSent - kCapacity + count);
        // Stops at the first gap, which would otherwise make every later frame fail as well.
        if (n != kSent - kCapacity + count)
            break;
        ++count;
    }
    EXPECT_EQ(count, kCapacity);
}
