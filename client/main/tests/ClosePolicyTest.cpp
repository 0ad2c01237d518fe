// What closing the window does with the channels, by OnExitBehaviour.
#include <gtest/gtest.h>

#include <QAction>

#include "FakeDevices.h"
#include "SettingsSandbox.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using desktop::testing::RecordingPrompts;
using fakes::SettingsSandbox;
using fakes::TestWindow;

const QString kAllOff = "SetSelectedChannelsOff(4294967295)";

struct Case {
    const char* what;
    const char* onExit;  // nullptr: not stored
    int modules;
    QVariant answer;  // the answer to the question, if one is asked
    bool asked;
    bool closes;
    bool switchesOff;
};

TEST(ClosePolicy, OnExitBehaviourDecides)
{
    const Case cases[] = {
        {"2 leaves the channels on", "2", 2, {}, false, true, false},
        {"1 switches off without asking", "1", 2, {}, false, true, true},
        {"any other value switches off", "7", 2, {}, false, true, true},
        {"0 without modules closes at once", "0", 0, {}, false, true, false},
        {"not stored, like 0", nullptr, 2, int(QMessageBox::No), true, true, false},
        {"0, Yes switches off", "0", 2, int(QMessageBox::Yes), true, true, true},
        {"0, No leaves them", "0", 2, int(QMessageBox::No), true, true, false},
        {"0, Cancel keeps the window", "0", 2, int(QMessageBox::Cancel), true, false, false},
        {"0, box closed keeps the window", "0", 2, int(QMessageBox::NoButton), true, false, false},
    };
    for (const Case& c : cases) {
        SettingsSandbox sandbox;
        if (c.onExit)
            sandbox.setUser("OnExitBehaviour", c.onExit);
        RecordingPrompts prompts;
        if (c.answer.isValid())
            prompts.answer(c.answer);
        QStringList entries;
        for (int i = 0; i < c.modules; ++i)
            entries << QString("can0.ma0%1.").arg(i + 5);
        TestWindow t(entries);
        t.window->show();
        ASSERT_TRUE(t.refreshTimer().isActive());

        EXPECT_EQ(t.window->close(), c.closes) << c.what;

        EXPECT_EQ(t.window->isVisible(), !c.closes) << c.what;
        EXPECT_EQ(t.refreshTimer().isActive(), !c.closes) << c.what << ": polling";
        ASSERT_EQ(prompts.calls_.size(), c.asked ? 1 : 0) << c.what;
        if (c.asked) {
            EXPECT_EQ(prompts.calls_[0].kind, QString("question"));
            EXPECT_EQ(prompts.calls_[0].title, QString("vorn OPC Control"));
            EXPECT_EQ(prompts.calls_[0].text, QString("Ramp down all high voltages?"));
        }
        for (int i = 0; i < c.modules; ++i) {
            EXPECT_EQ(t.module(i).calls_, c.switchesOff ? QStringList{kAllOff} : QStringList())
                << c.what << ", module " << i;
        }
    }
}

TEST(ClosePolicy, QuitClosesThroughThePolicy)
{
    SettingsSandbox sandbox;
    RecordingPrompts prompts;
    prompts.answer(int(QMessageBox::Cancel));
    TestWindow t({"can0.ma05."});
    t.window->show();
    t.window->findChild<QAction*>("actionQuit")->trigger();
    EXPECT_EQ(prompts.calls_.size(), 1);
    EXPECT_TRUE(t.window->isVisible());
    EXPECT_TRUE(t.refreshTimer().isActive());

    t.window->findChild<QAction*>("actionQuit")->trigger();  // the next answer: Yes
    EXPECT_FALSE(t.window->isVisible());
    EXPECT_EQ(t.module(0).calls_, QStringList{kAllOff});
}

TEST(HelpMenu, AboutQtShowsQtsBox)
{
    SettingsSandbox sandbox;
    RecordingPrompts prompts;
    TestWindow t({});
    t.window->findChild<QAction*>("actionAboutQt")->trigger();
    ASSERT_EQ(prompts.calls_.size(), 1);
    EXPECT_EQ(prompts.calls_[0].kind, QString("aboutQt"));
}

}  // namespace
