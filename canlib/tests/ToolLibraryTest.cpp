// The configuration tool's CAN library on a virtual bus.
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace vorncantest;

namespace {

// Checks the configuration tool's CAN library against a peer process on the virtual bus: how it
// fills in and strips line bits, and how its calls that send a request wait for the answer. Frames
// reach the tests by two ways: ReadfCan takes them from the line, and ReadfBuff serves those a
// waiting call took while looking for its answer. The read helper polls either one, and
// peerReceives fetches what the library sent. As a rule the peer is started before the line is
// opened, since it hosts the bus that the library joins.
class ToolLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = useVirtualBus();
        lib = loadToolLibrary();
        ASSERT_TRUE(lib.complete());
    }

    bool open(std::uint8_t line)
    {
        char name[128] = "vornOpcConfig";
        const bool ok = lib.InitCan(line, 125, nullptr, name);
        // The name is handed over in a writable buffer, and opening the line must leave it as it
        // was.
        EXPECT_STREQ(name, "vornOpcConfig");
        return ok;
    }

    // Reads with ReadfCan (or ReadfBuff) until a frame comes or the time is up.
    bool read(bool setAside, std::uint32_t idWordIn, SeenFrame& frame, int timeoutMs = kBusWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The body runs before the time is checked, so a timeout of 0 still makes one attempt.
        do {
            // The id word is both input and output: it names the line going in and carries the
            // identifier coming out. Each attempt therefore starts from a fresh copy.
            std::uint32_t idWord = idWordIn;
            std::uint8_t buffer[12] = {};
            char timeText[20] = {};
            const bool got =
                setAside ? lib.ReadfBuff(&idWord, buffer, timeText) : lib.ReadfCan(&idWord, buffer, timeText);
            if (got) {
                frame.idWord = idWord;
                // Byte 0 holds the length; the cap of 8 keeps a wrong one from reading past the
                // buffer.
                frame.data.assign(buffer + 1, buffer + 1 + std::min<int>(buffer[0], 8));
                frame.timeText = timeText;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Asks the peer for its next frame and parses the reply. If none comes the failure is recorded
    // and an unfilled frame is returned, so the caller's own checks still run.
    SeenFrame peerReceives(ChildProcess& peer)
    {
        SeenFrame frame;
        peer.sendLine("recv " + std::to_string(kBusWaitMs));
        const auto text = peer.nextLine(kBusWait);
        EXPECT_TRUE(text && parsePeerFrame(*text, frame)) << text.value_or("(nothing)");
        return frame;
    }

    int base = 0;
    ToolLibrary lib;
    char timeText[20] = "00:00:00.000";
};

}  // namespace

TEST_F(ToolLibraryTest, IdWordsWithoutLineBitsGoToTheLineOpenedLast)
{
    constexpr std::uint8_t line = 3;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    std::uint8_t buffer[12] = {2, 0xAA, 0xBB};
    EXPECT_EQ(lib.Write2Can(0x0123, buffer, timeText), 1);
    const SeenFrame atPeer = peerReceives(*peer);
    EXPECT_EQ(atPeer.idWord, 0x3123u);
    EXPECT_EQ(atPeer.data, (Bytes{0xAA, 0xBB}));

    // ReadfCan gives the bare identifier, whether the line is named or not.
    for (std::uint32_t idWordIn : {0x0000u, 0x3000u}) {
        peer->sendLine("send 3456 0102");
        ASSERT_EQ(peer->nextLine(kBusWait), "sent 1");
        SeenFrame here;
        ASSERT_TRUE(read(false, idWordIn, here));
        // The peer sent 0x3456; the line bits are taken off and 0x456 remains.
        EXPECT_EQ(here.idWord, 0x456u);
        EXPECT_EQ(here.data, (Bytes{0x01, 0x02}));
        EXPECT_EQ(here.timeText.size(), 12u);
    }
    SeenFrame none;
    EXPECT_FALSE(read(false, 0, none, 100));
    // No waiting call was made in this test, so nothing can have been set aside and one look is
    // enough.
    EXPECT_FALSE(read(true, 0, none, 0));
}

TEST_F(ToolLibraryTest, LogOnOffSendsTheLogOnCommand)
{
    constexpr std::uint8_t line = 1;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    // The command has two data bytes, 0xD8 and the on or off value.
    lib.LogOnOff(0x228, 1, timeText);
    EXPECT_EQ(peerReceives(*peer).data, (Bytes{0xD8, 0x01}));
    lib.LogOnOff(0x228, 0, timeText);
    const SeenFrame off = peerReceives(*peer);
    EXPECT_EQ(off.idWord, 0x1228u);
    EXPECT_EQ(off.data, (Bytes{0xD8, 0x00}));
    lib.CanLogOnOff(0x1230, 1, timeText);
    const SeenFrame other = peerReceives(*peer);
    EXPECT_EQ(other.idWord, 0x1230u);
    EXPECT_EQ(other.data, (Bytes{0xD8, 0x01}));
}

TEST_F(ToolLibraryTest, WriteReadfCanTakesTheModulesAnswerAndSetsOthersAside)
{
    constexpr std::uint8_t line = 0;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    // The peer sends two unrelated frames, then the answer on 0x228.
    peer->sendLine("answer " + std::to_string(kBusWaitMs) + " e0010203 2");
    // The buffer carries the request in and the answer out: one byte 0xE0 here, four bytes
    // starting with 0xE0 afterwards.
    std::uint8_t buffer[12] = {1, 0xE0};
    char answerTime[20] = "00:00:00.000";
    bool answered = false;
    // Repeating the call with the same buffer relies on a timed-out call leaving the request in
    // place, which WaitingCallsTimeOutWhenNobodyAnswers checks.
    const auto deadline = std::chrono::steady_clock::now() + kBusWait;
    // The first request can go out before the peer listens; ask again then.
    while (!answered && std::chrono::steady_clock::now() < deadline)
        answered = lib.WriteReadfCan(0x229, buffer, answerTime);
    ASSERT_TRUE(answered);
    EXPECT_EQ(peer->nextLine(kBusWait), "answered 229");
    const std::uint8_t expected[5] = {4, 0xE0, 0x01, 0x02, 0x03};
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof expected));
    EXPECT_EQ(std::strlen(answerTime), 12u);

    // The frames taken while waiting are served, in order, by ReadfBuff.
    for (std::uint8_t i = 0; i < 2; ++i) {
        SeenFrame aside;
        // The timeout is 0 because these frames were taken from the line during the wait and must
        // be at hand already.
        ASSERT_TRUE(read(true, 0, aside, 0));
        EXPECT_EQ(aside.idWord, 0x7F0u);
        EXPECT_EQ(aside.data, Bytes{i});
    }
    SeenFrame none;
    EXPECT_FALSE(read(true, 0, none, 0));
    // The frames set aside must not turn up a second time on the normal way.
    EXPECT_FALSE(read(false, 0, none, 100));
}

