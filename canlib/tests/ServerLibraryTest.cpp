// The server's CAN libraries on a virtual bus, against a second library
// instance in a process of its own that hosts the bus.
#include "support/BusFixture.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace vorncantest;

namespace {

// Drives the server's CAN library in this process against a peer process that hosts the virtual
// bus of the same line, so the frames compared here have crossed a process boundary. SetUp
// prepares the environment and loads the library; a test then starts its peer, opens the line, and
// steers the peer with text commands whose reply lines it awaits. The order matters: the library
// joins a bus but does not host one, so the peer has to exist before the line opens. Other tests
// leave out the peer to check refusals, status texts and values that a failed call must not touch.
class ServerLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Environment variables belong to the process and outlive a test.
        // DriversVersionAndSendPause leaves a pause of 7 behind, which would otherwise slow or
        // upset the tests that run after it.
        base = useVirtualBus();
        ::unsetenv("VORN_CAN_SEND_PAUSE_MS");
        preloadServerLibraries();
        // A fatal failure in SetUp keeps the test body from running, so no test calls into a
        // library that did not load.
        ASSERT_TRUE(lib.load(nullptr, "vornpcan3.dll"));
    }

    // InitCan is reached only if driver 3 was accepted, because && stops at the first false. The
    // name is passed as a writable array and not as a literal.
    bool open(std::uint8_t line)
    {
        char name[256] = "vorn OPC Server";
        return lib.ConnectCANHw2Driver(3) && lib.InitCan(line, 125, nullptr, name);
    }

    // Returns the text for a line and checks on the way that the library hands back the caller's
    // own buffer. The check is an EXPECT, so a mismatch is reported but the test goes on.
    std::string status(std::uint8_t line)
    {
        char text[128] = {};
        const char* result = lib.GetCanStatus(line, text);
        EXPECT_EQ(result, text);
        return text;
    }

    int base = 0;
    CANLibrary lib;
};

// The identifier is held without line bits; the test adds those for the line it uses.
struct FrameCase {
    std::uint16_t identifier;
    Bytes data;
};

// The payloads cover a partly filled frame, a full one of 8 bytes on the highest 11-bit
// identifier, and an empty one.
const std::vector<FrameCase> kFrames = {
    {0x123, {0x01, 0x02, 0x03}},
    {0x7FF, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}},
    {0x001, {}},
    {0x228, {0xD8, 0x01}},
};

}  // namespace

// Each case goes out and comes back, and each receive time must fall between two clock readings
// taken around the transfer.
TEST_F(ServerLibraryTest, ExchangesFramesWithAnotherProcess)
{
    constexpr std::uint8_t line = 2;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    EXPECT_EQ(status(line), "OK");

    for (const auto& c : kFrames) {
        SCOPED_TRACE(hexOf(c.data));
        const std::uint16_t idWord = static_cast<std::uint16_t>(line << 12 | c.identifier);

        // This process to the peer: the id word keeps its line bits.
        const platform::FileTime beforeSend = platform::nowFileTime();
        ASSERT_EQ(writeFrame(lib, idWord, c.data), 1);
        peer->sendLine("recv " + std::to_string(kBusWaitMs));
        const auto line1 = peer->nextLine(kBusWait);
        // Read after the peer has replied, so it is an upper bound for the peer's receive time.
        // Both processes run on one machine and share its clock.
        const platform::FileTime afterPeer = platform::nowFileTime();
        ASSERT_TRUE(line1);
        SeenFrame atPeer;
        ASSERT_TRUE(parsePeerFrame(*line1, atPeer)) << *line1;
        EXPECT_EQ(atPeer.idWord, idWord);
        EXPECT_EQ(atPeer.data, c.data);
        EXPECT_GE(atPeer.fileTime, beforeSend);
        EXPECT_LE(atPeer.fileTime, afterPeer);
        EXPECT_EQ(atPeer.timeText, utcTimeOfDay(atPeer.fileTime));

        // The peer to this process.
        const platform::FileTime beforeReply = platform::nowFileTime();
        // The id word is written as two bytes, high one first, so 0x2123 becomes "2123" and the
        // first case is sent as "send 2123 010203".
        peer->sendLine("send " +
                       hexOf({static_cast<std::uint8_t>(idWord >> 8), static_cast<std::uint8_t>(idWord)}) +
                       " " + hexOf(c.data));
        // Waiting for the confirmation separates a send that failed at the peer from a frame that
        // got lost on its way here.
        ASSERT_EQ(peer->nextLine(kBusWait), "sent 1");
        SeenFrame here;
        ASSERT_TRUE(readFrame(lib, line, kBusWaitMs, here));
        EXPECT_EQ(here.idWord, idWord);
        EXPECT_EQ(here.data, c.data);
        EXPECT_GE(here.fileTime, beforeReply);
        EXPECT_LE(here.fileTime, platform::nowFileTime());
        EXPECT_EQ(here.timeText, utcTimeOfDay(here.fileTime));
    }

    // Only the peer's frames were received: none of this process's own.
    SeenFrame extra;
    // The read waits 200 ms because an echo of our own frames could arrive late; a single
    // immediate look would miss it.
    EXPECT_FALSE(readFrame(lib, line, 200, extra)) << std::hex << extra.idWord;
    lib.ReInitCanSystem(line);
}

