// Saving and loading module profiles from the window's menu, and the write of
// a loaded profile into the module: its calls in order, its read-backs and
// the texts with which it gives up.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include "client/dialogs/service/DialogWriteProfile.h"
#include "LoopbackModule.h"
#include "SettingsSandbox.h"
#include "client/main/VornControl.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using desktop::testing::RecordingPrompts;
using loopback::LoopbackModule;
using loopback::LoopbackWindow;

// Serves for both words: the status that the write polls for STOP, and bit 2 of the control words
// expected below, such as 4164 = 0x1000 | 0x0040 | 0x0004.
constexpr quint32 kStop = 0x0004;

// Keeps the order of the prompts and drops the other kinds, so a test can compare a whole list of
// warnings without the file dialog that comes before them.
QStringList promptTexts(const RecordingPrompts& prompts, const QString& kind)
{
    QStringList texts;
    for (const auto& call : prompts.calls_)
        if (call.kind == kind)
            texts << call.text;
    return texts;
}

// A profile of two channels for a module that reports STOP mode.
const QByteArray kTwoChannels =
    "[Module]\nControl=0x1000\nEventMask=0x0022\nEventChannelMask=0x00000003\n"
    "EventGroupMask=0x00000001\nRestartTime=7\nAdcSamples=50\nDigitalFilter=16\n"
    "VoltageRampSpeed=2.000\nCurrentRampSpeed=40.000\n"
    "[Channel0]\nControl=0x0008\nEventMask=0x0004\nVoltageSet=100.000\nCurrentSet=0.001000\n"
    "VoltageIlkMinSet=1.000\nVoltageIlkMaxSet=200.000\nCurrentIlkMinSet=0.000100\n"
    "CurrentIlkMaxSet=0.002000\nVoltageMaxSet=3000.000\nCurrentMaxSet=0.003000\n"
    "[Channel1]\nControl=0x0000\nEventMask=0x0000\nVoltageSet=200.000\nCurrentSet=0.000200\n"
    "VoltageIlkMinSet=2.000\nVoltageIlkMaxSet=300.000\nCurrentIlkMinSet=0.000100\n"
    "CurrentIlkMaxSet=0.000500\nVoltageMaxSet=2500.000\nCurrentMaxSet=0.000500\n";

// Channels of 3000 V and 3 mA at most, as the module's hardware gives them.
void hasNominals(LoopbackModule& module)
{
    // Readings are keyed as "name/channel". A hundred entries cover the largest module used here,
    // the one with 100 channels; for smaller modules the surplus does no harm.
    for (int n = 0; n < 100; ++n) {
        module.values_[QString("GetChannelVoltageHardwareNominal/%1").arg(n)] = 3000.0f;
        module.values_[QString("GetChannelCurrentHardwareNominal/%1").arg(n)] = 0.003f;
    }
}

// With the STOP bit present from the start, the write passes its wait at the first status read. A
// test that sets up hasNominals alone gets a module on which that wait runs out.
void reportsStop(LoopbackModule& module)
{
    hasNominals(module);
    module.values_["GetModuleStatus"] = kStop;
}

// Drives the real menu actions of a loopback window. Answers have to be prepared before the action
// is triggered, because trigger() returns after the dialogs are finished: file names and message
// box buttons go into prompts_, and the profile dialog is answered from a timer.
class ProfileMenu : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.path() + "/" + name; }

    void trigger(LoopbackWindow& w, const char* action) const
    {
        // The slot runs inside this call, so the status bar, the recorded prompts and the module's
        // log can be checked on the next line.
        w.window_->findChild<QAction*>(action)->trigger();
    }

    // Presses Ok or Cancel in the profile dialog once it runs.
    static void answerProfileDialog(LoopbackWindow& w, bool ok)
    {
        // The lambda runs after this function has returned, so it captures the window pointer by
        // value and not the reference to the local wrapper.
        VornControl* window = w.window_.get();
        // A zero timer fires when events are next processed, which here is in the dialog's own
        // loop inside trigger(). Armed after the trigger it would come too late, as the dialog
        // blocks until it is answered. With the window as context, the timer is dropped if the
        // window goes first.
        QTimer::singleShot(0, window, [window, ok] {
            auto* dialog = window->findChild<DialogWriteProfile*>();
            // A failing ASSERT leaves just this lambda, not the test that armed it.
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            // Modal from the moment it shows: the window takes no input (no other
            // module, no second load) until the listing is answered.
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            dialog->findChild<QPushButton*>(ok ? "btnOK" : "btnCancel")->click();
        });
    }

    // Loads `file` through the menu and answers the profile dialog.
    void load(LoopbackWindow& w, const QString& file, bool ok)
    {
        // The file name is asked for first and the listing shown second; both answers have to be
        // in place before the action starts.
        prompts_.answer(path(file));
        answerProfileDialog(w, ok);
        trigger(w, "actionLoadProfile");
    }

    // Truncates, so that a loop can write p.txt anew in each round. Without the Text flag the
    // bytes reach the disk unchanged, which the binary and UTF-16 cases need. QFile closes and
    // flushes when it goes out of scope, so the file is complete on return.
    void writeProfileFile(const QString& name, const QByteArray& text) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Declared first, so it is set up before the other members and outlives them. The windows are
    // locals of the test bodies and are gone before any of the three.
    fakes::SettingsSandbox sandbox_;
    // Records each prompt in calls_ and gives the queued answers in order. A file dialog with no
    // answer queued counts as cancelled, which several tests use just to read the proposed path.
    RecordingPrompts prompts_;
    QTemporaryDir dir_;
};

