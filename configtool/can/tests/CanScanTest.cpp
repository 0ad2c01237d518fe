// The scan without a window, against the stand-in library: its phases, what it
// reports of the frames it receives, the identity runs, the idle log-off and
// its pauses, and that each scan keeps its binding and its modules to itself.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "StandinCan.h"
#include "configtool/can/CanScan.h"

namespace {

using Calls = std::vector<std::string>;

bool contains(const Calls& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class CanScanTest : public ::testing::Test {
protected:
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static like the application itself. An application that already exists is kept, since Qt
    // allows only one per process.
    static void SetUpTestSuite()
    {
        // The identity runs are queued on the event loop.
        static int argc = 1;
        static char name[] = "configtool_can_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication app(argc, argv);
    }
    void SetUp() override
    {
        standin::reset();
        scan_.setLibraryFile(STANDIN_LIBRARY);
        scan_.bindLibrary();
        QObject::connect(&scan_, &CanScan::crateFound, [this](quint8 line, quint16 id) {
            reports_.push_back("crate " + std::to_string(line) + " " + std::to_string(id));
        });
        QObject::connect(&scan_, &CanScan::moduleFound,
                         [this](int count) { reports_.push_back("found " + std::to_string(count)); });
        QObject::connect(&scan_, &CanScan::moduleIdentified,
                         [this](quint16 id, quint8 deviceClass, quint8 channels) {
                             reports_.push_back("identified " + std::to_string(id) + " " +
                                                std::to_string(deviceClass) + " " + std::to_string(channels));
                         });
        QObject::connect(&scan_, &CanScan::implausibleModule,
                         [this](quint16 id) { reports_.push_back("implausible " + std::to_string(id)); });
        QObject::connect(&scan_, &CanScan::settled, [this] { reports_.push_back("settled"); });
        QObject::connect(&scan_, &CanScan::pauseRequested,
                         [this](int ms) { reports_.push_back("pause " + std::to_string(ms)); });
        standin::takeCalls();
    }
    void TearDown() override
    {
        // The message is built only when the expectation fails, so front() is not reached with an
        // empty list.
        const auto violations = standin::violations();
        EXPECT_TRUE(violations.empty()) << violations.front();
    }

    // A good tick on line 1, then the identity run it queued.
    void tick(bool readFrames = true)
    {
        // goodTick() only queues the identity run; processEvents() lets it happen before the test
        // looks at calls and reports.
        scan_.goodTick(1, readFrames);
        QCoreApplication::processEvents();
    }
    std::vector<std::string> takeReports() { return std::exchange(reports_, {}); }

    CanScan scan_;
    std::vector<std::string> reports_;
};

TEST_F(CanScanTest, GoodTicksEmptyTheListLogOffThenSettle)
{
    scan_.addModule(0x1228, 24);
    tick();
    EXPECT_EQ(standin::takeCalls(), (Calls{"WriteReadRTRfCan 17e8 []", "ReadfCan 1000", "ReadfBuff 1000"}));
    EXPECT_TRUE(scan_.modules().empty());
    tick();
    const Calls second = standin::takeCalls();
    // The log-offs run from 0x200 to 0x3F8 in steps of 8: 0x1F8 / 8 + 1 = 64 calls. They come
    // before the other three, hence index 63 for the last one.
    EXPECT_EQ(second.size(), 64u + 3u);
    EXPECT_EQ(second.front(), "LogOnOff 0200 0");
    EXPECT_EQ(second[63], "LogOnOff 03f8 0");
    for (int i = 3; i <= 10; ++i)
        tick();
    EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "settled"), 0);
    tick();
    EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "settled"), 1) << "at the eleventh good tick";
    takeReports();

    // A failed status check resets the line, asks for a pause and starts the phases again.
    scan_.addModule(0x1230, 24);
    standin::takeCalls();
    // The tick count starts over here: the next tick is number one again, nine more bring it to
    // ten without a report, and the one after that settles.
    scan_.restartAfterStatusFailure(1);
    EXPECT_EQ(standin::takeCalls(), Calls{"ResetCan 1"});
    EXPECT_EQ(takeReports(), std::vector<std::string>{"pause 200"});
    EXPECT_EQ(scan_.modules().size(), 1u) << "the list is emptied at the next good tick";
    tick();
    EXPECT_TRUE(scan_.modules().empty());
    for (int i = 2; i <= 10; ++i)
        tick();
    EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "settled"), 0);
    tick();
    EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "settled"), 1);
}

