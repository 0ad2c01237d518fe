/*
 * Runs the special mode dialog through hex file transfers and single commands without hardware,
 * real waiting time or real message boxes. The fixture writes a small hex file, and advance()
 * moves time on by firing the dialog's timer or by a refresh tick of the loader module. Tests of a
 * whole transfer use runUntil(); tests of single replies use report(), which hands the dialog a
 * chosen command and status. On the way the fixture notes the transfer states and address texts,
 * while module_ and prompts_ record commands, lines, control words and message boxes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <functional>

#include "client/dialogs/service/DialogSpecial.h"
#include "LoaderModule.h"
#include "desktop/testing/SteppedTimer.h"
#include "desktop/testing/FormWidget.h"
#include "desktop/testing/RecordingPrompts.h"

using desktop::testing::RecordingPrompts;

namespace {

using desktop::testing::formWidget;

// The address shown for a line is its digits 5 to 10: "S2080E8000..." gives 0E:8000. The first
// line has a shorter address field, so its first data byte 48 is shown as well: 00:0048.
const QByteArray kLines[] = {"S00600004844521B", "S2080E80000102030459", "S2080F43210A0B0C0D11",
                             "S804000000FB"};
// Lines end in CR LF, the last one included.
const QByteArray kFile =
    QByteArray(kLines[0]) + "\r\n" + kLines[1] + "\r\n" + kLines[2] + "\r\n" + kLines[3] + "\r\n";

// Prompts that let the test act while a message box is open, as the refresh
// ticks of the main window do.
class PromptsWithTicks : public RecordingPrompts {
public:
    std::function<void()> whileOpen_;
    // Runs whileOpen_ inside the dialog's own call, before the box returns, so the test sees the
    // state the dialog has while its message is open. Without a function set it just records the
    // call.
    QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        if (whileOpen_)
            whileOpen_();
        return RecordingPrompts::information(parent, title, text, buttons, defaultButton);
    }
};

// Joins only neighbours: 1, 1, 5, 1 becomes 1, 5, 1. A code that comes back later in the transfer
// therefore stays visible.
QList<quint32> withoutRepeats(const QList<quint32>& codes)
{
    QList<quint32> result;
    for (quint32 code : codes)
        if (result.isEmpty() || result.last() != code)
            result.append(code);
    return result;
}

// Members are built in the order they are declared, and that order counts: dialog_ is given
// timer_, and module_ is given dialog_. The constructor body makes its connections when all of
// them exist.
class DialogSpecialTest : public ::testing::Test {
protected:
    DialogSpecialTest()
    {
        hexPath_ = dir_.filePath("firmware.hex");
        QFile file(hexPath_);
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // doesn't allow.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFile);
        QObject::connect(address(), &QLineEdit::textChanged, [this](const QString& text) {
            if (addresses_.isEmpty() || addresses_.last() != text)
                addresses_.append(text);
        });
        // Notes the state after the module's updates; advance() does so itself only when it fires
        // the timer.
        module_.afterUpdate_ = [this] { noteState(); };
    }

    void noteState()
    {
        // last() needs an element, so states_ must not be empty: it starts with Idle, and
        // startTransfer() resets it to one entry. A state entered and left between two calls goes
        // unnoticed.
        if (states_.last() != dialog_.transferState())
            states_.append(dialog_.transferState());
    }

    template <class T>
    T* form(const char* name)
    {
        return formWidget<T>(dialog_, name);
    }
    QLineEdit* address() { return form<QLineEdit>("txtAddress"); }
    QLineEdit* fileName() { return form<QLineEdit>("txtFileName"); }
    QPushButton* send() { return form<QPushButton>("btnSendHexFile"); }
    QProgressBar* progress() { return form<QProgressBar>("progressBar"); }
    QString info() { return form<QLabel>("txtInfo")->text(); }
    // Send is also disabled by an empty file name, so this is true only while a name is set.
    bool fileControlsEnabled()
    {
        return form<QPushButton>("btnSelectFile")->isEnabled() && form<QWidget>("grpS19Mode")->isEnabled() &&
               fileName()->isEnabled() && send()->isEnabled();
    }

    // The file name must come before the click, since Send is disabled while the field is empty
    // and a click on a disabled button does nothing. The state list is restarted after the click,
    // so it begins with the state the click led to.
    void startTransfer(quint16 deviceClass = 5)
    {
        dialog_.updateDeviceClass(deviceClass);
        dialog_.setHexFilename(hexPath_);
        send()->click();
        states_ = {dialog_.transferState()};
    }

    // One step of time: the dialog's timer when it runs (the prepare wait
    // stops the refresh ticks), else a refresh tick.
    void advance()
    {
        if (timer_->isActive()) {
            // Fired by hand, so the one-second interval costs the test no real time.
            timer_->fire();
            noteState();
        } else {
            module_.tick();
        }
    }

    // The limit of 1000 steps ends a transfer that hangs. A failed ASSERT leaves this helper only;
    // the calling test runs on.
    void runUntil(DialogSpecial::TransferState state)
    {
        for (int step = 0; step < 1000 && dialog_.transferState() != state; ++step)
            advance();
        ASSERT_EQ(dialog_.transferState(), state);
    }

    // A special-control update of the module in the line exchange.
    void report(quint32 command, quint32 status)
    {
        // Goes past module_.tick(), so the loader's own answers don't mix with the replies a test
        // has chosen.
        dialog_.updateModuleSpecialControlStatus(LoaderModule::kSerialNumber, command, status);
    }

    QTemporaryDir dir_;
    QString hexPath_;
    PromptsWithTicks prompts_;
    // The fixture keeps the pointer to fire the timer and to ask whether it runs; it doesn't
    // delete it.
    SteppedTimer* timer_ = new SteppedTimer;
    DialogSpecial dialog_{nullptr, timer_};
    LoaderModule module_{dialog_};
    QList<DialogSpecial::TransferState> states_{DialogSpecial::Idle};
    QStringList addresses_;
};

using S = DialogSpecial::TransferState;

struct WriteCase {
    quint16 deviceClass;
    QStringList burning;  // address digits of the four lines as shown
};

class DialogSpecialWriteTest : public DialogSpecialTest, public ::testing::WithParamInterface<WriteCase> {};

// Follows one successful write from the click to the end, once for each device class in the list
// below.
TEST_P(DialogSpecialWriteTest, WriteTransferRunsThroughEveryState)
{
    const WriteCase& c = GetParam();
    startTransfer(c.deviceClass);
    EXPECT_EQ(dialog_.transferState(), S::RequestingSpecialMode);
    EXPECT_FALSE(form<QPushButton>("btnSelectFile")->isEnabled());
    EXPECT_FALSE(send()->isEnabled());

    runUntil(S::StartingVerify);
    // Progress counts bytes of the file, line ends included: 16 + 20 + 20 + 12 characters and 4
    // times CR LF make 76.
    EXPECT_EQ(progress()->maximum(), kFile.size());
    EXPECT_EQ(progress()->value(), kFile.size());
    runUntil(S::PostFlashing);
    // The bar changes its scale here, from bytes of the file to 20 steps.
    EXPECT_EQ(progress()->maximum(), 20);
    runUntil(S::Idle);
    EXPECT_EQ(progress()->value(), 20);
    module_.tick();  // the module reads back End Special and is let go
    module_.tick();

    EXPECT_EQ(states_, (QList<S>{S::RequestingSpecialMode, S::Preparing, S::RequestingSpecialModeAgain,
                                 S::StartingPass, S::Writing, S::StartingVerify, S::Verifying,
                                 S::StartingPostFlash, S::PostFlashing, S::Idle}));
    // How often a code is repeated depends on the number of ticks spent in a state, so just the
    // order of the codes is compared.
    EXPECT_EQ(withoutRepeats(module_.commands_), (QList<quint32>{14, 3, 1, 5, 1, 6, 7}));
    QList<QByteArray> twice;
    for (const QByteArray& line : kLines)
        twice.append(line);
    // The whole file goes out twice, once while writing and once more while verifying.
    twice += twice;
    EXPECT_EQ(module_.lines_, twice);

    QStringList shown{"Waiting..."};
    for (const QString& digits : c.burning)
        shown.append("Burning: " + digits);
    for (const QString& digits : c.burning)
        shown.append("Comparing: " + digits);
    shown.append("PostFlash");
    // The same four addresses appear under both headings, since the verify pass starts again at
    // the first line.
    EXPECT_EQ(addresses_, shown);

    EXPECT_EQ(module_.controlWords_.first(), 0x0005);
    // The bits set by the first control word, 0x0005, are cleared again in the last one.
    EXPECT_EQ(module_.controlWords_.last(), 0x0000);
    EXPECT_FALSE(module_.moduleStatus() & 0x0040) << "the module left special mode";
    EXPECT_TRUE(fileControlsEnabled());
    // A successful write ends without a message box, unlike a plain compare.
    EXPECT_TRUE(prompts_.calls_.isEmpty());
}

// Class 20 shows data lines as a page and an address in a window at 0x8000: 0x0F4321 shifted right
// by 14 gives 3D, and its low 14 bits, 0x0321, plus 0x8000 give 8321. The first and last lines are
// shown unchanged.
INSTANTIATE_TEST_SUITE_P(DeviceClasses, DialogSpecialWriteTest,
                         ::testing::Values(WriteCase{5, {"00:0048", "0E:8000", "0F:4321", "00:0000"}},
                                           WriteCase{20, {"00:0048", "3A:8000", "3D:8321", "00:0000"}}));

TEST_F(DialogSpecialTest, PrepareWaitsFiveTicksAndStartsAgainOnEveryUpdate)
{
    startTransfer();
    runUntil(S::Preparing);
    EXPECT_EQ(module_.commands_, (QList<quint32>{14}));
    // With the refresh ticks stopped, only the timer can end this state, which is why advance()
    // asks the timer first.
    EXPECT_FALSE(module_.polling_);
    EXPECT_TRUE(timer_->isActive());
    EXPECT_EQ(timer_->interval(), 1000);
    timer_->fire();
    timer_->fire();
    EXPECT_EQ(progress()->value(), 2);
    report(0, 0);  // a late update starts the wait again
    EXPECT_EQ(module_.commands_, (QList<quint32>{14, 14}));
    // The two ticks from before the late update no longer count: four more leave the dialog
    // waiting, and the fifth ends the wait.
    for (int tick = 1; tick < 5; ++tick)
        timer_->fire();
    EXPECT_EQ(dialog_.transferState(), S::Preparing);
    timer_->fire();
    EXPECT_EQ(dialog_.transferState(), S::RequestingSpecialModeAgain);
    EXPECT_FALSE(timer_->isActive());
    EXPECT_EQ(module_.commands_.last(), 3u);
}

TEST_F(DialogSpecialTest, ClassTwentyGetsItsNextLineOnlyAfterReadingBackStandby)
{
    startTransfer(20);
    runUntil(S::Writing);
    report(3, 0x81);
    ASSERT_EQ(module_.lines_.size(), 1);
    // Status 0x84 reports the line as done, but the command read back is still 3. The dialog
    // answers each such report with code 1 and holds the next line back.
    report(3, 0x84);
    report(3, 0x84);
    EXPECT_EQ(module_.lines_.size(), 1);
    EXPECT_EQ(module_.commands_.mid(module_.commands_.size() - 2), (QList<quint32>{1, 1}));
    // Code 1 is now read back together with 0x84, which releases the second line.
    report(1, 0x84);
    EXPECT_EQ(module_.lines_, (QList<QByteArray>{kLines[0], kLines[1]}));
    EXPECT_EQ(address()->text(), "Burning: 3A:8000");
}

// Ticks inside the open message box would reach a transfer that was still running, so the dialog
// has to be Idle before it shows the message.
TEST_F(DialogSpecialTest, CompareTransferEndsIdleBeforeItsMessageAndLeavesSpecialMode)
{
    form<QRadioButton>("chkS19ModeCompare")->setChecked(true);
    QList<S> statesWhileOpen;
    prompts_.whileOpen_ = [this, &statesWhileOpen] {
        // The refresh ticks go on while the box is open.
        for (int tick = 0; tick < 3; ++tick)
            module_.tick();
        statesWhileOpen.append(dialog_.transferState());
    };
    startTransfer();
    runUntil(S::Idle);
    for (int tick = 0; tick < 3; ++tick)
        module_.tick();

    // A compare goes over the file once: no verify pass and no post flash follow.
    EXPECT_EQ(states_, (QList<S>{S::RequestingSpecialMode, S::Preparing, S::RequestingSpecialModeAgain,
                                 S::StartingPass, S::Comparing, S::Idle}));
    // Code 4 stands where a write transfer has 3, and the closing code is 1 instead of 7, so the
    // module isn't told to leave special mode.
    EXPECT_EQ(withoutRepeats(module_.commands_), (QList<quint32>{14, 4, 1}));
    EXPECT_EQ(module_.lines_.size(), 4) << "no line after the end of the file";
    // Entry 0 is the "Waiting..." text of the prepare wait.
    EXPECT_EQ(addresses_.mid(1, 2), (QStringList{"Comparing: 00:0048", "Comparing: 0E:8000"}));
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "information");
    EXPECT_EQ(prompts_.calls_[0].title, "vorn OPC Control");
    EXPECT_EQ(prompts_.calls_[0].text, "HEX file compare complete!");
    EXPECT_EQ(statesWhileOpen, (QList<S>{S::Idle}));
    EXPECT_TRUE(fileControlsEnabled());
    EXPECT_TRUE(module_.moduleStatus() & 0x0040) << "the module stays in special mode";
}

// Two counts run side by side: errors in a row for the current line, where the third ends the
// transfer, and the total shown in the label, which goes on across lines and transfers.
TEST_F(DialogSpecialTest, ChecksumErrorsResendTheLineAndTheThirdInARowGivesUp)
{
    startTransfer();
    runUntil(S::Writing);
    report(3, 0x81);  // line 0 leaves
    report(3, 0x84);
    report(1, 0x81);  // line 1 leaves
    // Status 0x92 reports a checksum error. The line isn't sent within this report but at the next
    // 0x81.
    report(1, 0x92);
    report(1, 0x92);
    EXPECT_EQ(info(), "2 HEX Lines sent again.");
    report(1, 0x81);  // sent again: the error count starts over
    EXPECT_EQ(module_.lines_, (QList<QByteArray>{kLines[0], kLines[1], kLines[1]}));
    report(1, 0x92);
    report(1, 0x92);
    EXPECT_EQ(dialog_.transferState(), S::Writing);
    EXPECT_TRUE(prompts_.calls_.isEmpty());

    const int commandsBefore = module_.commands_.size();
    report(1, 0x92);
    EXPECT_EQ(dialog_.transferState(), S::Failed);
    EXPECT_EQ(module_.commands_.size(), commandsBefore + 1);
    EXPECT_EQ(module_.commands_.last(), 1u);
    // Two errors before the resend and three after it make 5, although only the last three came in
    // a row.
    EXPECT_EQ(info(), "5 HEX Lines sent again.");
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "warning");
    EXPECT_EQ(prompts_.calls_[0].title, "vorn OPC Control");
    EXPECT_EQ(prompts_.calls_[0].text, "3 Checksum Errors while transmitting HEX File. Giving Up!");
    EXPECT_TRUE(fileControlsEnabled());
    report(1, 0x81);
    EXPECT_EQ(module_.lines_.size(), 3) << "a failed transfer sends nothing more";

    // The next transfer starts at the first line; the repeat count goes on.
    startTransfer();
    runUntil(S::Writing);
    report(3, 0x81);
    EXPECT_EQ(module_.lines_.last(), kLines[0]);
    report(3, 0x92);
    // Goes on from the 5 of the failed transfer.
    EXPECT_EQ(info(), "6 HEX Lines sent again.");
}

TEST_F(DialogSpecialTest, AcknowledgeTimeOutAsksForStandbyAndSendsTheLineAgain)
{
    startTransfer();
    runUntil(S::Writing);
    const int commandsBefore = module_.commands_.size();
    report(3, 0x81);  // the line leaves on the first waiting report
    // Brings the waiting reports to 50, the last number that is still tolerated.
    for (int report_ = 2; report_ <= 50; ++report_)
        report(3, 0x81);
    EXPECT_EQ(module_.lines_.size(), 1);
    EXPECT_EQ(module_.commands_.size(), commandsBefore);

    report(3, 0x81);  // the 51st
    // The time-out sends code 1 and the same line within one report, without waiting for another
    // 0x81.
    EXPECT_EQ(module_.commands_.mid(commandsBefore), (QList<quint32>{1}));
    EXPECT_EQ(module_.lines_, (QList<QByteArray>{kLines[0], kLines[0]}));

    // The count starts again after the time-out and after a line-done report.
    for (int report_ = 1; report_ <= 50; ++report_)
        report(1, 0x81);
    report(1, 0x84);
    for (int report_ = 1; report_ <= 50; ++report_)
        report(1, 0x81);
    // Both runs of 50 reports stay below the limit only because the count was started over. Had it
    // gone on, a line would have been sent once more and the list would be longer.
    EXPECT_EQ(module_.lines_, (QList<QByteArray>{kLines[0], kLines[0], kLines[1]}));
    EXPECT_EQ(dialog_.transferState(), S::Writing);
}

// Unlike a checksum error, a compare error isn't retried: the first 0x96 ends the transfer and
// sends code 1.
TEST_F(DialogSpecialTest, CompareErrorGivesUp)
{
    form<QRadioButton>("chkS19ModeCompare")->setChecked(true);
    startTransfer();
    runUntil(S::Comparing);
    report(4, 0x81);
    report(4, 0x96);
    EXPECT_EQ(dialog_.transferState(), S::Failed);
    EXPECT_EQ(module_.commands_.last(), 1u);
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "warning");
    EXPECT_EQ(prompts_.calls_[0].text,
              "Compare Error: Programs in Controller and HEX fileare not identical!");
    EXPECT_TRUE(fileControlsEnabled());
    // A waiting report that would otherwise fetch a line; after the failure nothing is sent.
    report(1, 0x81);
    EXPECT_EQ(module_.lines_.size(), 1);
}

TEST_F(DialogSpecialTest, BlankLinesAreSentEmptyAndALastLineWithoutLineEndIsSent)
{
    // Replaces the file written by the fixture's constructor.
    QFile file(hexPath_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Covers three cases at once: a line end of LF alone, an empty line between two others, and a
    // last line with blanks around it and no line end. The blanks are stripped before sending.
    file.write("S1\n\n  S9  ");
    // Closed before the transfer starts, so that the buffered text is in the file when the dialog
    // reads it.
    file.close();
    startTransfer();
    runUntil(S::Writing);
    // Stops as soon as Writing is left, so the lines of the verify pass don't get into the list.
    for (int step = 0; step < 20 && dialog_.transferState() == S::Writing; ++step)
        advance();
    EXPECT_EQ(dialog_.transferState(), S::StartingVerify);
    EXPECT_EQ(module_.lines_, (QList<QByteArray>{"S1", "", "S9"}));
}

// The refused names leave the dialog Idle with exactly one message box each; a folder fails in the
// same way as a missing file.
TEST_F(DialogSpecialTest, SendIsRefusedWithoutAFileAndDuringATransfer)
{
    struct Case {
        QString name;
        const char* kind;
        QString text;
    };
    const QString missing = dir_.filePath("missing.hex");
    const QString folder = dir_.path();
    for (const Case& c : {Case{"", "information", "Please select a HEX file first!"},
                          Case{missing, "warning", "Can not open HEX file " + missing + "!"},
                          Case{folder, "warning", "Can not open HEX file " + folder + "!"}}) {
        prompts_.calls_.clear();
        dialog_.setHexFilename(c.name);
        // The handler itself, since the button is disabled while the name is empty.
        QMetaObject::invokeMethod(&dialog_, "on_btnSendHexFile_clicked");
        EXPECT_EQ(dialog_.transferState(), S::Idle) << c.name.toStdString();
        ASSERT_EQ(prompts_.calls_.size(), 1);
        EXPECT_EQ(prompts_.calls_[0].kind, c.kind);
        EXPECT_EQ(prompts_.calls_[0].title, "vorn OPC Control");
        EXPECT_EQ(prompts_.calls_[0].text, c.text);
    }

    // While a transfer runs, a file name pushed by the main window leaves Send
    // disabled, and a start request changes nothing.
    startTransfer();
    runUntil(S::Writing);
    report(3, 0x81);
    dialog_.setHexFilename(dir_.filePath("other.hex"));
    EXPECT_FALSE(send()->isEnabled());
    QMetaObject::invokeMethod(&dialog_, "on_btnSendHexFile_clicked");
    EXPECT_EQ(dialog_.transferState(), S::Writing);
    // The second line still comes from the first file, so the new name doesn't touch the running
    // transfer.
    report(3, 0x84);
    report(1, 0x81);
    EXPECT_EQ(module_.lines_, (QList<QByteArray>{kLines[0], kLines[1]}));

    // An empty name pushed during the transfer keeps Send disabled after its end.
    dialog_.setHexFilename("");
    // Status 0x96 also ends a write transfer, which is the short way here to see the controls
    // afterwards.
    report(1, 0x96);
    EXPECT_EQ(dialog_.transferState(), S::Failed);
    EXPECT_TRUE(form<QPushButton>("btnSelectFile")->isEnabled());
    EXPECT_TRUE(fileName()->isEnabled());
    EXPECT_FALSE(send()->isEnabled());
}

TEST_F(DialogSpecialTest, FileChooserStartsAtTheFieldAndCancelEmptiesIt)
{
    dialog_.setHexFilename(hexPath_);
    prompts_.answer(dir_.filePath("new.hex"));
    form<QPushButton>("btnSelectFile")->click();
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "getOpenFileName");
    EXPECT_EQ(prompts_.calls_[0].title, "Open HEX file");
    EXPECT_EQ(prompts_.calls_[0].text, "Motorola HEX files (*.hex)");
    // The chooser is opened with the path that is in the field at the time of the click.
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), hexPath_);
    EXPECT_EQ(fileName()->text(), dir_.filePath("new.hex"));
    EXPECT_TRUE(send()->isEnabled());

    // A cancelled choice is treated like any other: the empty name replaces the earlier one, and
    // that turns Send off.
    form<QPushButton>("btnSelectFile")->click();  // cancelled
    EXPECT_TRUE(fileName()->text().isEmpty());
    EXPECT_FALSE(send()->isEnabled());
}

// The cases share one dialog and depend on their order: the first closes it idle, the second
// starts a transfer, and the third finds that transfer still running.
TEST_F(DialogSpecialTest, ClosingDuringATransferAsks)
{
    struct Case {
        bool running;
        QVariant answer;
        bool staysOpen;
    };
    for (const Case& c : {Case{false, {}, false}, Case{true, int(QMessageBox::No), true},
                          Case{true, int(QMessageBox::Yes), false}}) {
        prompts_.calls_.clear();
        if (c.running && dialog_.transferState() == S::Idle)
            startTransfer();
        // An idle dialog closes without asking, so no answer is prepared for the first case.
        if (c.answer.isValid())
            prompts_.answer(c.answer);
        dialog_.show();
        dialog_.close();
        EXPECT_EQ(dialog_.isVisible(), c.staysOpen);
        ASSERT_EQ(prompts_.calls_.size(), c.running ? 1 : 0);
        if (c.running) {
            EXPECT_EQ(prompts_.calls_[0].kind, "question");
            EXPECT_EQ(prompts_.calls_[0].text,
                      "Update is running! Close anyway? (Update will continue in background)");
        }
    }
    // Hidden, the transfer goes on.
    EXPECT_EQ(dialog_.transferState(), S::RequestingSpecialMode);
    // No tick has run since the transfer started, so this first one takes the hidden dialog to the
    // next state.
    module_.tick();
    EXPECT_EQ(dialog_.transferState(), S::Preparing);
}

TEST_F(DialogSpecialTest, ButtonsSendTheirCodes)
{
    dialog_.updateDeviceClass(5);
    // Special mode has to be reported first: Live Insertion is disabled without it, and a click on
    // a disabled button sends nothing.
    dialog_.updateModuleStatus(0, 0x0040);
    const std::pair<const char*, quint32> buttons[] = {{"btnLiveInsertion", 12},
                                                       {"btnSync", 11},
                                                       {"btnStandby", 1},
                                                       {"btnEndSpecial", 7},
                                                       {"btnFpgaUpdate", 13}};
    for (const auto& [name, code] : buttons) {
        form<QPushButton>(name)->click();
        EXPECT_EQ(module_.commands_.last(), code) << name;
    }
    // One code for each click, nothing in between.
    EXPECT_EQ(module_.commands_.size(), 5);

    // Only the low 16 bits are kept: 0x10012 becomes 0x0012, and adding 0x0005 gives 0x0017.
    dialog_.updateModuleControl(0, 0x10012);
    form<QPushButton>("btnSetSpecial")->click();
    EXPECT_EQ(module_.controlWords_, (QList<quint16>{0x0017}));
}

TEST_F(DialogSpecialTest, DeviceClassAndSpecialModeEnableTheButtons)
{
    struct Case {
        QList<quint16> classes;  // one per opening of the dialog
        bool standby, sync, liveInsertion;
    };
    // The third case shows that class 20 after class 5 switches Sync off again but leaves Standby
    // enabled.
    for (const Case& c :
         {Case{{20}, false, false, false}, Case{{5}, true, true, false}, Case{{5, 20}, true, false, false}}) {
        // A new dialog for each case, since Standby stays enabled from an earlier class.
        DialogSpecial fresh;
        for (quint16 dc : c.classes)
            fresh.updateDeviceClass(dc);
        EXPECT_EQ(formWidget<QPushButton>(fresh, "btnStandby")->isEnabled(), c.standby);
        EXPECT_EQ(formWidget<QPushButton>(fresh, "btnSync")->isEnabled(), c.sync);
        EXPECT_EQ(formWidget<QPushButton>(fresh, "btnLiveInsertion")->isEnabled(), c.liveInsertion);
        EXPECT_FALSE(formWidget<QPushButton>(fresh, "btnPostFlash")->isEnabled());
        // Special mode enables Live Insertion, also for class 20.
        fresh.updateModuleStatus(0, 0x0040);
        EXPECT_TRUE(formWidget<QPushButton>(fresh, "btnLiveInsertion")->isEnabled());
        fresh.updateModuleStatus(0, 0x0000);
        EXPECT_FALSE(formWidget<QPushButton>(fresh, "btnLiveInsertion")->isEnabled());
        EXPECT_FALSE(formWidget<QPushButton>(fresh, "btnPostFlash")->isEnabled());
    }
}

TEST_F(DialogSpecialTest, ReadBackEndSpecialLetsTheModuleGoOnEveryUpdate)
{
    // Gives the dialog the word from which it clears 0x0005: 0x0017 becomes 0x0012.
    dialog_.updateModuleControl(0, 0x0017);
    dialog_.updateModuleStatus(0, 0x0044);
    EXPECT_EQ(form<QLabel>("lblModuleControlStatus")->text(),
              "ModuleControl = 0x0017, ModuleStatus = 0x0044");
    report(7, 0x81);
    EXPECT_EQ(form<QLabel>("lblSpecialControlStatus")->text(),
              "SpecialControl = 0x00000007, SpecialStatus = 0x00000081");
    // The same report again sends the control word again, while code 6 on the next line sends
    // none; hence two words in the list.
    report(7, 0x81);
    report(6, 0x81);
    EXPECT_EQ(module_.controlWords_, (QList<quint16>{0x0012, 0x0012}));

    // During a transfer too.
    startTransfer();
    runUntil(S::Writing);
    // 0x0015 without 0x0005 leaves 0x0010.
    dialog_.updateModuleControl(0, 0x0015);
    report(7, 0x81);
    EXPECT_EQ(module_.controlWords_.last(), 0x0010);
}

// Setting the texts again also empties the file name field, so a file chosen before is lost and
// Send is disabled.
TEST_F(DialogSpecialTest, LanguageChangeSetsTheTextsAgain)
{
    dialog_.setHexFilename(hexPath_);
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the results can be checked at once.
    QCoreApplication::sendEvent(&dialog_, &change);
    EXPECT_EQ(dialog_.windowTitle(), "Special Mode");
    EXPECT_TRUE(fileName()->text().isEmpty());
    EXPECT_FALSE(send()->isEnabled());
}

}  // namespace