// Each save proposes the folder of the save before it: the first round starts in the program's
// folder, the later ones in the temporary folder. The proposed name stays 480100.txt whatever name
// was chosen last.
TEST_F(ProfileMenu, SaveProposesTheSerialNumberInTheProfileFolderAndAddsTheSuffix)
{
    // One module with two channels; the tests below vary the second number and may pass a function
    // that prepares the module.
    LoopbackWindow w(1, 2);
    const QString programFolder = w.window_->profilePath();

    // The suffix is compared without regard to case, so PROFILE.TXT stays as it is. Any other
    // suffix is kept and .txt is added behind it, as with bench.ini.
    const struct {
        QString chosen;
        QString written;
    } cases[] = {
        {"profile", "profile.txt"},
        {"PROFILE.TXT", "PROFILE.TXT"},
        {"bench.ini", "bench.ini.txt"},
    };
    QString proposedFolder = programFolder;
    for (const auto& c : cases) {
        // Forgets the prompts of the round before, so that calls_[0] is the one this round causes.
        prompts_.calls_.clear();
        prompts_.answer(path(c.chosen));
        trigger(w, "actionSaveProfile");
        ASSERT_EQ(prompts_.calls_.size(), 1);
        EXPECT_EQ(prompts_.calls_[0].kind, QString("getSaveFileName"));
        EXPECT_EQ(prompts_.calls_[0].title, QString("Save Module Profile"));
        EXPECT_EQ(prompts_.calls_[0].text, QString("Profile Files (*.txt)"));
        EXPECT_EQ(prompts_.calls_[0].preset.toString(), proposedFolder + "/480100.txt");
        EXPECT_TRUE(QFile::exists(path(c.written))) << c.written.toStdString();
        EXPECT_EQ(w.window_->statusBar()->currentMessage(),
                  QString("Profile saved to file %1.").arg(path(c.written)));
        EXPECT_TRUE(w.refreshTimer().isActive());
        // From the second round on, the folder just saved to is the one proposed.
        proposedFolder = dir_.path();
    }
    EXPECT_EQ(w.window_->profilePath(), dir_.path());

    prompts_.calls_.clear();
    prompts_.answer(QVariant());  // Cancel
    // Stopped by hand, because a running timer would look the same whether or not the cancelled
    // save had started it again.
    w.refreshTimer().stop();
    trigger(w, "actionSaveProfile");
    EXPECT_FALSE(w.refreshTimer().isActive()) << "a cancelled save leaves the timer alone";
}

