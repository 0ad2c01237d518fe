// The tool's window, driven offscreen: the first tab from the ini file, the
// small slots, the selection buttons, Finish and the programs it starts.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "ToolFixture.h"
#include "configtool/DeviceTable.h"
#include "configtool/QBitBox.h"
#include "configtool/SafeWrite.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The label is compared through text(), which returns the markup as it was set, so the font tag
// belongs to the expected string. No warning is an empty text, not a hidden label.
const QString kWarning = "<font color=\"red\">Warning: Path does not exist!";

// hardwareAndRate is spliced in below [CAN]; it may hold several lines joined by \r\n but needs no
// line end of its own. Input is CRLF on purpose of the checks: Finish writes plain \n, so a test
// can look for "\nCycleTime 300\n" and match only a rewritten file.
QByteArray iniFile(const QString& install, const QByteArray& hardwareAndRate)
{
    // The values here pass the checks Finish makes: a cycle time of 500, a log level of 3 and a
    // log folder that exists. A test that spoils one field therefore gets a refusal for that field
    // alone.
    return "[CAN]\r\n" + hardwareAndRate + "\r\n[OPC CONFIG]\r\nOpcConfigFile " + install.toUtf8() +
           "/Cfg/OpcConfig.txt\r\n"
           "Force true\r\nCycleTime 500\r\nLogLevel 3\r\nLogPath " +
           install.toUtf8() + "\r\nFastCommMode false\r\n";
}

}  // namespace

// Both paths are worked out from install_ at each call. opcPath() is also where the tool falls
// back to when the ini file's path is unusable or the edit is empty, so several tests use it to
// tell the default file from a configured one.
class MainWindowTest : public ToolFixture {
protected:
    QString iniPath() const { return install_ + "/vornOPCServer.ini"; }
    QString opcPath() const { return install_ + "/Cfg/OpcConfig.txt"; }
};

// Runs the demo script for real instead of writing files by hand, so the expected texts below
// depend on what that script puts into the ini file and the selection file.
TEST_F(MainWindowTest, StartsWithTheDemoInstallationOnItsFirstTab)
{
    const QString demo = root_.filePath("demo");
    QProcess makeInstall;
    makeInstall.start("bash", {VORN_SOURCE_DIR "/demo/make-install.sh", demo});
    // waitForFinished() also returns false when bash could not be started, so the exit code is
    // read only from a process that has ended. ASSERT leaves the test here, as everything below
    // needs the installation.
    ASSERT_TRUE(makeInstall.waitForFinished(30000));
    ASSERT_EQ(makeInstall.exitCode(), 0) << makeInstall.readAllStandardError().toStdString();
    // Must be set before openWindow(): the fields are checked straight after it, already filled
    // from this installation.
    qputenv("VORN_REGISTRY_FILE", QDir(demo).filePath("registry.ini").toUtf8());

    auto window = openWindow();
    EXPECT_EQ(window->windowTitle(), "vorn OPC Config Version 6.004");
    EXPECT_EQ(child<QTabWidget>(*window, "tabWidget")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(*window, "comboBoxHardware")->currentText(), "PEAK USB CAN");
    EXPECT_EQ(child<QComboBox>(*window, "comboBoxBitRate")->currentText(), "125");
    auto* lines = child<QBitBox>(*window, "groupCanLines");
    EXPECT_EQ(lines->title(), "CAN lines");
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(lines->isBitChecked(n), n == 0) << n;
    // findChildren() returns the boxes in the order they were created, so index 15 is the last
    // line. Creating them in another order would break this and the click on boxes[3] further
    // down.
    EXPECT_EQ(lines->findChildren<QCheckBox*>()[15]->text(), "CAN15");
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditConfigFilePath")->text(), demo + "/Cfg/OpcConfig.txt");
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditCycleTime")->text(), "1000");
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditLogLevel")->text(), "1");
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditLogPath")->text(), demo + "/log");
    EXPECT_EQ(child<QLabel>(*window, "labelLogPathWarning")->text(), "");
    // isVisible() is also false for a child of a window that is not shown. The test without an ini
    // file expects true for the same two boxes, which proves that openWindow() shows the window.
    EXPECT_FALSE(child<QCheckBox>(*window, "checkBoxForce")->isVisible());
    EXPECT_FALSE(child<QCheckBox>(*window, "checkBoxFastCommMode")->isVisible());
    EXPECT_TRUE(child<QPushButton>(*window, "pushButton_Next")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*window, "pushButton_6")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*window, "pushButton_2")->icon().isNull());
    EXPECT_FALSE(child<QPushButton>(*window, "pushButton_5")->icon().isNull());
    EXPECT_EQ(window->statusBar()->findChildren<QLabel*>().size(), 2);

    auto* selection = child<DeviceTable>(*window, "tableWidgetOpc");
    EXPECT_EQ(selection->horizontalHeaderItem(3)->text(), "Line  ModuleNumber");
    // The first column is at least 40 pixels wide and shows a four-digit identifier whole.
    EXPECT_GE(selection->columnWidth(0), 40);
    // 2047 is the highest 11-bit CAN identifier (2^11 - 1). The width is measured with the table's
    // own font, so the check holds whatever font the test machine has.
    EXPECT_GT(selection->columnWidth(0), selection->fontMetrics().horizontalAdvance("2047"));
    EXPECT_EQ(selection->columnWidth(1), 80);
    EXPECT_EQ(selection->columnWidth(3), 120);
    // The form's own second tab was current while the window was built: its slot did not run.
    EXPECT_EQ(selection->rowCount(), 0);

    // Next goes to the second tab, which brings the existing selection.
    child<QPushButton>(*window, "pushButton_Next")->click();
    EXPECT_EQ(child<QTabWidget>(*window, "tabWidget")->currentIndex(), 1);
    // Four rows are three modules and one crate; the label counts the two kinds separately.
    EXPECT_EQ(selection->rowCount(), 4);
    EXPECT_EQ(child<QLabel>(*window, "lbl_selectedModules")->text(), "3 modules selected, 1 crates selected");
}

