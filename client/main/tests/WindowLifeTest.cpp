// The window's wait that keeps events running, and a change of language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include "FakeDevices.h"
#include "SettingsSandbox.h"

namespace {

using fakes::SettingsSandbox;
using fakes::TestWindow;

TEST(Delay, WaitsTheTimeWhileEventsAndTicksRun)
{
    SettingsSandbox sandbox;
    TestWindow t({"can0.ma05."}, [](fakes::FakeModule& m) { fakes::makeConnected(m, 480123, 2); });
    bool timerRan = false;
    QTimer::singleShot(10, [&] { timerRan = true; });
    QTimer::singleShot(20, [&] { t.tick(); });  // a tick inside the wait
    QElapsedTimer clock;
    clock.start();
    // Both single shots are due, at 10 and 20 ms, well before the 120 ms end, so they can run only
    // if delay() processes events; a plain sleep would leave timerRan false.
    t.window->delay(120);
    EXPECT_GE(clock.elapsed(), 118) << "a clock of whole milliseconds may end the wait a little early";
    EXPECT_TRUE(timerRan);
    // The only tick the test fires is the one at 20 ms, so this state is read after a refresh that
    // ran inside delay().
    EXPECT_EQ(t.window->moduleState(0), VornControl::Connected);

    clock.restart();
    t.window->delay(0);
    t.window->delay(-5);
    EXPECT_LT(clock.elapsed(), 1000) << "nothing to wait for";
}

TEST(LanguageChange, TextsAreSetAgainAndTheHeaderComesBack)
{
    SettingsSandbox sandbox;
    TestWindow t({"can0.ma05."}, [](fakes::FakeModule& m) { fakes::makeConnected(m, 480123, 2); });
    t.tick();
    auto serial = [&] { return t.window->findChild<QLabel*>("lblSerial")->text(); };
    ASSERT_EQ(serial(), QString("480123"));

    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the texts can be compared without running
    // the event loop.
    QCoreApplication::sendEvent(t.window.get(), &change);
    EXPECT_EQ(t.window->windowTitle(), QString("vorn OPC Control Version 1.0"));
    EXPECT_EQ(t.window->findChild<QAction*>("actionQuit")->text(), QString("&Quit"));
    // The serial number comes from the device, so it is expected back only after a refresh.
    t.tick();
    EXPECT_EQ(serial(), QString("480123"));
}

}  // namespace