// Calls the library's read function directly, since the exact bytes it writes and leaves alone are
// the subject here.
TEST_F(ServerLibraryTest, ReceiveBufferHoldsLengthThenDataAndNothingMore)
{
    constexpr std::uint8_t line = 1;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    // The peer sends only after the handshake has succeeded, so that its frame is not sent before
    // the bus relays to this process.
    ASSERT_TRUE(handshake(lib, *peer, 0x1001));
    peer->sendLine("send 1456 0a0b");
    ASSERT_EQ(peer->nextLine(kBusWait), "sent 1");

    // Every output starts with a filler value, so that a byte the library did not write can be
    // told from one it set to zero.
    std::uint32_t idWord = 0xFFFFFFFF;
    std::uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    char timeText[20];
    std::memset(timeText, 'x', sizeof timeText);
    platform::FileTime fileTime = 0;
    const auto deadline = std::chrono::steady_clock::now() + kBusWait;
    bool got = false;
    // The read does not wait for a frame, so it is repeated until one is there or the deadline
    // passes.
    while (!got && std::chrono::steady_clock::now() < deadline) {
        got = lib.ReadfBuffFTime(line, &idWord, buffer, timeText, &fileTime);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(idWord, 0x1456u);
    // Byte 0 is the length 2, bytes 1 and 2 are the data, and bytes 3 to 8 are the unused data
    // bytes set to zero. The last three keep 0xEE, which shows that the library writes nine bytes
    // and no more.
    const std::uint8_t expected[12] = {2, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof buffer));
    // Twelve characters put the terminator at index 12, so index 13 is the first one that must
    // still hold the filler.
    EXPECT_EQ(std::strlen(timeText), 12u);
    EXPECT_EQ(timeText[13], 'x');
}

// Arming is good for one signal: GetCanRxEvent has to be called again before a further frame makes
// the descriptor readable.
TEST_F(ServerLibraryTest, TheReceiveEventWakesAnArmedReaderOnce)
{
    constexpr std::uint8_t line = 1;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    ASSERT_TRUE(handshake(lib, *peer, 0x1001));
    ASSERT_TRUE(lib.GetCanRxEvent);
    // poll returns 1 when the descriptor is ready and 0 when the time is up; a timeout of 0 only
    // looks and does not wait.
    const auto readable = [](int fd, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    };
    // Takes the eight-byte counter out of the descriptor, as one does with an eventfd. Without
    // this the next readable check would still see the old signal.
    const auto clear = [](int fd) {
        std::uint64_t counter = 0;
        return ::read(fd, &counter, sizeof counter) == sizeof counter;
    };
    // True means that the peer has sent the frame, not that it has arrived here; the checks that
    // follow do the waiting.
    const auto peerSends = [&](const std::string& frame) {
        peer->sendLine("send " + frame);
        return peer->nextLine(kBusWait) == "sent 1";
    };

    // Armed on an empty queue: quiet until a frame comes, then readable.
    const int fd = lib.GetCanRxEvent(line);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd, 0));
    ASSERT_TRUE(peerSends("1456 0a"));
    EXPECT_TRUE(readable(fd, kBusWaitMs));
    EXPECT_TRUE(clear(fd));

    // Armed while that frame still waits in the queue: readable at once.
    EXPECT_EQ(lib.GetCanRxEvent(line), fd);
    // The frame 0a has not been read yet, so arming finds a queue that is not empty and signals
    // without a new arrival.
    EXPECT_TRUE(readable(fd, 0));
    EXPECT_TRUE(clear(fd));

    // Not armed: frames queue without setting it.
    ASSERT_TRUE(peerSends("1456 0b"));
    SeenFrame frame;
    ASSERT_TRUE(readFrame(lib, line, kBusWaitMs, frame));
    EXPECT_EQ(frame.data, Bytes{0x0A});
    // Reading the second frame proves that it was queued before the descriptor is checked, so the
    // quiet descriptor below is not just a late frame.
    ASSERT_TRUE(readFrame(lib, line, kBusWaitMs, frame));
    EXPECT_EQ(frame.data, Bytes{0x0B});
    EXPECT_FALSE(readable(fd, 0));
    lib.ReInitCanSystem(line);
}

