// Automatic voltage stepping: the steps between the limits, the scopes, the
// check that follows each step, its deviation messages and the log file
// "autologfile.csv".
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLocale>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include "client/dialogs/service/DialogAutomatic.h"
#include "client/main/HvTable.h"
#include "LoopbackModule.h"
#include "SettingsSandbox.h"
#include "client/main/VornControl.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using loopback::LoopbackModule;
using loopback::LoopbackWindow;

// Volts, filled by position: {1000, 0, 20} steps up to 1000 and down to 0 by 20. The upper limit
// comes first, so swapping two numbers in a case still compiles.
struct Limits {
    double upper;
    double lower;
    double increment;
};

// Gives each test an empty temporary folder as the current one, because the log is opened by its
// bare name and would otherwise mix the lines of several tests. The folder and the default locale
// are global to the process, so both are put back afterwards.
class AutomaticStepping : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        previousFolder_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());  // where the log file goes
        previousLocale_ = QLocale();
    }
    void TearDown() override
    {
        // Left before dir_ is destroyed: the temporary folder is removed then, and some platforms
        // refuse to remove a folder that is still current.
        QDir::setCurrent(previousFolder_);
        QLocale::setDefault(previousLocale_);
    }

    // Opens the automatic-control dialog and sets its limits and scope.
    static DialogAutomatic& dialog(LoopbackWindow& w, Limits limits, int scope)
    {
        w.window_->findChild<QAction*>("actionAutomatic")->trigger();
        auto* automatic = w.window_->findChild<DialogAutomatic*>();
        EXPECT_NE(automatic, nullptr);
        automatic->findChild<QDoubleSpinBox*>("sbUpper")->setValue(limits.upper);
        automatic->findChild<QDoubleSpinBox*>("sbLower")->setValue(limits.lower);
        automatic->findChild<QDoubleSpinBox*>("sbIncrement")->setValue(limits.increment);
        // The scope argument of the tests is an index into this array: 0 steps one channel, 1 a
        // module, 2 the system and 3 the special selection. Reordering the names would change what
        // each case tests.
        const char* scopes[] = {"chkChannel", "chkModule", "chkSystem", "chkSpecial"};
        automatic->findChild<QRadioButton*>(scopes[scope])->setChecked(true);
        return *automatic;
    }

    // Shows the modules' channels in the table and makes `row` current.
    static void selectRow(LoopbackWindow& w, int row)
    {
        w.refreshTimer().fire();
        w.refreshTimer().fire();
        auto* table = w.window_->findChild<HvTable*>("table");
        // The row exists only after the refresh ticks have filled the table. A failed assertion
        // leaves this helper alone, not the test that called it.
        ASSERT_GT(table->rowCount(), row);
        table->setCurrentCell(row, 0);
    }

    // Performs one step without waiting for the interval: the timer is enabled and then fired by
    // hand. Calling it again enables the timer again, which must not reset the direction; the
    // sequence 40, 20, 0, 20 below depends on that.
    static void step(LoopbackWindow& w)
    {
        w.window_->autoTimerEnabled(true);
        w.automaticTimer().fire();
    }

    // A missing file and an empty one both give an empty string, so a test that must tell them
    // apart asks QFile::exists instead.
    static QString fileText()
    {
        QFile file("autologfile.csv");
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    fakes::SettingsSandbox sandbox_;
    desktop::testing::RecordingPrompts prompts_;
    QTemporaryDir dir_;
    QString previousFolder_;
    QLocale previousLocale_;
};

