/*
 * Drives a real DialogWriteProfile through its public calls and reads the result back from its
 * child widgets, found by object name. Log tests show the dialog without blocking, while the
 * closing test runs it modally and acts from inside its event loop.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "client/dialogs/service/DialogWriteProfile.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

class DialogWriteProfileTest : public ::testing::Test {
protected:
    QString text() { return formWidget<QTextEdit>(dialog_, "txtLog")->toPlainText(); }
    // Runs the dialog modally as the main window does, with `during` acting
    // from inside the modal loop.
    int run(std::function<void()> during)
    {
        // The zero timer is queued before exec() blocks and fires once the modal loop runs;
        // calling during() directly would act on a dialog not yet open.
        QTimer::singleShot(0, &dialog_, during);
        return dialog_.exec();
    }

    DialogWriteProfile dialog_;
};

TEST_F(DialogWriteProfileTest, LinesFollowOneAnotherEachWithItsLineEnd)
{
    dialog_.show();
    dialog_.addToLog("Using profile from file /tmp/module.prof\n");
    dialog_.addToLog("Channel 0: VSet = 100");
    dialog_.addToLog("");
    dialog_.addToLog("Channel 1: VSet = 200");
    EXPECT_EQ(text(), "Using profile from file /tmp/module.prof\n\nChannel 0: VSet = 100\n\n"
                      "Channel 1: VSet = 200\n");
}

TEST_F(DialogWriteProfileTest, EveryShowingStartsWithAnEmptyLog)
{
    // Showing discards earlier text, so a caller has to show the dialog first and log afterwards.
    dialog_.addToLog("while hidden");
    dialog_.show();
    EXPECT_TRUE(text().isEmpty());
    dialog_.addToLog("first load");
    dialog_.hide();
    dialog_.show();
    EXPECT_TRUE(text().isEmpty());
}

TEST_F(DialogWriteProfileTest, OkAcceptsAndCancelOrCloseRejects)
{
    const std::pair<const char*, int> cases[] = {{"btnOK", 1}, {"btnCancel", 0}, {"", 0}};
    for (const auto& [button, result] : cases) {
        const QString name = button;
        EXPECT_EQ(run([this, name] {
                      if (name.isEmpty())
                          dialog_.close();
                      else
                          formWidget<QPushButton>(dialog_, name)->click();
                  }),
                  result)
            << button;
        // The cases share one dialog, so each must leave it hidden for the next exec().
        EXPECT_FALSE(dialog_.isVisible());
    }
}

}  // namespace