// Two ways to fail: the target exists but is a folder, or its parent folder is missing. Both put
// the same text in the status bar and in a warning, and the refresh timer has to be running
// afterwards.
TEST_F(ProfileMenu, AProfileThatCannotBeWrittenSaysWhy)
{
    LoopbackWindow w(1, 2);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.txt"));  // a folder where the file should go
    const struct {
        QString file;
        QString reason;
    } cases[] = {
        {path("taken.txt"), "The file there is not a profile and is left as it is. It is a folder."},
        {path("gone/p.txt"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        prompts_.calls_.clear();
        // A marker text: the check below passes only if the failed save replaces it with its own
        // message.
        w.window_->statusBar()->showMessage("before");
        prompts_.answer(c.file);
        trigger(w, "actionSaveProfile");

        // Passing both strings in one arg() call replaces them in a single pass, so a percent sign
        // with a digit in the path would not be taken for a placeholder.
        const QString failure = QString("Profile could not be saved to file %1: %2").arg(c.file, c.reason);
        EXPECT_EQ(w.window_->statusBar()->currentMessage(), failure);
        EXPECT_EQ(promptTexts(prompts_, "warning"), QStringList{failure});
        EXPECT_TRUE(w.refreshTimer().isActive());
    }
    // The failed save must not create the missing parent folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(path("gone")));
}

TEST_F(ProfileMenu, SaveProposesTheHomeFolderWhenTheProfileFolderTakesNoFiles)
{
    LoopbackWindow w(1, 2);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    // A successful save makes "sub" the profile folder. Removing it afterwards leaves the window
    // with a remembered folder that no longer exists.
    prompts_.answer(path("sub/p.txt"));
    trigger(w, "actionSaveProfile");
    ASSERT_EQ(w.window_->profilePath(), path("sub"));
    ASSERT_TRUE(QDir(path("sub")).removeRecursively());

    prompts_.calls_.clear();
    trigger(w, "actionSaveProfile");  // cancelled
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), QDir::homePath() + "/480100.txt");
}

TEST_F(ProfileMenu, LoadListsTheFileAndRemembersItsFolder)
{
    // The nominals are needed even though nothing is written: the file's values are checked
    // against them before the listing is shown, and 12.5 V has to lie within 0...3000 V.
    LoopbackWindow w(1, 1, hasNominals);
    const QString programFolder = w.window_->profilePath();
    // Many keys are left out and the file has a group for a second channel that the module lacks.
    // The missing keys still get their lines in the listing, while [Channel1] gets none.
    writeProfileFile("1234.txt", "[Module]\nControl=0x00AB\n[Channel0]\nVoltageSet=12.5\nVoltageMaxSet=3000\n"
                                 "[Channel1]\nVoltageSet=99\n");
    QSignalSpy lines(w.window_.get(), &VornControl::addLineToWriteProfileLog);
    // The dialog is cancelled, yet the folder is remembered: choosing the file is enough.
    load(w, "1234.txt", false);

    ASSERT_GE(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].title, QString("Load Module Profile"));
    EXPECT_EQ(prompts_.calls_[0].text, QString("Profile Files (*.txt)"));
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), programFolder);
    EXPECT_EQ(w.window_->profilePath(), dir_.path());

    QStringList emitted;
    for (const auto& args : lines)
        emitted << args.at(0).toString();
    ASSERT_EQ(emitted.size(), 1 + 9 + 11) << "the file, the module, one channel";
    // The text ends with a line break of its own, which shows up as the blank line after it in the
    // dialog.
    EXPECT_EQ(emitted[0], "Using profile from file " + path("1234.txt") + "\n");
    EXPECT_EQ(emitted[1], QString("Module.Control\t\t0x00ab"));
    EXPECT_EQ(emitted[13], QString("Channel0.VoltageSet (V)\t\t12.5"));

    // The dialog shows the listing, one line each.
    auto* log = w.window_->findChild<DialogWriteProfile*>()->findChild<QTextEdit*>("txtLog");
    EXPECT_TRUE(log->toPlainText().startsWith("Using profile from file " + path("1234.txt") +
                                              "\n\nModule.Control\t\t0x00ab\n"));

    // The next save and load start in that folder.
    prompts_.calls_.clear();
    // No answer is queued, so the dialog counts as cancelled and just its proposed path is looked
    // at.
    trigger(w, "actionSaveProfile");
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), dir_.path() + "/480100.txt");
    prompts_.calls_.clear();
    trigger(w, "actionLoadProfile");
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), dir_.path());
}

TEST_F(ProfileMenu, AFileThatCannotBeReadIsNotListed)
{
    LoopbackWindow w(1, 2);
    // A folder with a profile's name exists but cannot be read as a file, so a check for existence
    // alone would let it through.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.txt"));
    for (const char* name : {"missing.txt", "folder.txt"}) {
        prompts_.calls_.clear();
        prompts_.answer(path(name));
        QSignalSpy lines(w.window_.get(), &VornControl::addLineToWriteProfileLog);
        trigger(w, "actionLoadProfile");
        EXPECT_EQ(promptTexts(prompts_, "warning"),
                  QStringList{"Can not open the profile file " + path(name) + "."});
        EXPECT_TRUE(lines.isEmpty());
        // The dialog is created on first use; finding none shows that the load stopped before the
        // listing.
        EXPECT_EQ(w.window_->findChild<DialogWriteProfile*>(), nullptr);
    }
    EXPECT_TRUE(w.refreshTimer().isActive());
}

