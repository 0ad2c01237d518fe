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
    QString text() { return formWidget<QTextEdit>(dialog, "txtLog")->toPlainText(); }
    // Runs the dialog modally as the main window does, with `during` acting
    // from inside the modal loop.
    int run(std::function<void()> during)
    {
        QTimer::singleShot(0, &dialog, during);
        return dialog.exec();
    }

    DialogWriteProfile dialog;
};

TEST_F(DialogWriteProfileTest, LinesFollowOneAnotherEachWithItsLineEnd)
{
    dialog.show();
    dialog.addToLog("Using profile from file /tmp/module.prof\n");
    dialog.addToLog("Channel 0: VSet = 100");
    dialog.addToLog("");
    dialog.addToLog("Channel 1: VSet = 200");
    EXPECT_EQ(text(), "Using profile from file /tmp/module.prof\n\nChannel 0: VSet = 100\n\n"
                      "Channel 1: VSet = 200\n");
}

TEST_F(DialogWriteProfileTest, EveryShowingStartsWithAnEmptyLog)
{
    dialog.addToLog("while hidden");
    dialog.show();
    EXPECT_TRUE(text().isEmpty());
    dialog.addToLog("first load");
    dialog.hide();
    dialog.show();
    EXPECT_TRUE(text().isEmpty());
}

TEST_F(DialogWriteProfileTest, OkAcceptsAndCancelOrCloseRejects)
{
    const std::pair<const char*, int> cases[] = {{"btnOK", 1}, {"btnCancel", 0}, {"", 0}};
    for (const auto& [button, result] : cases) {
        const QString name = button;
        EXPECT_EQ(run([this, name] {
                      if (name.isEmpty())
                          dialog.close();
                      else
                          formWidget<QPushButton>(dialog, name)->click();
                  }),
                  result)
            << button;
        EXPECT_FALSE(dialog.isVisible());
    }
}

}  // namespace
