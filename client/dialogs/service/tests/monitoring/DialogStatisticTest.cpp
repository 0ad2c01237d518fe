#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include "client/dialogs/service/DialogStatistic.h"
#include "desktop/testing/FormWidget.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using desktop::testing::formWidget;

const QString kHeader = "Date;Time;Serial no.;Channel no.;Vmeasure;Imeasure;Temperature";

class StatisticTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("measurement.txt");
        formWidget<QLineEdit>(dialog_, "txtFilename")->setText(path_);
    }

    QStringList fileLines() const
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains('\r'));
        QStringList lines = QString::fromLatin1(content).split('\n');
        EXPECT_EQ(lines.takeLast(), QString());  // every line ends in a line feed
        return lines;
    }

    // A data line without its date and time, which are checked for form only.
    static QString fields(const QString& line)
    {
        static const QRegularExpression stamp("^\\d{4}-\\d{2}-\\d{2};\\d{2}:\\d{2}:\\d{2}\\.\\d{3};");
        const auto match = stamp.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        return line.mid(match.capturedLength());
    }

    void click(const char* name) { formWidget<QPushButton>(dialog_, name)->click(); }
    void reading(int serial, int channel, float v, float i)
    {
        dialog_.updateChannelVoltageMeasure(serial, channel, v, "V");
        dialog_.updateChannelCurrentMeasure(serial, channel, i, "mA");
    }
    QString linesWritten() { return formWidget<QLineEdit>(dialog_, "txtLinesWritten")->text(); }

    desktop::testing::RecordingPrompts prompts_;
    QTemporaryDir dir_;
    QString path_;
    DialogStatistic dialog_;
};

TEST_F(StatisticTest, WritesTheHeaderAndOneLinePerCurrentInTheCLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    click("btnStart");
    dialog_.updateModuleTemperature(700123, 21.04f);
    const struct {
        int channel;
        float voltage, current;
        const char* expected;
    } cases[] = {
        {0, 1234.5f, 0.000123f, "700123;0;1234.5;0.000123;21.0"},
        {1, 1000000.0f, 0.00001f, "700123;1;1e+06;1e-05;21.0"},
        {2, 123456.0f, 1.5e-5f, "700123;2;123456;1.5e-05;21.0"},
        {3, 1234567.0f, 0.0001f, "700123;3;1.23457e+06;0.0001;21.0"},
        {31, -2.5f, 0.0f, "700123;31;-2.5;0;21.0"},
    };
    for (const auto& c : cases)
        reading(700123, c.channel, c.voltage, c.current);
    // A current before any voltage, from a module without a temperature yet.
    dialog_.updateChannelCurrentMeasure(55, 4, 2.0f, "mA");
    // Channels from 32 on are dropped.
    reading(700123, 32, 1.0f, 1.0f);
    QLocale::setDefault(QLocale::c());

    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], kHeader);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(fields(lines[n + 1]), cases[n].expected);
    EXPECT_EQ(fields(lines[6]), "55;4;0;2;0.0");
    EXPECT_EQ(linesWritten(), "6");
}

TEST_F(StatisticTest, EveryRunAppendsAHeaderAndTheCountRunsOn)
{
    click("btnStart");
    reading(1, 0, 1.0f, 2.0f);
    click("btnStop");
    reading(1, 0, 1.0f, 2.0f);  // not recording: nothing written
    click("btnStart");
    reading(1, 1, 3.0f, 4.0f);
    click("btnStop");

    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(fields(lines[1]), "1;0;1;2;0.0");
    EXPECT_EQ(lines[2], kHeader);
    EXPECT_EQ(fields(lines[3]), "1;1;3;4;0.0");
    EXPECT_EQ(linesWritten(), "2");
}

TEST_F(StatisticTest, SingleChannelFiltersBeforeAModuleTakesASlot)
{
    dialog_.setChannelCount(0);  // a module without channels before
    dialog_.setChannelCount(16);
    EXPECT_EQ(formWidget<QSpinBox>(dialog_, "spbChannelNumber")->minimum(), 0);
    EXPECT_EQ(formWidget<QSpinBox>(dialog_, "spbChannelNumber")->maximum(), 15);
    formWidget<QRadioButton>(dialog_, "chkSingleChannel")->click();
    EXPECT_TRUE(formWidget<QSpinBox>(dialog_, "spbChannelNumber")->isEnabled());
    formWidget<QSpinBox>(dialog_, "spbChannelNumber")->setValue(2);

    // 64 modules whose values are all filtered out take no slot.
    for (int serial = 1; serial <= 64; ++serial) {
        dialog_.updateChannelVoltageMeasure(serial, 0, 1.0f, "V");
        dialog_.updateChannelCurrentMeasure(serial, 0, 1.0f, "mA");
    }
    click("btnStart");
    EXPECT_FALSE(formWidget<QGroupBox>(dialog_, "grpChannelSelection")->isEnabled());
    reading(1000, 1, 5.0f, 6.0f);
    reading(1000, 2, 7.0f, 8.0f);
    click("btnStop");

    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(fields(lines[1]), "1000;2;7;8;0.0");
}