TEST_F(ProfileMenu, CancellingTheProfileDialogWritesNothingAndPollingGoesOn)
{
    // The nominals let the file pass its check, so that the dialog opens at all. STOP mode is not
    // needed, as the write is not reached.
    LoopbackWindow w(1, 2, hasNominals);
    writeProfileFile("p.txt", kTwoChannels);
    load(w, "p.txt", false);
    EXPECT_TRUE(w.module().callsOf("Set").isEmpty()) << w.module().log().join(' ').toStdString();
    EXPECT_TRUE(w.refreshTimer().isActive());
    // The closed dialog stays a child of the window, and the next load has to use it again instead
    // of adding a second one.
    EXPECT_EQ(w.window_->findChildren<DialogWriteProfile*>().size(), 1);

    load(w, "p.txt", false);
    EXPECT_EQ(w.window_->findChildren<DialogWriteProfile*>().size(), 1) << "made once";
}

// kTwoChannels with one line changed: the first line of the key given.
QByteArray withLine(const QByteArray& line)
{
    // The key includes its equals sign: for "VoltageSet=1e30" it is "VoltageSet=".
    const QByteArray key = line.left(line.indexOf('=') + 1);
    QByteArray text = kTwoChannels;
    // The line break in front ties the match to the start of a line. The first match wins, so
    // "VoltageSet=" changes channel 0 and leaves channel 1 at 200. The key has to occur in
    // kTwoChannels.
    const int at = text.indexOf("\n" + key) + 1;
    return text.replace(at, text.indexOf('\n', at) - at, line);
}

// Each file is refused while it is read and checked, before the listing. The reason names the
// line, or the key with its value and the permitted range, so the operator can find the place in
// the file.
TEST_F(ProfileMenu, AProfileThatCannotBeWrittenIsRefusedBeforeAnythingIsSent)
{
    // Starts with the little-endian byte order mark; below, each character is followed by a zero
    // byte, as ASCII text looks in UTF-16.
    QByteArray utf16("\xFF\xFE");
    for (char c : kTwoChannels)
        utf16 += QByteArray(1, c) + '\0';
    // A rejected value is quoted up to 32 characters, then "...". The binary text is given its
    // length of 12, as its leading zero would otherwise end it. Cutting at 200 bytes leaves "Co"
    // of channel 0's Control, because the first eleven lines take 198.
    const struct {
        const char* what;
        QByteArray text;
        QString reason;
    } cases[] = {
        // A stored variant claiming 2^31 list entries; such values once made the reader ask for 2^64 bytes.
        {"stored variant", withLine("VoltageSet=@Variant(\\x0\\x0\\x0\\xb\\x7f\\xff\\xff\\xff)"),
         "Channel0.VoltageSet \"@Variant(\\x0\\x0\\x0\\xb\\x7f\\xff\\xf...\" is not a number."},
        {"byte array", withLine("RestartTime=@ByteArray(7)"),
         "Module.RestartTime \"@ByteArray(7)\" is not a number."},
        {"empty", "", "The file is empty."},
        {"binary", QByteArray("\x00\x01\x02\xFF garbage", 12),
         "Line 1 holds bytes that are not text: this is not a profile."},
        {"UTF-16", utf16, "Line 1 holds bytes that are not text: this is not a profile."},
        {"cut short", kTwoChannels.left(200), "The file ends inside line 12: it may have been cut short."},
        {"only [Module]", "[Module]\nEventMask=0x0000\nVoltageRampSpeed=1\n",
         "The file has no group [Channel0], and the module has 2 channels."},
        {"huge", QByteArray(2 * 1024 * 1024, '\n'), "The file is larger than 1024 KiB."},
        {"long line", "[Module]\nControl=" + QByteArray(10000, '1') + "\n",
         "Line 2 is longer than 4096 characters."},
        {"99 kV on 3 kV", withLine("VoltageSet=99000.000"),
         "Channel0.VoltageSet 99000 V is outside 0...3000 V."},
        {"nominal beyond hardware", withLine("VoltageMaxSet=99000.000"),
         "Channel0.VoltageMaxSet 99000 V is outside 0...3000 V."},
        {"negative ramp", withLine("VoltageRampSpeed=-50.000"),
         "Module.VoltageRampSpeed -50 %/s is outside 0.001...100 %/s."},
        {"1e30", withLine("VoltageSet=1e30"), "Channel0.VoltageSet 1e+30 V is outside 0...3000 V."},
        {"negative current", withLine("CurrentSet=-1"), "Channel0.CurrentSet -1 mA is outside 0...0.003 mA."},
    };
    // The module reports STOP and would accept a write, so an empty list of Set calls comes from
    // the refusal and not from a failed wait. One window serves all cases; a single stray write
    // would show in every later round.
    LoopbackWindow w(1, 2, reportsStop);
    for (const auto& c : cases) {
        prompts_.calls_.clear();
        writeProfileFile("p.txt", c.text);
        QSignalSpy lines(w.window_.get(), &VornControl::addLineToWriteProfileLog);
        // No answer to the profile dialog is armed, because none may open.
        prompts_.answer(path("p.txt"));
        trigger(w, "actionLoadProfile");

        const QStringList warnings = promptTexts(prompts_, "warning");
        ASSERT_EQ(warnings.size(), 1) << c.what;
        EXPECT_EQ(warnings[0], "The profile " + path("p.txt") +
                                   " is not written into the module; nothing was sent.\n\n" + c.reason)
            << c.what;
        EXPECT_TRUE(w.module().callsOf("Set").isEmpty())
            << c.what << w.module().log().join(' ').toStdString();
        EXPECT_TRUE(lines.isEmpty()) << c.what;
        EXPECT_EQ(w.window_->findChild<DialogWriteProfile*>(), nullptr) << "no listing is offered";
        EXPECT_TRUE(w.refreshTimer().isActive()) << c.what;
    }
}