TEST_F(CanScanTest, ReportsCratesNewModulesAndIdentities)
{
    // D5 0x60 and D6 0x80 give 0x608, which is 1544. The same crate answers both ticks and is
    // reported both times.
    standin::answerRemote(0x17E8, {0x7E8, {0, 0, 0, 0, 0, 0x60, 0x80, 0}});
    tick();
    tick();
    EXPECT_EQ(takeReports(), (std::vector<std::string>{"crate 1 1544", "crate 1 1544"}));
    standin::takeCalls();

    // Both answers are keyed to id words with bit 0 set. The first module gives 8 channels and is
    // accepted; the second gives 65 and is expected as implausible.
    standin::answerRead(0x1229, 0xE0, {0x228, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 8}});
    standin::answerRead(0x1231, 0xE0, {0x230, {0xE0, 0x48, 0x01, 0x24, 0x12, 0x15, 65}});
    // One tick reads all three frames. The middle one yields crate 0x610, or 1552; the last has
    // bit 0 set in its identifier and is still logged on as 1230.
    standin::receive({0x228, {0xD8, 0x00, 24}});
    standin::receive({0x7E7, {0, 0, 0, 0, 0, 0x61, 0x00, 0}});
    standin::receive({0x231, {0xD8, 0x00, 24}});
    tick();
    // The identities come last because their run waits in the event loop until goodTick() has gone
    // through the frames. The remote answer for 0x608 is still scripted, so its absence shows that
    // this third tick sends no crate request.
    EXPECT_EQ(takeReports(), (std::vector<std::string>{"found 1", "crate 1 1552", "found 2",
                                                       "identified 552 24 8", "implausible 560"}));
    const Calls calls = standin::takeCalls();
    EXPECT_TRUE(contains(calls, "LogOnOff 1228 1"));
    EXPECT_TRUE(contains(calls, "LogOnOff 1230 1"));
    ASSERT_EQ(scan_.modules().size(), 2u);

    // A known module's request logs it on again and ends the tick: no run, the rest waits.
    standin::receive({0x228, {0xD8, 0x00, 24}});
    standin::receive({0x238, {0xD8, 0x00, 24}});
    tick();
    EXPECT_EQ(standin::takeCalls(), (Calls{"ReadfCan 1000", "LogOnOff 1228 1"}));
    EXPECT_TRUE(takeReports().empty());
    // The frame of 0x238 is still waiting in the queue; had it been read, the list would have
    // grown to three.
    tick(false);
    EXPECT_EQ(scan_.modules().size(), 2u) << "a closed line's frames are not read";
}

TEST_F(CanScanTest, AnIdleLineIsLoggedOffWithAPauseAfterwards)
{
    tick();
    tick();
    takeReports();
    standin::takeCalls();
    // Zero means that no log-off was seen. The calls are taken at each pass, so a match belongs to
    // that tick alone.
    int logOffTick = 0;
    for (int i = 1; i <= 6 && !logOffTick; ++i) {
        tick();
        if (contains(standin::takeCalls(), "LogOnOff 0200 0"))
            logOffTick = i;
    }
    EXPECT_EQ(logOffTick, 5);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"pause 100"});
}

TEST_F(CanScanTest, EachScanKeepsItsBindingAndModulesToItself)
{
    CanScan other;
    EXPECT_FALSE(other.isBound());
    scan_.addModule(0x1228, 24);
    EXPECT_TRUE(other.modules().empty());
    other.queryCrate(1);
    other.logOffAllModules(1);
    other.sendLineCommand(1, 2);
    EXPECT_TRUE(standin::takeCalls().empty()) << "an unbound scan sends nothing";
    scan_.sendLineCommand(1, 2);
    EXPECT_EQ(standin::takeCalls(), Calls{"Write2Can 1000 [02]"});
    other.setLibraryFile(STANDIN_LIBRARY);
    other.bindLibrary();
    other.clearModuleList(1);
    EXPECT_EQ(scan_.modules().size(), 1u);
    EXPECT_EQ(standin::takeCalls(), Calls{"WriteReadRTRfCan 17e8 []"});
}

}  // namespace