TEST_F(ToolLibraryTest, WaitingCallsTimeOutWhenNobodyAnswers)
{
    constexpr std::uint8_t line = 2;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    // Returns the result of a call together with the time it took, so that both can be checked
    // after one run.
    const auto timed = [](auto call) {
        const auto start = std::chrono::steady_clock::now();
        const bool result = call();
        return std::make_pair(result, std::chrono::steady_clock::now() - start);
    };
    std::uint8_t request[12] = {1, 0xE0};
    auto [answered, waited] = timed([&] { return lib.WriteReadfCan(0x229, request, timeText); });
    EXPECT_FALSE(answered);
    EXPECT_LT(waited, std::chrono::seconds(2));
    // After a timeout the request must still be in the buffer, so that the caller can send it
    // again.
    EXPECT_EQ(request[0], 1);
    EXPECT_EQ(request[1], 0xE0);

    std::uint8_t remote[12] = {0};
    std::tie(answered, waited) = timed([&] { return lib.WriteReadRTRfCan(0x27E8, remote, timeText); });
    EXPECT_FALSE(answered);
    EXPECT_LT(waited, std::chrono::seconds(2));

    // The data request did go out (remote requests are not handed to readers).
    EXPECT_EQ(peerReceives(*peer).data, (Bytes{0xE0}));

    // On a line that is not open they return at once.
    lib.ReInitCanSystem(line);
    // With no line open there is no answer to wait for, hence the tighter limit of one second.
    std::tie(answered, waited) = timed([&] { return lib.WriteReadfCan(0x229, request, timeText); });
    EXPECT_FALSE(answered);
    EXPECT_LT(waited, std::chrono::seconds(1));
}