// A VoltageMaxSet of -0.5 is out of range itself and also leaves no room for the channel's set
// value and its two interlock limits. That makes four reasons for each of two channels, plus four
// for the module: twelve.
TEST_F(ProfileMenu, ManyReasonsAreCountedBeyondTheFirstFew)
{
    QByteArray text = kTwoChannels;
    // Four values of each channel, and four of the module.
    text.replace("VoltageMaxSet=3000.000", "VoltageMaxSet=-0.5")
        .replace("VoltageMaxSet=2500.000", "VoltageMaxSet=-0.5");
    // Neither 7 is accepted for these two settings, although both are plain numbers.
    text.replace("AdcSamples=50", "AdcSamples=7").replace("DigitalFilter=16", "DigitalFilter=7");
    text.replace("VoltageRampSpeed=2.000", "VoltageRampSpeed=-1")
        .replace("CurrentRampSpeed=40.000", "CurrentRampSpeed=-1");
    LoopbackWindow w(1, 2, reportsStop);
    writeProfileFile("p.txt", text);
    prompts_.answer(path("p.txt"));
    trigger(w, "actionLoadProfile");
    const QStringList warnings = promptTexts(prompts_, "warning");
    ASSERT_EQ(warnings.size(), 1);
    // Two line breaks part the opening sentence from the reasons. Eight reasons have seven breaks
    // between them, and the closing count brings the eighth.
    EXPECT_EQ(warnings[0].count('\n'), 2 + 8) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].endsWith("\n... and 4 more.")) << warnings[0].toStdString();
    EXPECT_TRUE(w.module().callsOf("Set").isEmpty());
}

// The file is checked twice: before the listing, against 3000 V, and again after Ok, against what
// the module reports by then. Without the second check, values approved for one module could reach
// another.
TEST_F(ProfileMenu, AModuleThatChangedWhileTheListingWasShownIsNotWritten)
{
    LoopbackWindow w(1, 2, reportsStop);
    writeProfileFile("p.txt", kTwoChannels);
    prompts_.answer(path("p.txt"));
    VornControl* window = w.window_.get();
    LoopbackModule* module = &w.module();
    // Takes the place of answerProfileDialog, because the nominal has to change between the
    // listing and the press of Ok.
    QTimer::singleShot(0, window, [window, module] {
        module->values_["GetChannelVoltageHardwareNominal/0"] = 2000.0f;  // another module's worth
        window->findChild<DialogWriteProfile*>()->findChild<QPushButton*>("btnOK")->click();
    });
    trigger(w, "actionLoadProfile");
    // One reason is enough here: 3000 V exceeds the new 2000 V, while channel 0's set value of 100
    // V and limits of 1 and 200 V still fit, and channel 1 keeps its old nominal.
    EXPECT_EQ(promptTexts(prompts_, "warning"),
              QStringList{"The profile " + path("p.txt") +
                          " is not written into the module; nothing was sent.\n\n"
                          "Channel0.VoltageMaxSet 3000 V is outside 0...2000 V."});
    EXPECT_TRUE(w.module().callsOf("Set").isEmpty());
    EXPECT_TRUE(w.refreshTimer().isActive());
}

