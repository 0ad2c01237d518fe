// The server's library against clients that share no code with it: Debian's
// canbusutil and a plain Qt SerialBus client.
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace vorncantest;

namespace {

std::string findCanbusutil()
{
    for (const std::string candidate : {"/usr/lib/qt5/bin/canbusutil", "/usr/bin/canbusutil"})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

class ReferenceClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = useVirtualBus();
        preloadServerLibraries();
        ASSERT_TRUE(lib.load(nullptr, "vornpcan3.dll"));
    }

    bool open(std::uint8_t line)
    {
        char name[256] = "vorn OPC Server";
        return lib.InitCan(line, 125, nullptr, name);
    }

    int base = 0;
    CANLibrary lib;
};

}  // namespace

TEST_F(ReferenceClientTest, CanbusutilSeesWhatTheLibrarySends)
{
    const std::string canbusutil = findCanbusutil();
    if (canbusutil.empty())
        GTEST_SKIP() << "canbusutil (libqt5serialbus5-bin) is not installed";

    constexpr std::uint8_t line = 1;
    auto host = startLibraryPeer(line);
    ASSERT_TRUE(host);
    ASSERT_TRUE(open(line));
    ChildProcess listener(canbusutil, {"-l", "virtualcan", virtualInterface(base, line)});
    ASSERT_TRUE(listener.started());

    // canbusutil connects in its own time: send until it shows the frame.
    std::optional<std::string> shown;
    const auto deadline = std::chrono::steady_clock::now() + kBusWait;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(writeFrame(lib, 0x1123, {0x11, 0x22, 0x33}), 1);
        shown = listener.nextLine(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown) << "canbusutil showed nothing";
    // canbusutil prints the identifier, the length in brackets and the bytes.
    EXPECT_NE(shown->find("123"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("[3]"), std::string::npos) << *shown;
    EXPECT_NE(shown->find("11 22 33"), std::string::npos) << *shown;
}

TEST_F(ReferenceClientTest, PlainQtClientAndLibraryUnderstandEachOther)
{
    constexpr std::uint8_t line = 2;
    auto qt = startQtPeer(base, line);
    ASSERT_TRUE(qt);
    ASSERT_TRUE(open(line));

    // To the Qt client first: once it has a frame of ours, its bus relays to us.
    ASSERT_EQ(writeFrame(lib, 0x2004, {0xE0, 0x06}), 1);
    qt->sendLine("expect " + std::to_string(kBusWaitMs));
    EXPECT_EQ(qt->nextLine(kBusWait), "frame 4 d 2 e006");
    ASSERT_EQ(writeFrame(lib, 0x27FF, {}), 1);
    qt->sendLine("expect " + std::to_string(kBusWaitMs));
    EXPECT_EQ(qt->nextLine(kBusWait), "frame 7ff d 0 -");

    // From the Qt client: a remote request (not handed out) and a data frame.
    qt->sendLine("rtr 7e8 0");
    ASSERT_EQ(qt->nextLine(kBusWait), "sent 1");
    qt->sendLine("send 321 a1b2c3d4e5f60718");
    ASSERT_EQ(qt->nextLine(kBusWait), "sent 1");
    SeenFrame here;
    ASSERT_TRUE(readFrame(lib, line, kBusWaitMs, here));
    EXPECT_EQ(here.idWord, 0x2321u);
    EXPECT_EQ(here.data, (Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}));
    EXPECT_FALSE(readFrame(lib, line, 100, here));
}
