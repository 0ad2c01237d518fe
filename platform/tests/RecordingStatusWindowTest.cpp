/*
 * Checks the status window that records instead of drawing: one test feeds it lines, beeps and a
 * show state and reads them back, the other checks that its message loop blocks until close is
 * called.
 */
#include "platform/StatusWindow.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using platform::RecordingStatusWindow;
using platform::StatusWindow;

TEST(RecordingStatusWindow, RecordsLinesHistoryBeepsAndShow)
{
    RecordingStatusWindow window;
    window.setLine(3, "Invalid CAN hardware!");
    window.setLine(1, "Using user defined namespace");
    window.setLine(3, "vorn OPC Server version 6.00.0010 has been connected");
    window.beep();
    window.beep();
    window.show(StatusWindow::Show::Minimized);

    const std::map<int, std::string> expected = {{1, "Using user defined namespace"},
                                                 {3, "vorn OPC Server version 6.00.0010 has been connected"}};
    EXPECT_EQ(window.lines(), expected);
    ASSERT_EQ(window.history().size(), 3u);
    EXPECT_EQ(window.history()[0], std::make_pair(3, std::string("Invalid CAN hardware!")));
    EXPECT_EQ(window.beeps(), 2);
    EXPECT_EQ(window.lastShow(), StatusWindow::Show::Minimized);
}

TEST(RecordingStatusWindow, LoopRunsUntilClosedFromAnotherThread)
{
    RecordingStatusWindow window;
    auto loop = std::async(std::launch::async, [&] { window.runMessageLoop(); });
    // The timeout shows that the loop is still blocking. The 10 seconds after close are only an
    // upper bound, so a slow machine does not fail the test.
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    window.close();
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // A close that came first is not lost.
    RecordingStatusWindow early;
    early.close();
    early.runMessageLoop();
}

}  // namespace