// Compares the complete log, so an added, missing or swapped call fails the test. Control words
// and nominals go out twice: first for all channels without a check, then, after the module's
// values, channel by channel with a read-back before the set values and limits follow.
TEST_F(ProfileMenu, AcceptedProfileIsWrittenInOrderWithItsReadBacks)
{
    LoopbackWindow w(1, 2, reportsStop);
    LoopbackModule& m = w.module();
    // Bit 15 is seen set once, then the module has saved.
    m.queued_["GetModuleControl"] = {0x9044u, 0x1044u};
    writeProfileFile("p.txt", kTwoChannels);
    QSignalSpy lines(w.window_.get(), &VornControl::addLineToWriteProfileLog);
    load(w, "p.txt", true);

    // The upper interlock limit is sent before the lower one. The control word goes through four
    // states: 0x1044 asks for STOP, 0x9044 adds bit 15 to save, 0x1044 read back means the save is
    // done, and 0x1040 releases STOP.
    EXPECT_EQ(m.log(), QStringList({
                           "SetModuleControl(4164)",  // 0x1044: the profile's word, STOP, clear events
                           "GetModuleStatus()",
                           "SetChannelControl(0, 8)",
                           "SetChannelVoltageNominal(0, 3000)",
                           "SetChannelCurrentNominal(0, 0.003)",
                           "SetChannelControl(1, 0)",
                           "SetChannelVoltageNominal(1, 2500)",
                           "SetChannelCurrentNominal(1, 0.0005)",
                           "SetModuleEventMask(34)",
                           "SetModuleEventChannelMask(3)",
                           "SetModuleEventGroupMask(1)",
                           "SetModuleDigitalFilter(16)",
                           "SetModuleAdcSamplesPerSecond(50)",
                           "SetModuleRestartTime(7)",
                           "SetModuleVoltageRampSpeed(2)",
                           "SetModuleCurrentRampSpeed(40)",
                           "SetChannelControl(0, 8)",
                           "GetChannelControl(0)",
                           "SetChannelVoltageNominal(0, 3000)",
                           "GetChannelVoltageNominal(0)",
                           "SetChannelCurrentNominal(0, 0.003)",
                           "GetChannelCurrentNominal(0)",
                           "SetChannelVoltageSet(0, 100)",
                           "SetChannelCurrentSet(0, 0.001)",
                           "SetChannelEventMask(0, 4)",
                           "SetChannelVoltageIlkMaxSet(0, 200)",
                           "SetChannelVoltageIlkMinSet(0, 1)",
                           "SetChannelCurrentIlkMaxSet(0, 0.002)",
                           "SetChannelCurrentIlkMinSet(0, 0.0001)",
                           "SetChannelControl(1, 0)",
                           "GetChannelControl(1)",
                           "SetChannelVoltageNominal(1, 2500)",
                           "GetChannelVoltageNominal(1)",
                           "SetChannelCurrentNominal(1, 0.0005)",
                           "GetChannelCurrentNominal(1)",
                           "SetChannelVoltageSet(1, 200)",
                           "SetChannelCurrentSet(1, 0.0002)",
                           "SetChannelEventMask(1, 0)",
                           "SetChannelVoltageIlkMaxSet(1, 300)",
                           "SetChannelVoltageIlkMinSet(1, 2)",
                           "SetChannelCurrentIlkMaxSet(1, 0.0005)",
                           "SetChannelCurrentIlkMinSet(1, 0.0001)",
                           "SetModuleControl(36932)",  // 0x9044: save, STOP
                           "GetModuleControl()",       // 0x9044: acknowledged
                           "GetModuleControl()",       // 0x1044: saved
                           "SetModuleControl(4160)",   // 0x1040: STOP and save cleared, clear events
                       }));
    EXPECT_EQ(promptTexts(prompts_, "information"), QStringList{"Profile written into device!"});
    // Lines are added to the dialog's log up to the request for STOP; the later steps add none.
    EXPECT_EQ(lines.last().at(0).toString(), QString("\nSetting Module to mode STOP ..."));
    EXPECT_TRUE(w.refreshTimer().isActive());
}