// A step that would pass a limit is cut to it and turns the direction. From 990, 990 + 20 = 1010
// becomes 1000, then 980 and 960 follow. A channel already at 1000 gets 1000 written once more
// before it goes down, while 500 + 60 stays inside the limits and keeps climbing.
TEST_F(AutomaticStepping, StepsTurnAtTheLimits)
{
    const struct {
        float set;
        Limits limits;
        QStringList writes;  // three steps in a row
    } cases[] = {
        {990,
         {1000, 0, 20},
         {"SetChannelVoltageSet(2, 1000)", "SetChannelVoltageSet(2, 980)", "SetChannelVoltageSet(2, 960)"}},
        {500,
         {1000, 400, 60},
         {"SetChannelVoltageSet(2, 560)", "SetChannelVoltageSet(2, 620)", "SetChannelVoltageSet(2, 680)"}},
        {1000,
         {1000, 0, 20},
         {"SetChannelVoltageSet(2, 1000)", "SetChannelVoltageSet(2, 980)", "SetChannelVoltageSet(2, 960)"}},
    };
    for (const auto& c : cases) {
        // The set value is placed in the module while the window is being built, so the first step
        // already starts from it.
        LoopbackWindow w(1, 4, [&](LoopbackModule& m) { m.values_["GetChannelVoltageSet/2"] = c.set; });
        dialog(w, c.limits, 0);
        selectRow(w, 2);
        for (int i = 0; i < 3; ++i)
            step(w);
        EXPECT_EQ(w.module().callsOf("SetChannelVoltageSet"), c.writes) << c.set;
    }

    // Down to the lower limit, then up again: the direction is the window's, not the module's.
    LoopbackWindow w(2, 4, [](LoopbackModule& m) { m.values_["GetChannelVoltageSet/0"] = 30.0f; });
    dialog(w, {40, 0, 20}, 0);
    selectRow(w, 0);
    step(w);  // 30 + 20 reaches the upper limit: 40, turn down
    step(w);  // 20
    step(w);  // 0: the lower limit, turn up
    step(w);  // 20
    // Landing exactly on a limit turns the direction as well: 20 - 20 = 0 is written once and the
    // next step is 20, not a second 0.
    EXPECT_EQ(w.module(0).callsOf("SetChannelVoltageSet"),
              QStringList({"SetChannelVoltageSet(0, 40)", "SetChannelVoltageSet(0, 20)",
                           "SetChannelVoltageSet(0, 0)", "SetChannelVoltageSet(0, 20)"}));
}