// The files are spelled in other cases than the tool's own names, in a folder with an umlaut and
// two blanks in a row. The ini file names a folder that does not exist, so the tool has to fall
// back to the default file and find it under its real spelling.
TEST_F(MainWindowTest, FindsItsFilesWithoutRegardToCase)
{
    const QString dir = root_.filePath("Pr\u00fcfstand  A");
    write(dir + "/VORNOPCSERVER.INI", "OpcConfigFile /gone/x.txt\nLogPath " + (dir + "/LOG").toUtf8() + "\n");
    write(dir + "/cfg/opcconfig.txt", "can0 ma05 0552 24 08");
    // The log folder has to exist, or the warning label would be filled and Finish would refuse
    // the path.
    ASSERT_TRUE(QDir().mkpath(dir + "/LOG"));
    useInstallation(dir);

    auto window = openWindow();
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditConfigFilePath")->text(), dir + "/cfg/opcconfig.txt");
    EXPECT_EQ(child<QLabel>(*window, "labelLogPathWarning")->text(), "");
    child<QPushButton>(*window, "pushButton_Next")->click();
    EXPECT_EQ(child<DeviceTable>(*window, "tableWidgetOpc")->rowCount(), 1);
    clickFinish(*window);
    EXPECT_TRUE(prompts_.calls_.isEmpty());
    // One file only: a second one in the usual spelling would mean that Finish had written beside
    // the ini file it read.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"VORNOPCSERVER.INI"});
    // The key now holds the path of the file that was found, in its spelling on disk, in place of
    // /gone/x.txt.
    EXPECT_EQ(read(dir + "/VORNOPCSERVER.INI"), "OpcConfigFile " + (dir + "/cfg/opcconfig.txt").toUtf8() +
                                                    "\nLogPath " + (dir + "/LOG").toUtf8() + "\n");
    EXPECT_EQ(read(dir + "/cfg/opcconfig.txt"), "can0 ma05 0552 24 08");
}

TEST_F(MainWindowTest, EmptyInstallationDirectoryIsTheWorkingDirectory)
{
    write(install_ + "/vornOPCServer.ini", "CycleTime 750\n");
    useInstallation("");
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process. It is changed before the window reads
    // its files and put back before the check, so a failing expectation cannot leave it changed
    // for the tests that follow.
    ASSERT_TRUE(QDir::setCurrent(install_));
    auto window = openWindow();
    QDir::setCurrent(previous);
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditCycleTime")->text(), "750");
}