// The file still has two channel groups, but the module's own channel count decides, so they are
// passed over.
TEST_F(ProfileMenu, AModuleWithoutChannelsGoesFromTheModuleValuesToTheSave)
{
    LoopbackWindow w(1, 0, reportsStop);
    writeProfileFile("p.txt", kTwoChannels);
    load(w, "p.txt", true);
    const QStringList calls = w.module().log();
    // Index of the last module value written; the save has to follow it directly.
    const int restart = calls.indexOf("SetModuleCurrentRampSpeed(40)");
    // indexOf gives -1 when the call is missing, and mid() would then compare the start of the
    // log.
    ASSERT_GE(restart, 0);
    EXPECT_EQ(calls.mid(restart + 1, 2), QStringList({"SetModuleControl(36932)", "GetModuleControl()"}));
    EXPECT_TRUE(w.module().callsOf("SetChannel").isEmpty());
}

TEST_F(ProfileMenu, AModuleReportingMoreThanSixtyFourChannelsGetsSixtyFour)
{
    LoopbackWindow w(1, 100, reportsStop);
    // Without a Control key the profile's word counts as 0, so the words are 0x0044 for STOP and
    // 0x8044 for the save. The first reading acknowledges the save, the second shows it finished.
    w.module().queued_["GetModuleControl"] = {0x8044u, 0x0044u};
    QByteArray text = "[Module]\n";
    // Writes 65 groups, one more than is used, so the limit of 64 cannot come from the file.
    // Groups 65 to 99 are absent although the module reports 100 channels, and the profile is
    // still accepted. Both %1 in the text take the same number.
    for (int n = 0; n <= 64; ++n)
        text += QString("[Channel%1]\nVoltageSet=%1\nVoltageMaxSet=3000\n").arg(n).toLatin1();
    writeProfileFile("p.txt", text);
    load(w, "p.txt", true);
    const QStringList sets = w.module().callsOf("SetChannelVoltageSet");
    ASSERT_EQ(sets.size(), 64);
    // Each channel's set value equals its number, so this also shows that values stay with their
    // own channel.
    EXPECT_EQ(sets.last(), QString("SetChannelVoltageSet(63, 63)"));
    EXPECT_EQ(promptTexts(prompts_, "information"), QStringList{"Profile written into device!"});
}

TEST_F(ProfileMenu, AModuleThatNeverStopsGetsOnlyTheStopWord)
{
    // No status is set, so the STOP bit is missing from every reading.
    LoopbackWindow w(1, 2, hasNominals);
    writeProfileFile("p.txt", kTwoChannels);
    load(w, "p.txt", true);
    EXPECT_EQ(w.module().callsOf("Set"), QStringList{"SetModuleControl(4164)"});
    // The wait is bounded by a count of reads. After 2000 of them the write gives up, having sent
    // nothing but the request for STOP.
    EXPECT_EQ(w.module().callsOf("GetModuleStatus").size(), 2000);
    EXPECT_EQ(promptTexts(prompts_, "information"),
              QStringList{"Error setting Module to mode STOP. Giving up.\nPlease turn the channels "
                          "off and try again!"});
    EXPECT_TRUE(w.refreshTimer().isActive());
}

// Control word, voltage nominal and current nominal are the three values read back for each
// channel. Each case holds one of them fixed on channel 1, so channel 0 goes through first.
TEST_F(ProfileMenu, AReadBackThatNeverMatchesNamesTheChannelAndTheValues)
{
    const struct {
        const char* pinned;  // the reading that keeps its value
        QVariant reads;
        QString message;
        const char* lastWrite;
    } cases[] = {
        {"GetChannelControl/1", 0x0C08u,
         "Error setting Channel 1 Control word to 0000 (read back 0c08). Giving up.",
         "SetChannelControl(1, 0)"},
        {"GetChannelVoltageNominal/1", 2000.5f,
         "Error setting Channel 1 VoltagMaxSet to 2500 V (read back 2000.5 V). Giving up.",
         "SetChannelVoltageNominal(1, 2500)"},
        {"GetChannelCurrentNominal/1", 0.003f,
         "Error setting Channel 1 CurrentMaxSet to 0.5 mA (read back 3 mA). Giving up.",
         "SetChannelCurrentNominal(1, 0.0005)"},
    };
    for (const auto& c : cases) {
        // A new window for each case, so that its log and pinned readings start empty.
        LoopbackWindow w(1, 2, [&](LoopbackModule& m) {
            reportsStop(m);
            m.values_[c.pinned] = c.reads;
            // A pinned reading ignores what is written to it, like a module that does not take the
            // value.
            m.pinned_ << c.pinned;
        });
        prompts_.calls_.clear();
        writeProfileFile("p.txt", kTwoChannels);
        load(w, "p.txt", true);
        EXPECT_EQ(promptTexts(prompts_, "information"), QStringList{c.message}) << c.pinned;
        const QStringList writes = w.module().callsOf("Set");
        // The failing write is also the last one: no closing control word follows, so the module
        // is left with the STOP request.
        EXPECT_EQ(writes.last(), QString(c.lastWrite)) << "nothing after the failing value";
        EXPECT_TRUE(writes.contains("SetChannelCurrentIlkMinSet(0, 0.0001)")) << "channel 0 complete";
        // Turns the key of the reading into the form used in the log: "GetChannelControl/1"
        // becomes "GetChannelControl(1)".
        EXPECT_EQ(w.module().callsOf(QString(c.pinned).replace("/1", "(1)")).size(), 201)
            << "200 reads, then one for the message";
        EXPECT_TRUE(w.module().callsOf("SetModuleControl(36932)").isEmpty()) << "nothing saved";
    }
}