// Scope 1 writes the module of the current row, scope 2 writes them all, and scope 3 stops after
// the first four: with six modules, 4 and 5 stay untouched, and with two both are stepped. Each
// stepped module gets one call for all its channels.
TEST_F(AutomaticStepping, EachScopeWritesAndChecksItsModules)
{
    const struct {
        int scope;
        int modules;
        QList<int> stepped;
    } cases[] = {
        {1, 3, {0}},
        {2, 5, {0, 1, 2, 3, 4}},
        {3, 2, {0, 1}},
        {3, 6, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        LoopbackWindow w(c.modules, 2,
                         [](LoopbackModule& m) { m.values_["GetChannelVoltageSet/1"] = 100.0f; });
        dialog(w, {1000, 0, 10}, c.scope);
        // With two channels per module, row 1 is channel 1 of module 0. Its set value of 100 gives
        // the demand 100 + 10 = 110 for the whole scope.
        selectRow(w, 1);
        step(w);
        for (int i = 0; i < c.modules; ++i) {
            const QStringList expected =
                c.stepped.contains(i) ? QStringList{"SetAllChannelsVoltageSet(110)"} : QStringList();
            EXPECT_EQ(w.module(i).callsOf("SetAll"), expected) << "scope " << c.scope << " module " << i;
            EXPECT_TRUE(w.module(i).callsOf("SetChannelVoltageSet").isEmpty());
        }

        // The check finds every stepped channel at the demand, except one made to differ.
        w.module(c.stepped.last()).values_["GetChannelVoltageSet/0"] = 50.0f;
        QSignalSpy messages(w.window_.get(), &VornControl::autoTimerControlLog);
        ASSERT_EQ(w.laterTimers().size(), 1);
        w.laterTimers().first()->fire();
        ASSERT_EQ(messages.size(), 1) << "scope " << c.scope;
        // The module number is padded to two digits, so module 3 reads "can0.ma03.0". Only the end
        // is compared because the message starts with the current time.
        EXPECT_TRUE(messages[0][0].toString().endsWith(
            QString(": can0.ma%1.0.VSet = 50 (demand was 110)").arg(c.stepped.last(), 2, 10, QChar('0'))))
            << messages[0][0].toString().toStdString();
    }
}

// The check is due four seconds before the next step, but never sooner than two seconds after its
// own: 30000 gives 26000 and 7000 gives 3000, while 5000 would give 1000 and 4000 would give 0,
// and both become 2000.
TEST_F(AutomaticStepping, TheCheckFollowsTheStepAtTheIntervalLessFourSeconds)
{
    const struct {
        int interval;
        int checkAfter;
    } cases[] = {{30000, 26000}, {5000, 2000}, {4000, 2000}, {7000, 3000}};
    for (const auto& c : cases) {
        LoopbackWindow w(1, 2);
        dialog(w, {1000, 0, 10}, 0);
        selectRow(w, 0);
        // Announced before the step, because the check's timer is set up during the step with the
        // interval known by then.
        w.window_->autoTimerIntervalChanged(c.interval);
        step(w);
        const auto checks = w.laterTimers();
        ASSERT_EQ(checks.size(), 1);
        EXPECT_EQ(checks[0]->interval(), c.checkAfter) << c.interval;
        EXPECT_TRUE(checks[0]->isActive());
    }

    // A check still runs once the stepping is stopped, and only once.
    LoopbackWindow w(1, 2, [](LoopbackModule& m) { m.values_["GetChannelVoltageSet/0"] = 0.0f; });
    dialog(w, {1000, 0, 10}, 0);
    selectRow(w, 0);
    step(w);
    w.window_->autoTimerEnabled(false);
    EXPECT_FALSE(w.automaticTimer().isActive());
    // The step demanded 0 + 10 = 10. With the channel moved to 3 and pinned there, each check that
    // really runs must report it, so the message count equals the number of checks made.
    w.module().values_["GetChannelVoltageSet/0"] = 3.0f;
    w.module().pinned_ << "GetChannelVoltageSet/0";
    QSignalSpy messages(w.window_.get(), &VornControl::autoTimerControlLog);
    fakes::SteppedTimer* check = w.laterTimers().first();
    check->fire();
    // Firing the same timer a second time must add no message: the check belongs to one step and
    // is used up by its first run.
    check->fire();
    EXPECT_EQ(messages.size(), 1);
}

// Each window lacks one thing a step needs: the dialog with its limits, a module, or a current
// table row. In all three the tick passes without a write, and where no module or row is there, no
// check is left waiting either.
TEST_F(AutomaticStepping, NoModuleOrNoTableRowSkipsTheStep)
{
    LoopbackWindow noDialog(1, 4);
    selectRow(noDialog, 0);
    step(noDialog);
    EXPECT_TRUE(noDialog.module().callsOf("Set").isEmpty());
    EXPECT_FALSE(QFile::exists("autologfile.csv"));

    LoopbackWindow none(0, 0);
    none.window_->findChild<QAction*>("actionAutomatic")->trigger();  // with or without a dialog
    step(none);
    EXPECT_TRUE(none.laterTimers().isEmpty());

    LoopbackWindow noRow(2, 4);
    dialog(noRow, {1000, 0, 10}, 2);
    // The refresh is not fired here, so the table has no current row. Even the system scope, which
    // writes to all modules, then does nothing, because the step takes its starting value from the
    // selected row.
    ASSERT_EQ(noRow.window_->findChild<HvTable*>("table")->currentRow(), -1);
    step(noRow);
    EXPECT_TRUE(noRow.module(0).callsOf("Set").isEmpty());
    EXPECT_TRUE(noRow.module(1).callsOf("Set").isEmpty());
    EXPECT_TRUE(noRow.laterTimers().isEmpty());
}

// A line holds date, time and the demand once, then set value, measured value and difference for
// each channel. The difference is demand minus measured, not set minus measured: channel 3 is
// stuck at 12.5 and measures 0, yet its last field is 1000. Semicolons keep the fields apart where
// the locale writes decimals with a comma.
TEST_F(AutomaticStepping, AModuleCheckLogsEveryChannelInTheUsersLocale)
{
    const struct {
        QLocale locale;
        QString channel0;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "1,000;1,000;999.5;0.5;"},
        {QLocale(QLocale::German, QLocale::Germany), "1.000;1.000;999,5;0,5;"},
    };
    {
        // Text from before the test shows whether the log is appended to or overwritten.
        QFile earlier("autologfile.csv");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier run\n");
    }
    for (const auto& c : cases) {
        // Changed before the window is built, so that whatever it creates sees the new default.
        QLocale::setDefault(c.locale);
        LoopbackWindow w(1, 4, [](LoopbackModule& m) {
            m.values_["GetChannelVoltageSet/0"] = 980.0f;
            m.values_["GetChannelVoltageMeasure/0"] = 999.5f;
            m.values_["GetChannelVoltageMeasure/1"] = 1000.25f;
            m.values_["GetChannelVoltageSet/3"] = 12.5f;  // does not follow
            m.pinned_ << "GetChannelVoltageSet/3";
        });
        dialog(w, {1000, 0, 20}, 1);
        selectRow(w, 0);
        step(w);
        QSignalSpy messages(w.window_.get(), &VornControl::autoTimerControlLog);
        // Called directly, with the timer of the step left unfired, so exactly one line is added
        // per locale. The return value counts the deviating channels: only channel 3 missed 980 +
        // 20 = 1000.
        EXPECT_EQ(w.window_->checkModuleVoltages(0), 1);

        const QString lastLine = fileText().split('\n', Qt::SkipEmptyParts).last();
        const QRegularExpression shape("^\\d{4}-\\d\\d-\\d\\d;\\d\\d:\\d\\d:\\d\\d\\.\\d{3};(.*)$");
        const auto match = shape.match(lastLine);
        ASSERT_TRUE(match.hasMatch()) << lastLine.toStdString();
        const QString d = c.locale.decimalPoint();
        const QString g = c.locale.groupSeparator();
        EXPECT_EQ(match.captured(1), c.channel0 + "1" + g + "000;1" + g + "000" + d + "25;-0" + d + "25;1" +
                                         g + "000;0;1" + g + "000;12" + d + "5;0;1" + g + "000;")
            << lastLine.toStdString();

        ASSERT_EQ(messages.size(), 1);
        const QString message = messages[0][0].toString();
        // Numbers in messages ignore the locale: 12.5 and 1000 look the same in the German case,
        // unlike those in the file.
        EXPECT_TRUE(message.endsWith(": can0.ma00.3.VSet = 12.5 (demand was 1000)")) << message.toStdString();
        // 23 characters cover the date (10), the semicolon and the time with milliseconds (12), so
        // message and line share one time stamp.
        EXPECT_TRUE(message.startsWith(lastLine.left(23) + ":")) << "the date and time of the line";
    }
    EXPECT_TRUE(fileText().startsWith("an earlier run\n")) << "the log is appended to";
    EXPECT_EQ(fileText().count(QLatin1Char('\n')), 1 + 2) << "one line per check";
}