// The edits for cycle time and log level stay empty, yet Finish raises no message: a value is
// checked only when the ini file has its key, and here there is no file.
TEST_F(MainWindowTest, WithoutIniFileStartsFromDefaults)
{
    auto window = openWindow();
    EXPECT_EQ(child<QComboBox>(*window, "comboBoxHardware")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(*window, "comboBoxBitRate")->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditConfigFilePath")->text(), "");
    EXPECT_EQ(child<QLineEdit>(*window, "lineEditCycleTime")->text(), "");
    EXPECT_TRUE(child<QCheckBox>(*window, "checkBoxForce")->isVisible());
    EXPECT_FALSE(child<QCheckBox>(*window, "checkBoxForce")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(*window, "checkBoxFastCommMode")->isVisible());
    EXPECT_EQ(child<QLabel>(*window, "labelLogPathWarning")->text(), "");

    // Finish creates no ini file; with nothing selected it writes nothing at all.
    clickFinish(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_FALSE(QFile::exists(opcPath()));
    EXPECT_TRUE(prompts_.calls_.isEmpty());
}

// Each case is read from the file, shown in the combos and written back without a change by the
// user. Index 0 and 1 are PEAK_USB and PEAK_PCI in one combo, 125 and 250 in the other; -1 is Qt's
// value for no selection.
TEST_F(MainWindowTest, HardwareAndRateGoThroughTheCombos)
{
    // The expected lines begin and end with \n so that they match whole lines only. A line put out
    // of use, such as ";Hardware PEAK_PCI", has a semicolon after the line break and does not
    // match.
    struct Case {
        QByteArray lines;
        int hardwareIndex;
        int rateIndex;
        QByteArray writtenHardware;
        QByteArray writtenRate;
    };
    const Case cases[] = {
        {"Hardware PEAK_PCI\r\nChannel 1\r\nReInitCAN false\r\nBitRate 250", 1, 1, "\nHardware PEAK_PCI\n",
         "\nBitRate 250\n"},
        // A type the combo lacks: no selection, and the file keeps naming it.
        {"Hardware SYST_USB\r\nChannel 1\r\nReInitCAN false\r\nBitRate 125", -1, 0, "\nHardware SYST_USB\n",
         "\nBitRate 125\n"},
        // Any rate but 125 is 250.
        {"Hardware PEAK_USB\r\nChannel 1\r\nReInitCAN false\r\nBitRate 500", 0, 1, "\nHardware PEAK_USB\n",
         "\nBitRate 250\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        write(iniPath(), iniFile(install_, c.lines));
        // A new window for each case, since the ini file is read while the window opens.
        auto window = openWindow();
        EXPECT_EQ(child<QComboBox>(*window, "comboBoxHardware")->currentIndex(), c.hardwareIndex);
        EXPECT_EQ(child<QComboBox>(*window, "comboBoxBitRate")->currentIndex(), c.rateIndex);
        clickFinish(*window);
        const QByteArray written = read(iniPath());
        EXPECT_TRUE(written.contains(c.writtenHardware)) << written.toStdString();
        EXPECT_TRUE(written.contains(c.writtenRate)) << written.toStdString();
        // Finish rewrites the channel line and adds its own remark even when the line number stays
        // 1, also for the type the combo does not offer.
        EXPECT_TRUE(written.contains("\nChannel 1 ;channel")) << written.toStdString();
    }
}

TEST_F(MainWindowTest, ConfigurationPathStaysWhenItsFolderExists)
{
    // The four cases in turn: a file that does not exist in a folder that does is kept, with both
    // blanks; a missing folder gives the default path; a path that is itself a folder gives the
    // default path; an ini file without the key leaves the edit empty.
    const struct {
        QByteArray line;
        QString shown;
    } cases[] = {
        {"OpcConfigFile " + install_.toUtf8() + "/Cfg/New  File.txt", install_ + "/Cfg/New  File.txt"},
        {"OpcConfigFile /nowhere/Cfg/OpcConfig.txt", install_ + "/Cfg/OpcConfig.txt"},
        {"OpcConfigFile " + install_.toUtf8() + "/Cfg", install_ + "/Cfg/OpcConfig.txt"},
        {"Calibration false", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        write(iniPath(), c.line + "\n");
        auto window = openWindow();
        EXPECT_EQ(child<QLineEdit>(*window, "lineEditConfigFilePath")->text(), c.shown);
    }
}

TEST_F(MainWindowTest, NextFollowsTheCheckedLinesOnceTheUserClicks)
{
    write(iniPath(), iniFile(install_, "Hardware PEAK_USB\r\nReInitCAN false"));
    auto window = openWindow();
    auto* next = child<QPushButton>(*window, "pushButton_Next");
    const auto boxes = child<QBitBox>(*window, "groupCanLines")->findChildren<QCheckBox*>();
    EXPECT_TRUE(next->isEnabled());  // no line checked, but nobody clicked yet
    // mouseClick() sends a press and a release as a user would, so the box emits clicked().
    // setChecked() would not emit it.
    QTest::mouseClick(boxes[3], Qt::LeftButton);
    EXPECT_TRUE(next->isEnabled());
    QTest::mouseClick(boxes[3], Qt::LeftButton);
    EXPECT_FALSE(next->isEnabled());
}

// Each setText() is checked straight after the call with no wait in between, so the label has to
// be updated directly by the change of the text and not by a later event.
TEST_F(MainWindowTest, LogPathWarnsOfAFolderThatIsNotThere)
{
    write(iniPath(), "LogPath /nowhere/log\n");
    auto window = openWindow();
    auto* warning = child<QLabel>(*window, "labelLogPathWarning");
    auto* path = child<QLineEdit>(*window, "lineEditLogPath");
    EXPECT_EQ(warning->text(), kWarning);
    path->setText(install_);
    EXPECT_EQ(warning->text(), "");
    path->setText(install_ + "/missing");
    EXPECT_EQ(warning->text(), kWarning);
    path->clear();  // the working directory
    EXPECT_EQ(warning->text(), "");
}

// No real dialog opens: prompts_ records each call and hands out the answer queued just before it.
// A call with no answer queued counts as cancelled, and a cancelled dialog must leave the edit as
// it was.
TEST_F(MainWindowTest, SelectButtonsAskThroughTheFileDialogs)
{
    write(iniPath(), iniFile(install_, "Hardware PEAK_USB"));
    auto window = openWindow();
    auto* configPath = child<QLineEdit>(*window, "lineEditConfigFilePath");
    auto* logPath = child<QLineEdit>(*window, "lineEditLogPath");

    prompts_.answer(root_.filePath("new.txt"));
    child<QPushButton>(*window, "buttonSelectConfigFile")->click();
    EXPECT_EQ(configPath->text(), root_.filePath("new.txt"));
    prompts_.answer(root_.path());
    child<QPushButton>(*window, "buttonSelectLogPath")->click();
    EXPECT_EQ(logPath->text(), root_.path());
    child<QPushButton>(*window, "buttonSelectConfigFile")->click();  // cancelled
    child<QPushButton>(*window, "buttonSelectLogPath")->click();
    EXPECT_EQ(configPath->text(), root_.filePath("new.txt"));
    EXPECT_EQ(logPath->text(), root_.path());

    // Calls 0 and 1 are the answered ones, 2 and 3 the cancelled ones. The count is asserted first
    // because the lines below index into the list.
    ASSERT_EQ(prompts_.calls_.size(), 4);
    EXPECT_EQ(prompts_.calls_[0].kind, "getSaveFileName");
    EXPECT_EQ(prompts_.calls_[0].title, "Select OPC namespace configuration file");
    EXPECT_EQ(prompts_.calls_[0].text, "Text files (*.txt)");
    // The dialog starts from what the edit held at the time of the click, here still the path from
    // the ini file.
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), install_ + "/Cfg/OpcConfig.txt");
    EXPECT_EQ(prompts_.calls_[1].kind, "getExistingDirectory");
    EXPECT_EQ(prompts_.calls_[1].title, "Select a directory where the log files should be stored:");
    EXPECT_EQ(prompts_.calls_[1].preset.toString(), install_);
}

// pushButton_2 takes over the current scan row, pushButton_3 all scan rows, pushButton_4 removes
// the current row of the selection and pushButton_5 empties it. No selection file exists here, so
// the table starts empty.
TEST_F(MainWindowTest, ButtonsMoveScanRowsIntoTheSelection)
{
    auto window = openWindow();
    child<QTabWidget>(*window, "tabWidget")->setCurrentIndex(1);
    auto* scan = child<DeviceTable>(*window, "tableWidgetScan");
    auto* selection = child<DeviceTable>(*window, "tableWidgetOpc");
    auto* count = child<QLabel>(*window, "lbl_selectedModules");
    auto click = [&](const char* button) { child<QPushButton>(*window, button)->click(); };

    click("pushButton_2");  // nothing scanned: nothing happens
    // This text stands only until the selection has been changed. After pushButton_5 has emptied
    // the table the label says "0 modules selected, 0 crates selected" instead.
    EXPECT_EQ(count->text(), "No modules selected");

    scan->addDevice(1536, 0, 0, "can0 crate00");
    scan->addDevice(552, 24, 8, "can0 ma05");
    scan->addDevice(560, 21, 4, "can0 ma06");
    scan->addDevice(40, 5, 12, "can0 mp05");
    // Rows are not in the order they were added: the crate went in first but stands in row 2,
    // after 552 and 560 and before 40. The count below, one crate and no module, depends on that
    // order.
    scan->setCurrentCell(2, 0);
    click("pushButton_2");
    click("pushButton_2");  // the same row again
    EXPECT_EQ(selection->rowCount(), 1);
    EXPECT_EQ(count->text(), "0 modules selected, 1 crates selected");

    click("pushButton_3");
    // Four and not five: the crate is already in the selection and is not added twice.
    EXPECT_EQ(selection->rowCount(), 4);
    // can0 mp05 has a row but counts neither as a module nor as a crate, so four rows give 2 and
    // 1.
    EXPECT_EQ(count->text(), "2 modules selected, 1 crates selected");

    click("pushButton_4");  // the rebuild left row 2 current
    // The module identifiers get one leading zero and are not padded to a fixed width: 552 becomes
    // 0552 and 40 becomes 040. The two numbers after them are padded to two digits, so 8 becomes
    // 08.
    EXPECT_EQ(selection->configLines(),
              QStringList({"can0 ma05 0552 24 08", "can0 ma06 0560 21 04", "can0 mp05 040 05 12"}));
    EXPECT_EQ(count->text(), "2 modules selected, 0 crates selected");

    click("pushButton_5");
    EXPECT_EQ(selection->rowCount(), 0);
    EXPECT_EQ(count->text(), "0 modules selected, 0 crates selected");
}

// Changes nearly every field and then compares both files byte for byte. The ini file holds two
// hardware blocks, PEAK_USB in use and PEAK_PCI behind semicolons; the second has no Channel line,
// so Finish has to supply one.
TEST_F(MainWindowTest, FinishWritesTheIniAndTheSelectionThenCloses)
{
    const QByteArray ini =
        "[CAN]\r\nHardware PEAK_USB\r\nChannel 0 ;first\r\nReInitCAN false\r\n"
        ";Hardware PEAK_PCI\r\n;ReInitCAN false\r\n[RATE]\r\nBitRate 125\r\n"
        "[OPC CONFIG]\r\nOpcConfigFile " +
        install_.toUtf8() +
        "/Cfg/OpcConfig.txt\r\n"
        "Calibration false\r\nForce false\r\nCycleTime 1000\r\nLogLevel 1\r\nLogPath /old\r\n"
        "ToleranceMode false\r\nFastCommMode false\r\n";
    write(iniPath(), ini);
    write(opcPath(), "can0 crate00 1536 0 0\r\ncan0 ma05 0552 24 08\r\n");
    auto window = openWindow();

    child<QComboBox>(*window, "comboBoxHardware")->setCurrentIndex(1);
    child<QComboBox>(*window, "comboBoxBitRate")->setCurrentIndex(1);
    auto* lines = child<QBitBox>(*window, "groupCanLines");
    lines->setBitChecked(0, false);
    lines->setBitChecked(2, true);
    const QString configFile = install_ + "/Cfg/Opc Config  2.txt";
    child<QLineEdit>(*window, "lineEditConfigFilePath")->setText(configFile);
    child<QLineEdit>(*window, "lineEditCycleTime")->setText("200");
    child<QLineEdit>(*window, "lineEditLogLevel")->setText("255");
    // The folder is created first because Finish refuses a log path that does not exist.
    ASSERT_TRUE(QDir().mkpath(root_.filePath("log files")));
    child<QLineEdit>(*window, "lineEditLogPath")->setText(root_.filePath("log files"));
    child<QCheckBox>(*window, "checkBoxFastCommMode")->setChecked(true);
    // The edit already names a file that does not exist yet, so the rows loaded here come from the
    // file at the default path. That is why ma05 and the crate turn up in the new file.
    child<QPushButton>(*window, "pushButton_Next")->click();
    child<DeviceTable>(*window, "tableWidgetScan")->addDevice(560, 21, 4, "can0 ma06");
    child<QPushButton>(*window, "pushButton_3")->click();
    clickFinish(*window);

    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompts_.calls_.isEmpty());
    // The old block is put behind semicolons with its lines as they were, ";first" included, and
    // the new block loses its semicolons. Force changes to true although the test never touches
    // its box. Keys without a changed field, such as ToleranceMode, keep their place and value,
    // and CRLF becomes \n throughout.
    EXPECT_EQ(read(iniPath()).toStdString(),
              "[CAN]\n;Hardware PEAK_USB\n;Channel 0 ;first\n;ReInitCAN false\n"
              "Hardware PEAK_PCI\n"
              "Channel 2 ;channel 0 to 15 of the PEAK_PCI card which are build in your system \n"
              "ReInitCAN false\n[RATE]\nBitRate 250\n"
              "[OPC CONFIG]\nOpcConfigFile " +
                  configFile.toStdString() +
                  "\n"
                  "Calibration false\nForce true\nCycleTime 200\nLogLevel 255\n"
                  "LogPath " +
                  root_.filePath("log files").toStdString() +
                  "\n"
                  "ToleranceMode false\nFastCommMode true\n");
    // Rows come out in table order, so the crate, first in the old file, is last here, and its "0
    // 0" becomes "00 00". CRLF stands between the lines, with none after the last.
    EXPECT_EQ(read(configFile).toStdString(),
              "can0 ma05 0552 24 08\r\ncan0 ma06 0560 21 04\r\ncan0 crate00 1536 00 00");
    // The file at the default path was only read.
    EXPECT_EQ(read(opcPath()), "can0 crate00 1536 0 0\r\ncan0 ma05 0552 24 08\r\n");
}

TEST_F(MainWindowTest, EmptyConfigurationPathMeansTheDefaultForFileAndKey)
{
    // A line break (a pasted path) is no part of the path, neither in the key nor in the file's name.
    const QString other = install_ + "/Cfg/Other.txt";
    // "\n" is empty once the line break is dropped, so it has to behave like "". The third case
    // shows that a real path survives the same treatment.
    const struct {
        QString edit;
        QString written;
    } cases[] = {{"", opcPath()}, {"\n", opcPath()}, {other + "\n", other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit.toStdString());
        // The ini file starts out naming the other file in every case, so a result at the default
        // path can only come from the edit.
        write(iniPath(), "OpcConfigFile " + other.toUtf8() + "\nLogPath " + install_.toUtf8() + "\n");
        // Both files are removed because the folder listing below would otherwise still show what
        // the previous case wrote.
        QFile::remove(opcPath());
        QFile::remove(other);
        auto window = openWindow();
        child<QLineEdit>(*window, "lineEditConfigFilePath")->setText(c.edit);
        // The row is added without opening the second tab, so nothing is loaded from disk and the
        // written file holds this one line.
        child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
        clickFinish(*window);
        EXPECT_EQ(read(iniPath()),
                  "OpcConfigFile " + c.written.toUtf8() + "\nLogPath " + install_.toUtf8() + "\n");
        EXPECT_EQ(read(c.written), "can0 ma05 0552 24 08");
        // Exactly one file with exactly this name: a name that still carried the line break would
        // show up here.
        EXPECT_EQ(QDir(install_ + "/Cfg").entryList(QDir::Files),
                  QStringList{QFileInfo(c.written).fileName()});
    }
}

// Both files exist and differ, so the label tells which one was loaded: the configured file gives
// 2 modules and 0 crates, the default one would give 0 and 1. Loading the wrong one would make
// Finish replace the configured file with foreign rows.
TEST_F(MainWindowTest, SelectionStartsFromTheFileFinishWillReplace)
{
    const QString kept = install_ + "/Cfg/Hall 2.txt";
    write(iniPath(), "OpcConfigFile " + kept.toUtf8() + "\n");
    write(kept, "can0 ma05 0552 24 08\r\ncan0 ma06 0560 21 04");
    write(opcPath(), "can0 crate00 1536 00 00");
    auto window = openWindow();
    child<QPushButton>(*window, "pushButton_Next")->click();
    EXPECT_EQ(child<QLabel>(*window, "lbl_selectedModules")->text(), "2 modules selected, 0 crates selected");
    child<DeviceTable>(*window, "tableWidgetScan")->addDevice(568, 24, 8, "can0 ma07");
    child<QPushButton>(*window, "pushButton_3")->click();
    clickFinish(*window);
    EXPECT_EQ(read(kept).toStdString(),
              "can0 ma05 0552 24 08\r\ncan0 ma06 0560 21 04\r\ncan0 ma07 0568 24 08");
    EXPECT_EQ(read(opcPath()), "can0 crate00 1536 00 00");
}

// The second tab is never opened, so the table is empty although the file has a device. If Finish
// wrote an empty selection, changing only the cycle time would wipe the file.
TEST_F(MainWindowTest, EmptySelectionLeavesTheConfigurationFile)
{
    write(iniPath(), iniFile(install_, "Hardware PEAK_USB"));
    write(opcPath(), "can0 ma05 0552 24 08");
    auto window = openWindow();
    child<QLineEdit>(*window, "lineEditCycleTime")->setText("300");
    clickFinish(*window);
    EXPECT_TRUE(read(iniPath()).contains("\nCycleTime 300\n"));
    EXPECT_EQ(read(opcPath()), "can0 ma05 0552 24 08");
}

TEST_F(MainWindowTest, ClosingWithoutFinishWritesNothing)
{
    const QByteArray ini = iniFile(install_, "Hardware PEAK_USB");
    write(iniPath(), ini);
    auto window = openWindow();
    child<QLineEdit>(*window, "lineEditCycleTime")->setText("300");
    child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
    window->close();
    // The window is destroyed before the files are read, so a write made while closing or in a
    // destructor would be noticed as well.
    window.reset();
    EXPECT_EQ(read(iniPath()), ini);
    EXPECT_FALSE(QFile::exists(opcPath()));
}

// One window goes through two failed attempts. First the configuration file cannot be written,
// then the ini file, and each time the file that could have been written must keep its old
// content.
TEST_F(MainWindowTest, FileThatCannotBeWrittenIsNamedAndKeepsTheWindowOpen)
{
    // The configuration file in a folder that is not there.
    const QByteArray ini = iniFile(install_, "Hardware PEAK_USB");
    write(iniPath(), ini);
    auto window = openWindow();
    const QString unwritable = root_.filePath("missing/OpcConfig.txt");
    child<QLineEdit>(*window, "lineEditConfigFilePath")->setText(unwritable);
    child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
    clickFinish(*window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "critical");
    EXPECT_EQ(prompts_.calls_[0].title, "vorn OPC Config");
    EXPECT_TRUE(prompts_.calls_[0].text.startsWith("The file " + unwritable + " could not be written:\n"))
        << prompts_.calls_[0].text.toStdString();
    // The text has to go on after the fixed part, which means that a reason for the failure
    // follows the file name.
    EXPECT_GT(prompts_.calls_[0].text.size(), ("The file " + unwritable + " could not be written:\n").size());
    // The ini file is not written either: it would name a file that is not there.
    EXPECT_EQ(read(iniPath()), ini);

    // The ini file where nothing can be created (a link into /proc, for any user):
    // nothing is written, the other file keeps what it held.
    write(opcPath(), "can0 crate00 1536 00 00");
    // The ini file has to go first, since QFile::link() does not replace an existing file.
    QFile::remove(iniPath());
    ASSERT_TRUE(QFile::link("/proc/version", iniPath()));
    // The configuration path is made writable again so that only the ini file can fail. The
    // selection still holds ma05, so the crate line checked at the end shows that nothing was
    // replaced.
    child<QLineEdit>(*window, "lineEditConfigFilePath")->setText(opcPath());
    clickFinish(*window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts_.calls_.size(), 2);
    EXPECT_TRUE(prompts_.calls_[1].text.startsWith("The file " + iniPath() + " could not be written:\n"))
        << prompts_.calls_[1].text.toStdString();
    EXPECT_EQ(read(opcPath()), "can0 crate00 1536 00 00");
}

// The ini file has no PEAK_PCI block, not even one behind semicolons, so there is nothing to
// switch to. Finish must refuse before it writes either file, because a device is selected and the
// configuration file would otherwise appear.
TEST_F(MainWindowTest, FinishRefusesAHardwareTypeTheIniFileHasNoBlockFor)
{
    const QByteArray ini = iniFile(install_, "Hardware PEAK_USB\r\nChannel 0\r\nReInitCAN false");
    write(iniPath(), ini);
    auto window = openWindow();
    child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
    auto* hardware = child<QComboBox>(*window, "comboBoxHardware");
    hardware->setCurrentIndex(1);
    clickFinish(*window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "critical");
    EXPECT_TRUE(prompts_.calls_[0].text.startsWith("The ini file " + iniPath() +
                                                   " has no lines for the hardware type PEAK_PCI"))
        << prompts_.calls_[0].text.toStdString();
    EXPECT_EQ(read(iniPath()), ini);
    EXPECT_FALSE(QFile::exists(opcPath()));

    // Going back to a type with a block lets the same window finish, so a refusal must leave the
    // window usable and its fields unchanged.
    hardware->setCurrentIndex(0);
    clickFinish(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(read(iniPath()).contains("\nHardware PEAK_USB\nChannel 0 ;channel"));
}

TEST_F(MainWindowTest, FinishRefusesALineTheServerWouldCut)
{
    const QByteArray ini = iniFile(install_, "Hardware PEAK_USB");
    write(iniPath(), ini);
    auto window = openWindow();
    child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
    auto* logPath = child<QLineEdit>(*window, "lineEditLogPath");
    // "LogPath " and 119 characters make the 127 the server reads; one more is cut.
    const QString fits = root_.path() + "/" + QString(118 - root_.path().size(), 'x');
    ASSERT_TRUE(QDir().mkpath(fits));
    // One character more gives 128. This longer folder does not exist either, but the message has
    // to quote the whole line that is too long.
    logPath->setText(fits + "y");
    clickFinish(*window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "critical");
    EXPECT_TRUE(prompts_.calls_[0].text.contains("\nLogPath " + fits + "y\n"))
        << prompts_.calls_[0].text.toStdString();
    EXPECT_EQ(read(iniPath()), ini);
    EXPECT_FALSE(QFile::exists(opcPath()));

    // Counted in bytes, as the server counts: a two-byte letter makes the fitting length too long.
    logPath->setText(fits.chopped(1) + "\u00fc");
    clickFinish(*window);
    EXPECT_EQ(prompts_.calls_.size(), 2);
    EXPECT_TRUE(window->isVisible());

    logPath->setText(fits);
    clickFinish(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(read(iniPath()).contains("\nLogPath " + fits.toUtf8() + "\n"));
}

TEST_F(MainWindowTest, ControlPanelIsTheConfiguredProgramWithoutShell)
{
    auto window = openWindow();
    auto* button = child<QPushButton>(*window, "buttonPeakHardware");
    button->click();  // nothing configured: nothing starts
    EXPECT_TRUE(window->findChildren<QProcess*>().isEmpty());

    const QString record = root_.filePath("panel-args");
    // The settings are made after the window was opened, so the button has to read them at the
    // click and not when the window is built.
    setSetting("controlPanel/program",
               standIn("panel", "printf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\nexec sleep 30\n"));
    setSetting("controlPanel/arguments", QStringList{"--line", "0", "a b; touch x"});
    button->click();
    // The program runs on its own, so its output has to be waited for. Three arguments give three
    // line breaks.
    ASSERT_TRUE(eventually([&] { return read(record).count('\n') == 3; }));
    button->click();  // still running: no second panel
    // That something does not happen can only be seen after some time. A second panel would append
    // three more lines to the record, since the script writes with >>.
    QTest::qWait(300);
    EXPECT_EQ(read(record), "--line\n0\na b; touch x\n");
}

TEST_F(MainWindowTest, ControlPanelEndIsTraced)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything and
    // the list has to be static. It is cleared because it outlives a single run of the test.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    setSetting("controlPanel/program", standIn("panel", "exit 3\n"));
    auto window = openWindow();
    child<QPushButton>(*window, "buttonPeakHardware")->click();
    // The result is kept in a variable so that the old handler is back before anything is
    // reported, whether the message came or not. contains() compares whole entries, so the text
    // must match exactly.
    const bool traced =
        eventually([] { return messages.contains("Peak Control Panel closed, exit code 3"); });
    qInstallMessageHandler(previous);
    EXPECT_TRUE(traced) << messages.join('\n').toStdString();
}

// setText() gets values into the edits that typing would not allow, so Finish has to check them
// itself. Both limits, non-numbers, a leading blank and an empty edit are tried, and for the log
// path a missing folder.
TEST_F(MainWindowTest, FinishRefusesValuesTheServerWouldChangeOrNotUse)
{
    const QByteArray ini = iniFile(install_, "Hardware PEAK_USB");
    // named is only a part of the message. Some cases give the full wording, the others just the
    // field's label or its range.
    const struct {
        const char* edit;
        QString value;
        QString named;  // the field and what the server takes
    } cases[] = {
        {"lineEditCycleTime", "abc", "Cycle time: the OPC server does not use \"abc\""},
        {"lineEditCycleTime", "5", "from 10 to 99999"},
        {"lineEditCycleTime", "123456", "Cycle time"},
        {"lineEditCycleTime", " 500", "Cycle time"},
        {"lineEditLogLevel", "999",
         "Log level: the OPC server does not use \"999\" as it stands; it takes a whole "
         "number from 0 to 255"},
        {"lineEditLogLevel", "-1", "Log level"},
        {"lineEditLogLevel", "", "Log level"},
        {"lineEditLogPath", root_.filePath("not there"),
         "Log path: the OPC server does not use \"" + root_.filePath("not there") +
             "\" as it stands; it "
             "takes a folder that exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.value.toStdString());
        write(iniPath(), ini);
        QFile::remove(opcPath());
        // The recorded calls are cleared so that the count of one below belongs to this case
        // alone.
        prompts_.calls_.clear();
        auto window = openWindow();
        // Without a selected device Finish would not write the configuration file anyway, and the
        // check that it does not exist would prove nothing.
        child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
        child<QLineEdit>(*window, c.edit)->setText(c.value);
        clickFinish(*window);
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(prompts_.calls_.size(), 1);
        EXPECT_EQ(prompts_.calls_[0].kind, "critical");
        EXPECT_TRUE(prompts_.calls_[0].text.contains(c.named)) << prompts_.calls_[0].text.toStdString();
        EXPECT_TRUE(prompts_.calls_[0].text.contains("nothing has been written"));
        EXPECT_EQ(read(iniPath()), ini);
        EXPECT_FALSE(QFile::exists(opcPath()));
    }
    // Keys the ini file does not have are not written, so not checked either.
    write(iniPath(), "[CAN]\nHardware PEAK_USB\n");
    auto window = openWindow();
    child<QLineEdit>(*window, "lineEditCycleTime")->setText("abc");
    child<QLineEdit>(*window, "lineEditLogPath")->setText(root_.filePath("not there"));
    clickFinish(*window);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, NumberEditsTakeOnlyWhatTheServerUses)
{
    auto window = openWindow();
    auto* cycleTime = child<QLineEdit>(*window, "lineEditCycleTime");
    auto* logLevel = child<QLineEdit>(*window, "lineEditLogLevel");
    cycleTime->clear();
    logLevel->clear();
    // A refused key is dropped by itself and the typing goes on: 1, 2, 0, 0, 0 are taken, and the
    // last two zeros would lead to 120000, above 99999. The 1 alone is below the minimum of 10 but
    // has to be accepted as a start.
    QTest::keyClicks(cycleTime, "-1a2 0.0x000");
    QTest::keyClicks(logLevel, "+9z99 9");
    EXPECT_EQ(cycleTime->text(), "12000");
    EXPECT_EQ(logLevel->text(), "99");  // a third 9 would be above 255
    logLevel->clear();
    QTest::keyClicks(logLevel, "255");
    EXPECT_EQ(logLevel->text(), "255");
}

TEST_F(MainWindowTest, LinesTheServerDropsAreReportedAndNotWrittenAgain)
{
    write(iniPath(), iniFile(install_, "Hardware PEAK_USB\r\nChannel 0\r\nReInitCAN false"));
    // Each of the first four lines has one number that is not taken: 0x230, 24x, "8;" and 264.
    // Only ma09 is left.
    write(opcPath(), "can0 ma05 0x230 24 8\r\ncan0 ma06 0560 24x 8\r\ncan0 ma07 0568 24 8;\r\n"
                     "can0 ma08 0576 24 264\r\ncan0 ma09 0584 24 08\r\n");
    auto window = openWindow();
    child<QPushButton>(*window, "pushButton_Next")->click();
    auto* selection = child<DeviceTable>(*window, "tableWidgetOpc");
    // ASSERT, because item(0, 3) gives a null pointer when there is no row.
    ASSERT_EQ(selection->rowCount(), 1);
    EXPECT_EQ(selection->item(0, 3)->text(), "can0 ma09");
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "warning");
    for (const char* line : {"line 1: \"can0 ma05 0x230 24 8\"", "line 2: \"can0 ma06 0560 24x 8\"",
                             "line 3: \"can0 ma07 0568 24 8;\"", "line 4: \"can0 ma08 0576 24 264\""})
        EXPECT_TRUE(prompts_.calls_[0].text.contains(line)) << prompts_.calls_[0].text.toStdString();
    EXPECT_FALSE(prompts_.calls_[0].text.contains("ma09"));
    clickFinish(*window);
    // Finish writes the rows of the table, so the four reported lines are gone from the file.
    EXPECT_EQ(read(opcPath()), "can0 ma09 0584 24 08");
}

// A file whose lines end in CR alone is one line to the server: nothing is
// shown, and the warning says that Finish leaves the file as it is unless
// devices are selected, and why the lines were not taken.
TEST_F(MainWindowTest, ACrOnlyFileIsLeftAsItIsAndTheWarningSaysSo)
{
    write(iniPath(), iniFile(install_, "Hardware PEAK_USB\r\nChannel 0\r\nReInitCAN false"));
    const QByteArray crOnly = "can0 ma05 0552 24 08\rcan0 ma06 0560 21 04\r";
    write(opcPath(), crOnly);
    auto window = openWindow();
    child<QPushButton>(*window, "pushButton_Next")->click();
    EXPECT_EQ(child<DeviceTable>(*window, "tableWidgetOpc")->rowCount(), 0);
    ASSERT_EQ(prompts_.calls_.size(), 1);
    const QString warning = prompts_.calls_[0].text;
    // No row was taken, so the selection is empty and Finish will not touch the file. The other
    // wording, that the file is written without the bad lines, would be untrue here, which is why
    // its absence is checked too.
    EXPECT_TRUE(warning.contains("While no device is selected, Finish leaves the file as it is"))
        << warning.toStdString();
    EXPECT_FALSE(warning.contains("Finish writes the file without them")) << warning.toStdString();
    EXPECT_TRUE(warning.endsWith("it reads the whole file as one line.")) << warning.toStdString();
    clickFinish(*window);
    EXPECT_EQ(read(opcPath()), crOnly);
}

namespace {
// Writes the first copy, then finds the disk full.
int writesLeft = 0;
// Takes the place of write() and reports failure the same way, by -1 and errno. How many calls
// succeed is set through writesLeft: with 1, the first call passes on to the real write() and the
// second and later ones fail.
ssize_t diskFullAfterOneWrite(int fd, const void* data, std::size_t size)
{
    if (writesLeft-- > 0)
        return ::write(fd, data, size);
    errno = ENOSPC;
    return -1;
}
}  // namespace

// The first write succeeds and the message names the ini file, yet the configuration file still
// has its old content. So the new content goes into copies first, and no file is replaced until
// both copies are complete.
TEST_F(MainWindowTest, FinishOnAFullDiskKeepsBothFilesAndSaysSo)
{
    const QByteArray ini = iniFile(install_, "Hardware PEAK_USB");
    write(iniPath(), ini);
    write(opcPath(), "can0 crate00 1536 00 00");
    auto window = openWindow();
    // Loads the crate, and the next line adds a module, so the selection differs from the file on
    // disk and a replaced file would be noticed.
    child<QPushButton>(*window, "pushButton_Next")->click();
    child<DeviceTable>(*window, "tableWidgetOpc")->addDevice(552, 24, 8, "can0 ma05");
    writesLeft = 1;
    // The replacement applies to the whole process, so it is taken back right after Finish and
    // before the first ASSERT, which could leave the test early and let later tests run with a
    // full disk.
    configtool::setWriteFunctionForTesting(diskFullAfterOneWrite);
    clickFinish(*window);
    configtool::setWriteFunctionForTesting(nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "critical");
    EXPECT_EQ(prompts_.calls_[0].text, "The file " + iniPath() + " could not be written:\n" +
                                           QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(read(iniPath()), ini);
    EXPECT_EQ(read(opcPath()), "can0 crate00 1536 00 00");
    // Hidden files are listed too, so a copy left behind under a name with a leading dot would
    // fail the check.
    EXPECT_EQ(QDir(install_ + "/Cfg").entryList(QDir::Files | QDir::Hidden), QStringList{"OpcConfig.txt"});
}