TEST_F(StatisticTest, ModulesBeyondTheSixtyFourthAreIgnored)
{
    for (int serial = 1; serial <= 64; ++serial)
        dialog_.updateModuleTemperature(serial, 30.0f);
    click("btnStart");
    reading(65, 0, 1.0f, 1.0f);
    reading(64, 0, 1.0f, 1.0f);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(fields(lines[1]), "64;0;1;1;30.0");
}

TEST_F(StatisticTest, OnceRecordsOneSweepThenStops)
{
    auto* start = formWidget<QPushButton>(dialog_, "btnStart");
    auto* stop = formWidget<QPushButton>(dialog_, "btnStop");
    EXPECT_FALSE(dialog_.isOnceMode());
    click("pushButtonOnce");
    EXPECT_TRUE(dialog_.isOnceMode());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(formWidget<QLineEdit>(dialog_, "txtFilename")->isEnabled());

    dialog_.updateModuleTemperature(9, 40.0f);
    reading(9, 0, 10.0f, 0.5f);
    dialog_.updateAllModulesComplete();
    EXPECT_FALSE(dialog_.isOnceMode());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    reading(9, 1, 10.0f, 0.5f);  // after the sweep: not written

    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(fields(lines[1]), "9;0;10;0.5;40.0");

    // A sweep outside Once mode changes nothing.
    click("btnStart");
    dialog_.updateAllModulesComplete();
    EXPECT_TRUE(stop->isEnabled());
}

TEST_F(StatisticTest, AFileThatCannotBeOpenedWarnsAndLeavesOnceModePending)
{
    const QString missing = dir_.filePath("no/such/dir/data.txt");
    formWidget<QLineEdit>(dialog_, "txtFilename")->setText(missing);
    click("pushButtonOnce");
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "warning");
    EXPECT_EQ(prompts_.calls_[0].title, "vorn OPC Control");
    EXPECT_EQ(prompts_.calls_[0].text, QString("Can not open file '%1' for writing!").arg(missing));
    EXPECT_TRUE(dialog_.isOnceMode());
    EXPECT_FALSE(formWidget<QPushButton>(dialog_, "btnStop")->isEnabled());
    EXPECT_TRUE(formWidget<QPushButton>(dialog_, "btnStart")->isEnabled());
    dialog_.updateAllModulesComplete();
    EXPECT_FALSE(dialog_.isOnceMode());
}

TEST_F(StatisticTest, AFailedWriteStopsTheRunWarnsOnceAndCountsNothing)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    formWidget<QLineEdit>(dialog_, "txtFilename")->setText("/dev/full");
    click("pushButtonOnce");
    reading(1, 0, 1.0f, 1.0f);
    reading(1, 1, 1.0f, 1.0f);

    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "warning");
    EXPECT_TRUE(prompts_.calls_[0].text.contains("/dev/full"));
    EXPECT_FALSE(dialog_.isOnceMode());
    EXPECT_FALSE(formWidget<QPushButton>(dialog_, "btnStop")->isEnabled());
    EXPECT_TRUE(formWidget<QPushButton>(dialog_, "btnStart")->isEnabled());
    EXPECT_EQ(linesWritten(), "");
}

TEST_F(StatisticTest, ClosingTheWindowClosesTheFileAndStopRestoresTheButtons)
{
    dialog_.show();
    click("btnStart");
    reading(1, 0, 1.0f, 1.0f);
    dialog_.close();
    reading(1, 1, 1.0f, 1.0f);
    EXPECT_EQ(fileLines().size(), 2);
    EXPECT_TRUE(formWidget<QPushButton>(dialog_, "btnStop")->isEnabled());
    click("btnStop");
    EXPECT_TRUE(formWidget<QPushButton>(dialog_, "btnStart")->isEnabled());
}

TEST_F(StatisticTest, FileChoiceAddsTheExtensionAndAnEmptyNameDisablesStart)
{
    const struct {
        QString answer;
        QString expected;
    } cases[] = {
        {"/data/run1", "/data/run1.txt"},
        {"/data/RUN2.TXT", "/data/RUN2.TXT"},
        {"", "/data/RUN2.TXT"},  // cancelled: unchanged
    };
    for (const auto& c : cases) {
        prompts_.answer(c.answer);
        click("btnSelectFile");
        EXPECT_EQ(formWidget<QLineEdit>(dialog_, "txtFilename")->text(), c.expected);
    }
    EXPECT_EQ(prompts_.calls_[0].kind, "getSaveFileName");
    EXPECT_EQ(prompts_.calls_[0].title, "Save measurement data");
    EXPECT_EQ(prompts_.calls_[0].text, "Measurement files (*.txt)");

    formWidget<QLineEdit>(dialog_, "txtFilename")->setText("");
    EXPECT_FALSE(formWidget<QPushButton>(dialog_, "btnStart")->isEnabled());
    EXPECT_FALSE(formWidget<QPushButton>(dialog_, "pushButtonOnce")->isEnabled());
    formWidget<QLineEdit>(dialog_, "txtFilename")->setText("x.txt");
    EXPECT_TRUE(formWidget<QPushButton>(dialog_, "btnStart")->isEnabled());
    EXPECT_TRUE(formWidget<QPushButton>(dialog_, "pushButtonOnce")->isEnabled());
}

}  // namespace
