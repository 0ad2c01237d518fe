#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "client/dialogs/service/DialogAutomatic.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

TEST(DialogAutomatic, StartsWithTheFormValuesAndTheModuleScope)
{
    DialogAutomatic dialog;
    EXPECT_EQ(dialog.upperLimit(), 500.0);
    EXPECT_EQ(dialog.lowerLimit(), 300.0);
    EXPECT_EQ(dialog.increment(), 1.0);
    EXPECT_EQ(dialog.scope(), 1);

    // Whole numbers only; the increment cannot go below 1; a lower limit
    // above the upper one is accepted.
    auto* upper = formWidget<QDoubleSpinBox>(dialog, "sbUpper");
    auto* lower = formWidget<QDoubleSpinBox>(dialog, "sbLower");
    auto* increment = formWidget<QDoubleSpinBox>(dialog, "sbIncrement");
    upper->setValue(100.4);
    lower->setValue(20000);
    increment->setValue(0);
    EXPECT_EQ(dialog.upperLimit(), 100.0);
    EXPECT_EQ(dialog.lowerLimit(), 10000.0);
    EXPECT_EQ(dialog.increment(), 1.0);
}

TEST(DialogAutomatic, ScopeFollowsTheRadioButtons)
{
    DialogAutomatic dialog;
    const struct {
        const char* button;
        int scope;
    } cases[] = {{"chkChannel", 0}, {"chkModule", 1}, {"chkSystem", 2}, {"chkSpecial", 3}};
    for (const auto& c : cases) {
        formWidget<QRadioButton>(dialog, c.button)->click();
        EXPECT_EQ(dialog.scope(), c.scope) << c.button;
    }
}

TEST(DialogAutomatic, StartStopTogglesTheCaptionAndTheTimer)
{
    DialogAutomatic dialog;
    QSignalSpy enabled(&dialog, &DialogAutomatic::automaticTimerEnabled);
    auto* button = formWidget<QPushButton>(dialog, "btnStartStop");
    EXPECT_EQ(button->text(), "Start");
    button->click();
    EXPECT_EQ(button->text(), "Stop");
    button->click();
    EXPECT_EQ(button->text(), "Start");
    ASSERT_EQ(enabled.size(), 2);
    EXPECT_TRUE(enabled[0][0].toBool());
    EXPECT_FALSE(enabled[1][0].toBool());
}

TEST(DialogAutomatic, EveryIntervalChangeEmitsMilliseconds)
{
    DialogAutomatic dialog;
    QSignalSpy interval(&dialog, &DialogAutomatic::automaticTimerIntervalChanged);
    auto* seconds = formWidget<QSpinBox>(dialog, "sbInterval");
    EXPECT_EQ(seconds->value(), 30);
    seconds->setValue(4);
    seconds->setValue(1);     // below the range: stays 4, no signal
    seconds->setValue(9999);  // above: 3600
    ASSERT_EQ(interval.size(), 2);
    EXPECT_EQ(interval[0][0].toInt(), 4000);
    EXPECT_EQ(interval[1][0].toInt(), 3600000);
}

TEST(DialogAutomatic, LogAppendsOneParagraphPerMessage)
{
    DialogAutomatic dialog;
    dialog.log("12:00:01: can0.QMA_0x10.3.VSet = 400 (demand was 401)");
    dialog.log("12:00:31: second");
    const QTextDocument* log = formWidget<QTextEdit>(dialog, "txtLog")->document();
    ASSERT_EQ(log->blockCount(), 2);
    EXPECT_EQ(log->firstBlock().text(), "12:00:01: can0.QMA_0x10.3.VSet = 400 (demand was 401)");
    EXPECT_EQ(log->lastBlock().text(), "12:00:31: second");
}

}  // namespace