TEST_F(ProfileMenu, AnUnacknowledgedSaveAsksAgainWithTheWordReadLast)
{
    LoopbackWindow w(1, 1, [](LoopbackModule& m) {
        reportsStop(m);
        m.values_["GetModuleControl"] = 0x1000u;  // bit 15 never shows
        m.pinned_ << "GetModuleControl";
    });
    // The empty [Channel0] is required: a file without a group for the channel would be refused.
    writeProfileFile("p.txt", "[Module]\nControl=0x0000\n[Channel0]\n");
    // Answers are used in the order they are queued, so the file name has to precede Yes and No.
    // load() would queue it behind them.
    prompts_.answer(path("p.txt"));
    prompts_.answer(QMessageBox::Yes);
    prompts_.answer(QMessageBox::No);
    answerProfileDialog(w, true);
    trigger(w, "actionLoadProfile");

    EXPECT_EQ(promptTexts(prompts_, "question"),
              QStringList({"Error setting ModuleControl.DoSaveSetValues. Try again?",
                           "Error setting ModuleControl.DoSaveSetValues. Try again?"}));
    // The repeated request is built from the module's last reading and not from the profile:
    // 0x1000 | 0x8004 = 0x9004 = 36868. The first one came from the STOP word: 0x0044 | 0x8004 =
    // 0x8044.
    EXPECT_EQ(w.module().callsOf("SetModuleControl"),
              QStringList({"SetModuleControl(68)",       // STOP word
                           "SetModuleControl(32836)",    // 0x8044
                           "SetModuleControl(36868)"}))  // 0x1000 read last | 0x8004
        << "No ends the write without a last word";
    // The reads of both attempts together; each attempt ends after a fixed number of them without
    // seeing bit 15.
    EXPECT_EQ(w.module().callsOf("GetModuleControl").size(), 1000);
    // After No the operator sees neither the success message nor another error.
    EXPECT_TRUE(promptTexts(prompts_, "information").isEmpty());
}

// The save has two waits: one for bit 15 to appear, which can fail and ask again, and one for it
// to clear, which simply ends after its last read.
TEST_F(ProfileMenu, ASaveThatNeverCompletesStillEndsWithTheSuccessMessage)
{
    LoopbackWindow w(1, 1, [](LoopbackModule& m) {
        reportsStop(m);
        m.values_["GetModuleControl"] = 0x9044u;  // bit 15 stays set
        m.pinned_ << "GetModuleControl";
    });
    writeProfileFile("p.txt", "[Module]\nControl=0x0000\n[Channel0]\n");
    load(w, "p.txt", true);
    // One read sees bit 15 at once, then 5000 wait for it to clear.
    EXPECT_EQ(w.module().callsOf("GetModuleControl").size(), 1 + 5000);
    EXPECT_EQ(promptTexts(prompts_, "information"), QStringList{"Profile written into device!"});
    // The mask clears bits 15, 6 and 2, then bit 6 is set again: 0x9044 becomes 0x1000, then
    // 0x1040 = 4160. The profile's Control is 0, so the 0x1000 comes from the word read back.
    EXPECT_EQ(w.module().callsOf("SetModuleControl").last(), QString("SetModuleControl(4160)"))
        << "0x9044 & 0x7FBB | 0x40";
}

}  // namespace