TEST_F(ServerLibraryTest, LinesThatAreNotOpenAnswerSafely)
{
    // 0, 7 and 15 fit into the four line bits, while 16 and 255 lie beyond them. No line is opened
    // in this test.
    for (int line : {0, 7, 15, 16, 255}) {
        SCOPED_TRACE(line);
        const auto l = static_cast<std::uint8_t>(line);
        EXPECT_NE(status(l), "OK");
        // Without a buffer the call still has to return a text that can be compared.
        EXPECT_STRNE(lib.GetCanStatus(l, nullptr), "OK");

        // A read that fails must leave all four outputs as they were, so each one gets a
        // recognisable value first.
        std::uint32_t idWord = 0xABCD;
        std::uint8_t buffer[12] = {0x55};
        char timeText[20] = "untouched";
        platform::FileTime fileTime = 42;
        EXPECT_FALSE(lib.ReadfBuffFTime(l, &idWord, buffer, timeText, &fileTime));
        EXPECT_EQ(idWord, 0xABCDu);
        EXPECT_EQ(buffer[0], 0x55);
        EXPECT_STREQ(timeText, "untouched");
        EXPECT_EQ(fileTime, 42u);

        EXPECT_EQ(writeFrame(lib, static_cast<std::uint16_t>((line & 0x0F) << 12 | 0x123), {1}), 0);
        EXPECT_EQ(lib.GetCanHwParam(l, 11), 0);
        // Resetting or releasing a line that was never opened must not open it.
        lib.ResetCan(l);
        lib.ReInitCanSystem(l);
        EXPECT_NE(status(l), "OK");
    }
}