// The float 0.001 is slightly above the double 0.001. Compared in double, a difference of exactly
// one thousandth would count as a deviation; in single precision both are equal and it does not. A
// channel of a disconnected module is not counted, however far off it is.
TEST_F(AutomaticStepping, ADeviationCountsBeyondOneThousandthInSinglePrecision)
{
    LoopbackWindow w(2, 4, [](LoopbackModule& m) { m.values_["GetChannelVoltageSet/0"] = 0.0f; });
    // Both limits are 0 to force a demand of 0; the set value of each case is then the deviation
    // itself.
    dialog(w, {0, 0, 1}, 0);
    selectRow(w, 0);
    step(w);  // 0 + 1 is above the upper limit 0: the demand is 0
    ASSERT_EQ(w.module().callsOf("SetChannelVoltageSet"), QStringList{"SetChannelVoltageSet(0, 0)"});

    LoopbackModule& m = w.module();
    const struct {
        float set;
        bool connected;
        int deviates;
    } cases[] = {
        {0.001f, true, 0}, {-0.001f, true, 0}, {0.0011f, true, 1}, {-0.0011f, true, 1}, {500.0f, false, 0}};
    for (const auto& c : cases) {
        m.values_["GetChannelVoltageSet/1"] = c.set;
        m.values_["connected"] = c.connected;
        QSignalSpy messages(w.window_.get(), &VornControl::autoTimerControlLog);
        // Channel 1 is checked although channel 0 was stepped: the demand is kept by the window
        // and holds for whichever channel is asked about.
        EXPECT_EQ(w.window_->checkChannelVoltage(0, 1), c.deviates) << c.set;
        ASSERT_EQ(messages.size(), c.deviates);
        if (c.deviates) {
            // A single channel's message carries the time only, without the date and milliseconds
            // found in a module check. The optional minus covers both signs of the case values.
            EXPECT_TRUE(QRegularExpression(
                            "^\\d\\d:\\d\\d:\\d\\d: can0\\.ma00\\.1\\.VSet = -?0\\.0011 \\(demand was 0\\)$")
                            .match(messages[0][0].toString())
                            .hasMatch())
                << messages[0][0].toString().toStdString();
        }
    }
}