TEST_F(ToolLibraryTest, WriteReadRTRfCanTakesTheDataFrameOfThatIdentifier)
{
    constexpr std::uint8_t line = 3;
    // The peer is the plain Qt client because it can see the remote request; the library does not
    // hand such frames to its readers.
    auto peer = startQtPeer(base, line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));

    peer->sendLine("respond " + std::to_string(kBusWaitMs) + " 00112233445566");
    std::uint8_t buffer[12] = {0};
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + kBusWait;
    // A request sent before the peer listens gets no answer, so it is repeated until the deadline.
    while (!answered && std::chrono::steady_clock::now() < deadline)
        answered = lib.WriteReadRTRfCan(0x37E8, buffer, timeText);
    ASSERT_TRUE(answered);
    EXPECT_EQ(peer->nextLine(kBusWait), "responded 7e8");
    // The length 7 comes first, followed by the seven bytes the peer was told to respond with.
    const std::uint8_t expected[8] = {7, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof expected));
}

TEST_F(ToolLibraryTest, StatusDriversAndLinesThatAreNotOpen)
{
    EXPECT_TRUE(lib.ConnectCANHw2Driver(3));
    EXPECT_TRUE(lib.ConnectCANHw2Driver(4));
    // The tool's library takes all three driver numbers, which the server's two libraries divide
    // between them.
    EXPECT_TRUE(lib.ConnectCANHw2Driver(5));
    EXPECT_FALSE(lib.ConnectCANHw2Driver(99));

    char status[128] = {};
    EXPECT_STRNE(lib.GetCanStatus(4, status), "OK");
    std::uint8_t buffer[12] = {1, 0x02};
    EXPECT_EQ(lib.Write2Can(0x4123, buffer, timeText), 0);
    std::uint32_t idWord = 0x4000;
    EXPECT_FALSE(lib.ReadfCan(&idWord, buffer, timeText));
    EXPECT_FALSE(lib.ReadfBuff(&idWord, buffer, timeText));
    // Releasing every possible line while none is open must do no harm to the open further down.
    for (std::uint8_t line = 0; line < 16; ++line)
        lib.ReInitCanSystem(line);
    lib.ResetCan(4);

    constexpr std::uint8_t line = 4;
    auto peer = startLibraryPeer(line);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open(line));
    EXPECT_STREQ(lib.GetCanStatus(line, status), "OK");
    // The peer still hosts the bus, so the line is connected again by the time the reset returns.
    lib.ResetCan(line);
    EXPECT_STREQ(lib.GetCanStatus(line, status), "OK");
    lib.ReInitCanSystem(line);
    EXPECT_STREQ(lib.GetCanStatus(line, status), "NOT OPEN");
}

TEST_F(ToolLibraryTest, AFailedOpenIsExplainedByTheStatus)
{
    // The tool shows this reason under "Check your CAN hardware type.".
    constexpr std::uint8_t line = 6;
    ::setenv("VORN_CAN_PLUGIN", "nosuchplugin", 1);
    EXPECT_FALSE(open(line));
    char status[128] = {};
    const std::string text = lib.GetCanStatus(line, status);
    EXPECT_EQ(text.rfind("NOT OPEN: nosuchplugin can6: ", 0), 0u) << text;
    lib.ReInitCanSystem(line);
    EXPECT_STREQ(lib.GetCanStatus(line, status), "NOT OPEN");
    ::setenv("VORN_CAN_PLUGIN", "virtualcan", 1);
}