TEST_F(ServerLibraryTest, AFailedOpenIsExplainedByTheStatusUntilTheLineIsReleased)
{
    constexpr std::uint8_t line = 5;
    // A null portBase means that the variable is removed for that case, not set to an empty text.
    struct Case {
        const char* plugin;
        const char* portBase;
        const char* explained;  // a part of the reason
    };
    // The first case fails on the port setting, the second on the plugin. For the second only the
    // leading plugin and interface names are compared, not the reason that follows them.
    const Case cases[] = {
        {"virtualcan", "no port", "VORN_CAN_PORT_BASE \"no port\" is not a usable TCP port"},
        {"nosuchplugin", nullptr, "nosuchplugin can5: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.explained);
        ::setenv("VORN_CAN_PLUGIN", c.plugin, 1);
        // Each case sets or removes the variable, because the second would otherwise inherit "no
        // port" from the first.
        if (c.portBase)
            ::setenv("VORN_CAN_PORT_BASE", c.portBase, 1);
        else
            ::unsetenv("VORN_CAN_PORT_BASE");
        EXPECT_FALSE(open(line));
        const std::string text = status(line);
        // rfind with position 0 can match at the start only, so this is a test for a prefix.
        EXPECT_EQ(text.rfind("NOT OPEN: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.explained), std::string::npos) << text;
        // Without a buffer the answer is the short text, even while a reason is stored for the
        // line.
        EXPECT_STREQ(lib.GetCanStatus(line, nullptr), "NOT OPEN");
        // Releasing the line drops the stored reason, so the status falls back to the bare text.
        lib.ReInitCanSystem(line);
        EXPECT_EQ(status(line), "NOT OPEN");
    }
}

TEST_F(ServerLibraryTest, ReleasedLineIsNotOpenAndRefusesBadBuffers)
{
    constexpr std::uint8_t line = 0;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    // The length byte says 9, one more than a frame can carry. The array is long enough for nine
    // data bytes, so the refusal is due to the length alone.
    const std::uint8_t nine[12] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    char timeText[13] = "00:00:00.000";
    EXPECT_EQ(lib.Write2Can(0x0123, nine, timeText), 0);
    EXPECT_EQ(lib.Write2Can(0x0123, nullptr, timeText), 0);
    EXPECT_EQ(lib.Write2Can(0x5123, (const std::uint8_t*)"\x01\x01", timeText), 0);  // line 5 is not open

    lib.ReInitCanSystem(line);
    EXPECT_EQ(status(line), "NOT OPEN");
    EXPECT_EQ(writeFrame(lib, 0x0123, {1}), 0);
    // The peer still hosts the bus and can send, but a released line must not collect what passes
    // on it.
    peer->sendLine("send 0123 01");
    ASSERT_EQ(peer->nextLine(kBusWait), "sent 1");
    SeenFrame frame;
    EXPECT_FALSE(readFrame(lib, line, 200, frame));

    // Opened again, it works again.
    ASSERT_TRUE(open(line));
    EXPECT_EQ(status(line), "OK");
    // Opening again makes a new connection, so the handshake is repeated before the peer sends.
    ASSERT_TRUE(handshake(lib, *peer, 0x0001));
    // The identifier differs from the one sent while the line was released, so a leftover of that
    // frame could not pass for this one.
    peer->sendLine("send 0124 02");
    ASSERT_EQ(peer->nextLine(kBusWait), "sent 1");
    ASSERT_TRUE(readFrame(lib, line, kBusWaitMs, frame));
    EXPECT_EQ(frame.idWord, 0x0124u);
}

TEST_F(ServerLibraryTest, DriversVersionAndSendPause)
{
    EXPECT_TRUE(lib.ConnectCANHw2Driver(3));
    EXPECT_TRUE(lib.ConnectCANHw2Driver(4));
    EXPECT_FALSE(lib.ConnectCANHw2Driver(5));
    EXPECT_FALSE(lib.ConnectCANHw2Driver(99));
    EXPECT_STREQ(lib.GetDLLVer(), VORN_TEST_VERSION);

    // The driver numbers are split between the two libraries: the one loaded in SetUp accepts 3
    // and 4, this one accepts 5.
    CANLibrary scan;
    ASSERT_TRUE(scan.load(nullptr, "vornscan3.dll"));
    EXPECT_TRUE(scan.ConnectCANHw2Driver(5));
    EXPECT_FALSE(scan.ConnectCANHw2Driver(3));
    EXPECT_FALSE(scan.ConnectCANHw2Driver(4));

    constexpr std::uint8_t line = 1;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    // Parameter 11 reports the send pause in milliseconds, which is 0 while the variable is not
    // set.
    EXPECT_EQ(lib.GetCanHwParam(line, 11), 0);
    EXPECT_EQ(lib.sendPauseMs(line), 0);
    lib.ReInitCanSystem(line);

    // The pause is the line's setting, read when it opens.
    ::setenv("VORN_CAN_SEND_PAUSE_MS", "7", 1);
    ASSERT_TRUE(open(line));
    EXPECT_EQ(lib.GetCanHwParam(line, 11), 7);
    // Parameter 10 stays 0 while the pause is 7, so the setting shows up under its own number
    // only.
    EXPECT_EQ(lib.GetCanHwParam(line, 10), 0);
    EXPECT_EQ(lib.sendPauseMs(line), 7);
}

TEST_F(ServerLibraryTest, ResetReconnectsAndKeepsTheLineOpen)
{
    constexpr std::uint8_t line = 0;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    // The peer keeps hosting the bus, so the status must be OK as soon as the reset returns, and
    // the next write is made without a wait.
    lib.ResetCan(line);
    EXPECT_EQ(status(line), "OK");
    ASSERT_EQ(writeFrame(lib, 0x0321, {0xE0, 0x06}), 1);
    peer->sendLine("recv " + std::to_string(kBusWaitMs));
    const auto seen = peer->nextLine(kBusWait);
    ASSERT_TRUE(seen);
    SeenFrame atPeer;
    ASSERT_TRUE(parsePeerFrame(*seen, atPeer)) << *seen;
    EXPECT_EQ(atPeer.idWord, 0x0321u);
    EXPECT_EQ(atPeer.data, (Bytes{0xE0, 0x06}));
}

// Follows a line through the loss of its bus, a reset that finds no host, and a reset after a new
// host has started.
TEST_F(ServerLibraryTest, LosingTheBusShowsAndResetReconnectsOnceItIsBack)
{
    constexpr std::uint8_t line = 3;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    peer->sendLine("quit");
    EXPECT_EQ(peer->finish(kBusWait), 0);

    // The host of the virtual bus is gone.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kBusWait;
    // The loss is noticed some time after the peer has exited, so the status is polled. The
    // assignment inside the condition keeps the last text for the check below.
    while ((text = status(line)) == "OK" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(text, "NOT CONNECTED");
    EXPECT_EQ(writeFrame(lib, 0x3123, {1}), 0);

    // A reset while no host answers leaves the line unconnected: the library
    // does not host the bus itself, which would be a bus with no peer on it.
    lib.ResetCan(line);
    // Only the start is compared, which leaves room for a reason after it.
    EXPECT_EQ(status(line).rfind("NOT CONNECTED", 0), 0u) << status(line);
    EXPECT_EQ(writeFrame(lib, 0x3123, {1}), 0);

    // The bus is back (a process hosts it again): a reset joins it and frames pass both ways.
    auto rejoined = startLibraryPeer(line);
    ASSERT_TRUE(rejoined);
    // The new host may not answer at once on a busy machine: reset again
    // until it does, as the server's own reconnect does.
    const auto connected = std::chrono::steady_clock::now() + kBusWait;
    lib.ResetCan(line);
    while ((text = status(line)) != "OK" && std::chrono::steady_clock::now() < connected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The status is looked at again after the pause, so that a connection that came up
        // meanwhile is not torn down by another reset.
        if (status(line) != "OK")
            lib.ResetCan(line);
    }
    EXPECT_EQ(text, "OK");
    ASSERT_TRUE(handshake(lib, *rejoined, 0x3001));
    rejoined->sendLine("send 3124 02");
    ASSERT_EQ(rejoined->nextLine(kBusWait), "sent 1");
    SeenFrame frame;
    ASSERT_TRUE(readFrame(lib, line, kBusWaitMs, frame));
    EXPECT_EQ(frame.idWord, 0x3124u);
    EXPECT_EQ(frame.data, Bytes{0x02});
}

// Four senders, two readers and two threads that query the line use one library at the same time,
// while the peer sends every frame back.
TEST_F(ServerLibraryTest, ConcurrentCallsLoseAndCorruptNoFrame)
{
    constexpr std::uint8_t line = 0;
    constexpr int kSenders = 4;
    constexpr int kFramesEach = 400;
    constexpr int kTotal = kSenders * kFramesEach;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    // The peer is told to echo before the first sender starts, and it reports once it has returned
    // all 1600 frames.
    peer->sendLine("echo " + std::to_string(kTotal) + " " + std::to_string(kBusWaitMs));

    // Each frame names its sender and number and carries a pattern of both.
    const auto frameOf = [](int sender, int n) {
        // The length runs from 4 to 8 bytes with n. Sender 1 with n = 300 gives four bytes: 1,
        // then 0x01 and 0x2C for the number, then 2100 + 13 + 3 = 2116, of which the low byte 0x44
        // remains.
        Bytes data(4 + n % 5);
        data[0] = static_cast<std::uint8_t>(sender);
        data[1] = static_cast<std::uint8_t>(n >> 8);
        data[2] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 3; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(n * 7 + sender * 13 + static_cast<int>(i));
        return data;
    };

    std::atomic<bool> done{false};
    std::atomic<int> badStatus{0};
    // Guards the map, which both readers change; the plain counters are atomic and need no lock.
    std::mutex seenMutex;
    std::map<std::pair<int, int>, int> seen;
    std::atomic<int> corrupt{0};
    std::atomic<int> received{0};

    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s)
        threads.emplace_back([&, s] {
            // A refused write is repeated with the same frame, so a full send queue delays a
            // sender but loses nothing.
            for (int n = 0; n < kFramesEach; ++n)
                while (writeFrame(lib, static_cast<std::uint16_t>(0x100 + s), frameOf(s, n)) != 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            // Without a deadline a single lost frame would keep the readers waiting for the full
            // count forever.
            const auto deadline = std::chrono::steady_clock::now() + kBusWait;
            while (received < kTotal && std::chrono::steady_clock::now() < deadline) {
                std::uint32_t idWord = 0;
                std::uint8_t buffer[12] = {};
                char timeText[20] = {};
                platform::FileTime fileTime = 0;
                if (!lib.ReadfBuffFTime(line, &idWord, buffer, timeText, &fileTime)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                ++received;
                const int sender = static_cast<int>(idWord & 0xFF);
                // The length sits in buffer[0], so data bytes 1 and 2 of the frame are buffer[2]
                // and buffer[3]: 0x01 and 0x2C give 300 again.
                const int n = buffer[2] << 8 | buffer[3];
                // The length is capped at 8, so that a corrupt one is counted as an error and does
                // not lead the copy past the buffer.
                const Bytes data(buffer + 1, buffer + 1 + std::min<int>(buffer[0], 8));
                // The frame is built anew from the sender and number it names and compared as a
                // whole, which also catches bytes mixed from two frames.
                if ((idWord & 0xFF00) != 0x0100 || sender >= kSenders || data != frameOf(sender, n))
                    ++corrupt;
                std::lock_guard lock(seenMutex);
                ++seen[{sender, n}];
            }
        });
    threads.emplace_back([&] {
        while (!done) {
            char text[128];
            // A full send queue is an expected state under this load; any other text but OK counts
            // as an error.
            const std::string s = lib.GetCanStatus(line, text);
            if (s != "OK" && s != "SEND QUEUE FULL")
                ++badStatus;
        }
    });
    threads.emplace_back([&] {
        while (!done)
            if (lib.GetCanHwParam(line, 11) != 0)
                ++badStatus;
    });

    // The first six threads are the senders and readers, which end by themselves. The two query
    // threads run until done is set, so joining them earlier would hang.
    for (int i = 0; i < kSenders + 2; ++i)
        threads[i].join();
    done = true;
    for (std::size_t i = kSenders + 2; i < threads.size(); ++i)
        threads[i].join();

    EXPECT_EQ(peer->nextLine(kBusWait), "echoed " + std::to_string(kTotal));
    EXPECT_EQ(received.load(), kTotal);
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(badStatus.load(), 0);
    // The total alone could hide a lost frame behind one received twice; the number of distinct
    // keys and the count of each rule that out.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTotal));
    for (const auto& [key, count] : seen)
        EXPECT_EQ(count, 1) << key.first << "/" << key.second;
}

// Qt's virtual bus keeps one bus host per process, made by the first device
// that opens. A process whose first device joined another process's bus and
// that then hosts the bus of a second line must relay every frame of it.
TEST_F(ServerLibraryTest, SecondLineHostedByAProcessRelaysEveryFrame)
{
    constexpr std::uint8_t first = 5, second = 6;
    auto firstHost = startLibraryPeer(first);
    ASSERT_TRUE(firstHost);
    auto peer = startLibraryPeer(first);  // joins the first line's bus
    ASSERT_TRUE(peer);
    peer->sendLine("line 6");
    peer->sendLine("open");
    ASSERT_EQ(peer->nextLine(kBusWait), "open 1");  // and hosts the second's
    ASSERT_TRUE(open(second));
    ASSERT_TRUE(handshake(lib, *peer, 0x6001));

    // A burst both ways: the peer sends back every frame it receives.
    constexpr int kFrames = 1000;
    peer->sendLine("echo " + std::to_string(kFrames) + " " + std::to_string(kBusWaitMs));
    // received is also the number expected next, so the loop checks the order of the frames as
    // well as their content.
    int sent = 0, received = 0, wrong = 0;
    while (received < kFrames) {
        const Bytes next{static_cast<std::uint8_t>(sent >> 8), static_cast<std::uint8_t>(sent)};
        // sent moves on only when the write was accepted, so a refused number is tried again in
        // the next round.
        if (sent < kFrames && writeFrame(lib, 0x6100, next) == 1)
            ++sent;
        SeenFrame frame;
        // While frames remain to be sent the read only looks, to keep the burst going. After the
        // last one it waits the full time, and an empty result then ends the loop.
        if (!readFrame(lib, second, sent < kFrames ? 0 : kBusWaitMs, frame)) {
            if (sent == kFrames)
                break;
            continue;
        }
        const Bytes expected{static_cast<std::uint8_t>(received >> 8), static_cast<std::uint8_t>(received)};
        // A missing frame shifts all later ones against their expected numbers, so one loss shows
        // up as many wrong frames.
        if (frame.idWord != 0x6100u || frame.data != expected)
            ++wrong;
        ++received;
    }
    EXPECT_EQ(peer->nextLine(kBusWait), "echoed " + std::to_string(kFrames));
    EXPECT_EQ(received, kFrames);
    EXPECT_EQ(wrong, 0);
}