// The limits are volts, as labelled: a module shown in kV is written the
// same voltage in kV, a module in V as before; a module whose unit cannot be
// read is not written, and the dialog's log says so.
TEST_F(AutomaticStepping, LimitsAreVoltsWrittenInEachModulesUnit)
{
    int index = 0;
    LoopbackWindow w(3, 2, [&](LoopbackModule& m) {
        const char* units[] = {"kV", "V", ""};
        // The modules are set up in order, so the counter gives kV to module 0, V to module 1 and
        // no unit to module 2. The entries per channel are removed so that they cannot contradict
        // this one.
        m.values_["voltageUnit"] = units[index++];
        m.values_.remove("voltageUnit/0");
        m.values_.remove("voltageUnit/1");
        // The counter has already moved on, so 1 means module 0. Its 0.48 kV and the 480 V of the
        // others are the same voltage.
        m.values_["GetChannelVoltageSet/0"] = index == 1 ? 0.48f : 480.0f;
    });
    dialog(w, {500, 300, 10}, 2);
    selectRow(w, 0);
    QSignalSpy messages(w.window_.get(), &VornControl::autoTimerControlLog);
    step(w);
    step(w);
    // 480 + 10 = 490 V is written as 0.49 to the module in kV and as 490 to the one in V; the next
    // step reaches the upper limit of 500 V.
    EXPECT_EQ(w.module(0).callsOf("SetAll"),
              QStringList({"SetAllChannelsVoltageSet(0.49)", "SetAllChannelsVoltageSet(0.5)"}));
    EXPECT_EQ(w.module(1).callsOf("SetAll"),
              QStringList({"SetAllChannelsVoltageSet(490)", "SetAllChannelsVoltageSet(500)"}));
    EXPECT_TRUE(w.module(2).callsOf("Set").isEmpty());
    // One message for each of the two steps, both about module 2.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0][0].toString().endsWith(
        "can0.ma02.0: the voltage unit could not be read, no step was written"))
        << messages[0][0].toString().toStdString();

    // The check compares in volts: the module in kV is at the demand.
    messages.clear();
    // The last timer belongs to the second step, with its demand of 500 V. Module 2 still stands
    // at 480 but causes no message, so the check passes over a module without a readable unit.
    w.laterTimers().last()->fire();
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).value(0).toString().toStdString();
}

// A log that cannot be opened or written is reported in the dialog's log and
// the status bar; the stepping goes on.
TEST_F(AutomaticStepping, ALogThatCannotBeWrittenIsReported)
{
    // Two different failures: a folder of the same name makes opening fail, while a link to
    // /dev/full opens normally and fails only when data is written out. Both must end in the same
    // report.
    const struct {
        const char* what;
        std::function<bool()> spoil;
    } cases[] = {
        {"cannot be opened", [] { return QDir().mkdir("autologfile.csv"); }},
        {"full disk",
         [] { return QFile::exists("/dev/full") && QFile::link("/dev/full", "autologfile.csv"); }},
    };
    for (const auto& c : cases) {
        // The earlier case may have left a link or a folder. Each call removes its own kind and
        // simply fails on the other; for a link, only the link goes.
        QFile::remove("autologfile.csv");
        QDir().rmdir("autologfile.csv");
        if (!c.spoil())
            continue;  // no /dev/full here
        LoopbackWindow w(1, 2, [](LoopbackModule& m) { m.values_["GetChannelVoltageSet/0"] = 100.0f; });
        dialog(w, {1000, 0, 10}, 1);
        selectRow(w, 0);
        QSignalSpy messages(w.window_.get(), &VornControl::autoTimerControlLog);
        step(w);
        w.laterTimers().last()->fire();  // the check appends its line
        EXPECT_EQ(w.module().callsOf("SetAll"), QStringList{"SetAllChannelsVoltageSet(110)"}) << c.what;
        // The channels follow the step, so there is no deviation to report and the single message
        // is the one about the file.
        ASSERT_EQ(messages.size(), 1) << c.what;
        const QString message = messages[0][0].toString();
        EXPECT_TRUE(message.contains("autologfile.csv could not be written: ")) << message.toStdString();
        EXPECT_EQ(w.window_->statusBar()->currentMessage(), message) << c.what;
    }
    QFile::remove("autologfile.csv");
    QDir().rmdir("autologfile.csv");
}

}  // namespace
