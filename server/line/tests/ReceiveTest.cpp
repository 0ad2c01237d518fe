// The receive step: routing of answers to their device, the counters, the log.
#include "LineFixture.h"

namespace {

struct RouteCase {
    // Also becomes the suffix of the test name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::uint8_t channel;      // hardware channel of the line
    std::uint16_t identifier;  // the device's identifier, without line bits
    std::uint32_t answerId;    // the received id word
};

// The channel stands in the top four bits of the answer's id word: channel 15 and 0x228 give
// 0xF228. The lowest bits do not count for the device, so 0x022B still belongs to 0x228 and 0x1607
// to 0x600 on channel 1. 0x0404 is the exception, an id that leads to 0x600 without resembling it.
const RouteCase kRoutes[] = {
    {"CrateAnswerOnLineOne", 1, 0x600, 0x1607},
    {"CrateAnnouncementOnIdentifier404", 0, 0x600, 0x0404},
    {"ModuleAnswer", 0, 0x228, 0x0228},
    {"ModuleAnswerWithLowBits", 0, 0x228, 0x022B},
    {"ModuleAnswerOnLineFifteen", 15, 0x228, 0xF228},
};

// GoogleTest finds this by its name and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReceiveRouting : public CanLineTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ReceiveRouting, AnswerReachesItsDevice)
{
    const RouteCase& c = GetParam();
    config->channelTable[0] = c.channel;
    openLine();
    TestDevice* device = addDevice(c.identifier);
    // A neighbour with a close identifier, to show that the answer goes to one device and not to
    // both.
    TestDevice* other = addDevice(0x230);
    buildAndPoll();

    fakeBus().receive(c.answerId, {0x8A, 0x01, 0x02});
    line->receiveStep();
    EXPECT_EQ(device->received, (std::vector<std::uint32_t>{c.answerId}));
    EXPECT_EQ(device->receivedLength, (std::vector<std::uint8_t>{3}));
    EXPECT_TRUE(other->received.empty());
}

INSTANTIATE_TEST_SUITE_P(CanLine, ReceiveRouting, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(CanLineTest, ReceivedAnswerCountsDownAndMarksActivity)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    device->lineState.awaitAnswers(2);
    device->lineState.setRetries(4);
    // Moves the clock away from its value at setup, so the last activity can only match if the
    // answers set it.
    clock.advanceMs(1234);

    // Three answers arrive for two awaited ones: the count goes 1, 0 and stays at 0 instead of
    // turning negative.
    for (int expected : {1, 0, 0}) {
        fakeBus().receive(0x0228, {0x8A, 0x00});
        line->receiveStep();
        EXPECT_EQ(device->lineState.awaitedAnswers(), expected);
    }
    // An answer also clears the retries, 4 before the loop.
    EXPECT_EQ(device->lineState.retries(), 0);
    EXPECT_EQ(device->lineState.lastActivityMs(), clock.monotonicMs());
}

TEST_F(CanLineTest, EveryReceivedFrameIsLoggedAndUnroutedOnesAreDropped)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    startLog();
    device->lineState.awaitAnswers(1);

    // The log line does not depend on the routing: this frame finds no device and is dropped, yet
    // it appears first in the log.
    fakeBus().receive(0x0238, {0xD8, 0x01});  // no device 0x0238 on this line
    fakeBus().receive(0x0228, {0xD8, 0x01});
    line->receiveStep();
    line->receiveStep();
    line->receiveStep();  // nothing more to read

    EXPECT_EQ(device->received, (std::vector<std::uint32_t>{0x0228}));
    EXPECT_EQ(device->lineState.awaitedAnswers(), 0);
    const auto rx = logLinesOfKind("20");
    ASSERT_EQ(rx.size(), 2u);
    // The 02 in front of the data is the number of bytes, followed by d8 01.
    EXPECT_NE(rx[0].find(" CANRX 0238 - 02 d8 01  12:00:00.000"), std::string::npos) << rx[0];
    EXPECT_NE(rx[1].find(" CANRX 0228 - 02 d8 01  12:00:00.000"), std::string::npos) << rx[1];
}

TEST_F(CanLineTest, TheTimeTextOfAFrameIsAskedForOnlyWhileReceivedFramesAreLogged)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    // Everything but bit 0x20, then that bit alone, then nothing. Only the second level asks for
    // the time text, so this one bit decides and not whether the log is running.
    for (const std::uint16_t level : {0x00FF & ~0x20, 0x0020, 0x0000}) {
        SCOPED_TRACE(level);
        line->log().setLevel(level);
        const int before = fakeBus().timeTextsAsked;
        fakeBus().receive(0x0228, {0xD8, 0x01});
        line->receiveStep();
        EXPECT_EQ(fakeBus().timeTextsAsked - before, level & 0x20 ? 1 : 0);
    }
    EXPECT_EQ(device->received.size(), 3u) << "every frame reaches its device either way";
}
