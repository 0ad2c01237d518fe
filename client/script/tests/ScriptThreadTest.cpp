/*
 * Drives a ScriptThread through a real DialogScriptConsole: a test puts text in the editor, clicks
 * the button and compares the paragraphs of the output. Most tests use runToEnd(), which blocks
 * the GUI thread until the script is over and then collects everything in one batch. Those about
 * closing, aborting or live output use waitForOutput(), which lets events run so that the delivery
 * timer works. The fake module shows which calls arrived, and can hold one to keep a script inside
 * it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>
#include <mutex>

#include "client/dialogs/service/DialogScriptConsole.h"
#include "FakeModule.h"
#include "client/script/ScriptThread.h"

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The longest a wait may take, not a pause: each wait returns as soon as its condition holds.
constexpr int kWaitMs = 20000;

// The process's resident memory, in kB.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // From a line such as "VmRSS:   51234 kB" the six characters of the label are cut, the blanks
    // trimmed and the first word, 51234, converted.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The console and the thread connected as the main window connects them.
class ScriptTest : public ::testing::Test {
protected:
    // The working directory must change before connectConsole(), because the ScriptThread
    // constructor looks for test.js there. In the empty directory a test finds only the file it
    // writes itself.
    void SetUp() override
    {
        ASSERT_TRUE(workDir_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(workDir_.path());
    }
    // The console goes first, as it was given a pointer to the thread. Destroying the thread then
    // aborts and waits for a script still running, while module_ is still alive.
    void TearDown() override
    {
        console_.reset();
        thread_.reset();
        QDir::setCurrent(previousDir_);
    }

    // A null module stands for a client without a device. Messages emitted while the thread object
    // is constructed come before the connection and do not reach the console.
    void connectConsole(QObject* module)
    {
        thread_ = std::make_unique<ScriptThread>(module);
        console_ = std::make_unique<DialogScriptConsole>();
        QObject::connect(thread_.get(), &ScriptThread::scriptMessage, console_.get(),
                         &DialogScriptConsole::scriptMessage);
        QObject::connect(console_.get(), &DialogScriptConsole::runScript, thread_.get(),
                         &ScriptThread::startScript);
        console_->setScriptThread(thread_.get());
        console_->show();
    }

    // The two text fields are told apart by their order among the console's children: the editor
    // is the first, the output the second. A change of that order in the dialog breaks these
    // helpers.
    QTextEdit* editor() { return console_->findChildren<QTextEdit*>().value(0); }
    QTextEdit* output() { return console_->findChildren<QTextEdit*>().value(1); }
    void run(const QString& text)
    {
        editor()->setPlainText(text);
        console_->findChild<QPushButton*>()->click();
    }
    QStringList paragraphs()
    {
        QStringList lines;
        const QTextDocument* document = output()->document();
        // An empty QTextDocument still has one block, which would otherwise be returned as one
        // empty line.
        if (document->isEmpty())
            return lines;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            lines << block.text();
        return lines;
    }
    // Runs the text to its end and gives the console's output: once the
    // thread is gone, abortAndWait hands over the last lines at once.
    QStringList runToEnd(const QString& text)
    {
        // No GUI events are handled during wait(), so the delivery timer does not tick and the
        // output stays in the thread's bounded queue. A script that prints more than the queue
        // holds therefore loses its oldest lines here.
        run(text);
        EXPECT_TRUE(thread_->wait(kWaitMs));
        thread_->abortAndWait();
        return paragraphs();
    }
    // The console's output once the closed console's script has ended, as
    // the window shows it by itself.
    QStringList outputOfTheClosedRun()
    {
        EXPECT_TRUE(waitForOutput("Error: Script aborted!"));
        // The message can be shown before the thread has finished. A run requested in that gap
        // would only replace the stored text, so the end is awaited here.
        EXPECT_TRUE(thread_->wait(kWaitMs));
        return paragraphs();
    }
    // qWaitFor() handles events between its looks at the output; without them the delivery timer
    // would not tick and no line would arrive.
    bool waitForOutput(const QString& line)
    {
        return QTest::qWaitFor([&] { return paragraphs().contains(line); }, kWaitMs);
    }

    // Members are destroyed in reverse order, so the module outlives the thread that calls it, and
    // the directory is removed last.
    QTemporaryDir workDir_;
    QString previousDir_;
    FakeModule module_;
    std::unique_ptr<ScriptThread> thread_;
    std::unique_ptr<DialogScriptConsole> console_;
};

TEST_F(ScriptTest, ShowsEachPrintThenTheResultAndCallsTheModuleOnTheScriptThread)
{
    connectConsole(&module_);
    EXPECT_EQ(console_->windowTitle(), "Script Console");
    EXPECT_TRUE(output()->isReadOnly());

    // The status 0x0004 joins the text as 4. 150.5 has an exact float value, so reading it back
    // and adding 1 gives just 151.5.
    const QStringList lines =
        runToEnd(QString::fromUtf8("script.print('first');\n"
                                   "script.print('\u00b5A at ' + mod.GetModuleAddress() + ' status "
                                   "' + mod.GetModuleStatus());\n"
                                   "mod.SetChannelVoltageSet(2, 150.5);\n"
                                   "mod.SendHexLine('S0030000FC');\n"
                                   "mod.GetChannelVoltageSet(2) + 1"));
    EXPECT_EQ(lines, QStringList({"first", QString::fromUtf8("\u00b5A at can0.QMA_0x10 status 4"),
                                  "Script exited with result 151.5"}));
    // Reading the voltage on the test's thread does not touch lastCaller_, so the check of the
    // calling thread below still sees the script's last setting call.
    EXPECT_EQ(module_.GetChannelVoltageSet(2), 150.5f);
    EXPECT_EQ(module_.lastHexLine(), "S0030000FC");
    EXPECT_EQ(module_.lastCaller_.load(), thread_.get());

    // A new run starts with a cleared output and a fresh engine.
    EXPECT_EQ(runToEnd("typeof first"), QStringList({"Script exited with result undefined"}));
}

// Each faulty script must give exactly one line, the error, with no result line after it. The
// cases share one thread object, so they also show that a failed run does not hinder the next.
TEST_F(ScriptTest, ReportsSyntaxErrorsAndUncaughtExceptions)
{
    connectConsole(&module_);
    const QString uncaught = "Error: Script threw an uncaught exception: ";
    const struct {
        const char* script;
        QString report;
    } cases[] = {
        {"if (true) {", "Error: Script has syntax errors!"},
        {"throw new Error('boom')", uncaught + "Error: boom"},
        {"throw 'plain'", uncaught + "plain"},
        {"1 +* 2", uncaught + "SyntaxError"},
        {"mod.NoSuchSlot()", uncaught + "TypeError"},
        {"mod.deleteLater()", uncaught + "TypeError"},   // QObject's slots stay hidden
        {"script.terminate()", uncaught + "TypeError"},  // and so do the thread's
        {"mod.SetChannelVoltageSet(1)", uncaught + "TypeError: SetChannelVoltageSet: too few arguments"},
    };
    for (const auto& c : cases) {
        const QStringList lines = runToEnd(c.script);
        ASSERT_EQ(lines.size(), 1) << c.script;
        // Only the start is compared, because the engine words the rest of some messages itself.
        EXPECT_TRUE(lines[0].startsWith(c.report)) << c.script << ": " << lines[0].toStdString();
    }
}

// mod is then a real null that a script can test for, not a missing name, and calling through it
// throws a TypeError like any other use of null.
TEST_F(ScriptTest, WithoutAModuleModIsNull)
{
    connectConsole(nullptr);
    EXPECT_EQ(runToEnd("mod === null"), QStringList({"Script exited with result true"}));
    const QStringList lines = runToEnd("mod.GetModuleStatus()");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error: Script threw an uncaught exception: TypeError"));
}

// The file is written before connectConsole(), since it is read once, when the thread object is
// made. Running "1 + 1" replaces the stored text, so the last empty run gives 2 and not 42 again.
TEST_F(ScriptTest, AnEmptyEditorRunsTheStoredTextFirstFromTestJs)
{
    QFile file("test.js");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The literal is split after \xb5 because the A that follows is a hex digit too and would be
    // taken into the escape.
    file.write("script.print('\xb5"
               "A');\r\n6 * 7\r\n");  // Latin-1, CR LF
    file.close();
    connectConsole(&module_);
    EXPECT_EQ(runToEnd(""), QStringList({QString::fromUtf8("\u00b5A"), "Script exited with result 42"}));
    EXPECT_EQ(runToEnd("1 + 1"), QStringList({"Script exited with result 2"}));
    EXPECT_EQ(runToEnd(""), QStringList({"Script exited with result 2"}));
}

// The stored text is empty here, and evaluating an empty program gives undefined. The error about
// the missing file was emitted before the console was connected, so it is not in the output.
TEST_F(ScriptTest, WithoutTestJsAnEmptyRunGivesUndefined)
{
    connectConsole(&module_);
    EXPECT_EQ(runToEnd(""), QStringList({"Script exited with result undefined"}));
}

// Closing the console aborts what runs; each of these would otherwise never
// end (a huge finite delay waits like any other).
TEST_F(ScriptTest, ClosingTheConsoleAbortsALongRunningScript)
{
    // The cases stop in different ways: bare loops at the engine's regular event check, long
    // delays by being woken, and the rest between or inside calls. Those with try, catch or
    // finally make sure that a script cannot catch the abort and carry on.
    const char* const scripts[] = {
        "script.print('started'); while (true) {}",
        "script.print('started'); script.delay(600000); script.print('too late');",
        "script.print('started'); script.delay(1e12); script.print('too late');",
        "script.print('started'); script.delay(Number.MAX_VALUE); script.print('too late');",
        "script.print('started'); for (;;) script.delay(1);",
        "script.print('started'); while (true) mod.GetModuleStatus();",
        "script.print('started'); for (;;) { try { mod.GetModuleStatus(); } catch (e) {} }",
        "script.print('started'); for (;;) { try { script.delay(1); } catch (e) {} }",
        "script.print('started'); for (;;) { try { for (;;) {} } catch (e) {} }",
        "script.print('started'); for (;;) { try { for (;;) {} } finally { continue; } }",
        "script.print('started'); var a = []; for (var i = 0;; ++i) a.push([i, 'x' + i]);",
    };
    connectConsole(&module_);
    for (const char* script : scripts) {
        console_->show();
        run(script);
        // The script must be seen running before the console closes; otherwise the abort could
        // come before the evaluation and "started" would be missing.
        ASSERT_TRUE(waitForOutput("started")) << script;
        console_->close();
        EXPECT_FALSE(console_->isVisible());
        // The exact list also proves that "too late" was not printed after an interrupted delay.
        EXPECT_EQ(outputOfTheClosedRun(), QStringList({"started", "Error: Script aborted!"})) << script;
    }
    // Proves that the loops around GetModuleStatus() really reached the module. The run after it
    // shows that an abort does not carry over, since startScript() clears the flag.
    EXPECT_GT(module_.statusReads_.load(), 0);
    console_->show();
    EXPECT_EQ(runToEnd("3"), QStringList({"Script exited with result 3"}));
}

// Closing does not wait for the script: one held inside a module call still
// runs after the console is gone, and ends as soon as the call returns.
TEST_F(ScriptTest, ClosingTheConsoleDoesNotWaitForTheScript)
{
    connectConsole(&module_);
    module_.holdStatusReads(true);
    run("script.print('started'); mod.GetModuleStatus(); script.print('too late');");
    ASSERT_TRUE(waitForOutput("started"));
    // The counter goes up before the read blocks, so from here on the script is inside the module
    // call when the console closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return module_.statusReads_.load() > 0; }, kWaitMs));
    console_->close();
    EXPECT_FALSE(console_->isVisible());
    EXPECT_TRUE(thread_->isRunning());
    // An abort cannot interrupt a call already inside the module, so the read must be released for
    // the thread to end; TearDown() would otherwise wait for it without end.
    module_.holdStatusReads(false);
    EXPECT_EQ(outputOfTheClosedRun(), QStringList({"started", "Error: Script aborted!"}));
}

// Each module call runs under the module's device lock (reached through the
// module's base class), so the window's own multi-step work on the module is
// never interleaved with a script's call; the lock is free again afterwards.
TEST_F(ScriptTest, EachModuleCallHoldsTheModulesDeviceLock)
{
    connectConsole(&module_);
    module_.holdStatusReads(true);
    run("mod.GetModuleStatus(); 'done'");
    ASSERT_TRUE(QTest::qWaitFor([&] { return module_.statusReads_.load() > 0; }, kWaitMs));
    std::recursive_mutex& lock = *module_.deviceLock();
    // try_lock() tells something only because this is another thread than the script's: a
    // recursive mutex would let its own holder in again.
    const bool freeDuringTheCall = lock.try_lock();
    // Given back at once, so that a failed check does not leave the script waiting for the lock.
    if (freeDuringTheCall)
        lock.unlock();
    EXPECT_FALSE(freeDuringTheCall) << "the call ran without the module's device lock";
    module_.holdStatusReads(false);
    ASSERT_TRUE(waitForOutput("Script exited with result done"));
    std::unique_lock afterTheCall(lock, std::try_to_lock);
    EXPECT_TRUE(afterTheCall.owns_lock());
}

// The second click finds the thread running, so startScript() stores the text and returns. The
// long delay goes on until abortAndWait(), and the empty run afterwards picks up the stored text.
TEST_F(ScriptTest, ARunRequestWhileRunningOnlyReplacesTheStoredText)
{
    connectConsole(&module_);
    run("script.print('started'); script.delay(600000)");
    ASSERT_TRUE(waitForOutput("started"));
    run("script.print('second')");
    EXPECT_EQ(thread_->script(), "script.print('second')");
    EXPECT_TRUE(thread_->isRunning());
    thread_->abortAndWait();
    EXPECT_EQ(runToEnd(""), QStringList({"second", "Script exited with result undefined"}));
}

// What the main window does when it rebuilds its device objects.
TEST_F(ScriptTest, AModuleRebuildAbortsTheScriptAndLaterRunsSeeTheNewModule)
{
    // This module belongs to the test and not to the fixture, so it can be destroyed while the
    // thread object lives on.
    auto old = std::make_unique<FakeModule>();
    connectConsole(old.get());
    run("script.print('started'); while (true) mod.SetChannelVoltageSet(0, 1);");
    ASSERT_TRUE(waitForOutput("started"));
    // Has to come before the module is destroyed, because the script calls it in an endless loop.
    thread_->abortAndWait();
    old.reset();
    // The old module is gone: a run before the new one is set sees none.
    EXPECT_EQ(runToEnd("mod === null"), QStringList({"Script exited with result true"}));

    thread_->setModule(&module_);
    EXPECT_EQ(runToEnd("mod.SetChannelVoltageSet(5, 2.5); mod.GetChannelVoltageSet(5)"),
              QStringList({"Script exited with result 2.5"}));
}

// Scripts run one after another while the window shows their output as it
// comes: every line arrives, in order, and each run starts afresh.
TEST_F(ScriptTest, RunsOneAfterAnotherWhileTheWindowShowsTheirOutput)
{
    // A round prints 201 lines with its result, far below the 2000 that may wait, so nothing is
    // dropped however late the window takes them and the whole output can be compared.
    connectConsole(&module_);
    QStringList expected;
    for (int i = 0; i < 200; ++i)
        expected << QString("line %1").arg(i);
    expected << "Script exited with result end";
    for (int round = 0; round < 15; ++round) {
        run("for (var i = 0; i < 200; ++i) { script.print('line ' + i); mod.GetModuleStatus(); } "
            "'end'");
        ASSERT_TRUE(waitForOutput("Script exited with result end")) << "round " << round;
        EXPECT_EQ(paragraphs(), expected) << "round " << round;
        // The result line may be shown while the thread is still finishing; without this wait the
        // next click could find it running and start nothing.
        ASSERT_TRUE(thread_->wait(kWaitMs));
    }
}

TEST_F(ScriptTest, ChannelGroupAndModuleArgumentsMustBeWholeNumbersInRange)
{
    connectConsole(&module_);
    // Several values would pass if they were simply converted: 2.9 would be cut to 2, '3' read as
    // 3, true as 1, and 4294967296+3 would become 3 in 32 bits. Channels end at 7 here and groups
    // at 31.
    const char* const refused[] = {
        "mod.SetChannelOn(null)",
        "mod.SetChannelOn('three')",
        "mod.SetChannelOn(NaN)",
        "mod.SetChannelOn({})",
        "mod.SetChannelOn(true)",
        "mod.SetChannelOn(2.9)",
        "mod.SetChannelOn(4294967296+3)",
        "mod.SetChannelOn(-1)",
        "mod.SetChannelOn(8)",  // the module has eight channels
        "mod.SetChannelOn('3')",
        "mod.SetChannelOn(undefined)",
        "mod.SetChannelOn(Infinity)",
        "mod.SetChannelOff(new Number(1))",
        "mod.SetChannelVoltageSet(1e300, 5)",
        "mod.SetModuleFlexGroup(32, 1, 1)",
        "mod.SetModuleFlexGroup(-0.5, 1, 1)",
        "mod.GetModuleFlexGroupType('0')",
    };
    for (const char* script : refused) {
        const QStringList lines = runToEnd(script);
        ASSERT_EQ(lines.size(), 1) << script;
        EXPECT_TRUE(lines[0].startsWith("Error: Script threw an uncaught exception: RangeError"))
            << script << ": " << lines[0].toStdString();
    }
    EXPECT_EQ(module_.calls(), QStringList()) << "nothing was called";
    // Voltage settings are kept apart from calls(), so the refused SetChannelVoltageSet(1e300, 5)
    // needs a look of its own.
    EXPECT_EQ(module_.GetChannelVoltageSet(0), 0.0f);

    EXPECT_EQ(runToEnd("mod.SetChannelOn(0); mod.SetChannelOff(7); mod.SetModuleFlexGroup(31, 3, 2); "
                       "mod.GetModuleFlexGroupType(0); mod.SetChannelOn(-0)"),
              QStringList({"Script exited with result undefined"}));
    // The lowest and highest channel and group pass, and -0 counts as the whole number 0, so it
    // reaches the module as channel 0.
    EXPECT_EQ(module_.calls(),
              QStringList({"SetChannelOn(0)", "SetChannelOff(7)", "SetModuleFlexGroup(31, 3, 2)",
                           "GetModuleFlexGroupType(0)", "SetChannelOn(0)"}));
}

// Value arguments are checked as the window's prompts check the same value:
// a bad one throws, naming the argument, and nothing is called.
TEST_F(ScriptTest, ValueArgumentsOutsideWhatThePromptsTakeThrowAndCallNothing)
{
    // The channels get different limits, so a check against the wrong channel shows. Channel 3
    // takes 4, and channel 4 the float 3.3, which as a double is about 3.29999995 and so a little
    // less than a typed 3.3. The hardware nominal of 2.5 bounds the nominal value itself, which is
    // why setting it to 3 is refused.
    for (int channel = 0; channel < 8; ++channel) {
        module_.values_[QString("GetChannelVoltageNominal/%1").arg(channel)] = channel == 3   ? 4.0
                                                                               : channel == 4 ? double(3.3f)
                                                                                              : 2.0;
        module_.values_[QString("GetChannelCurrentNominal/%1").arg(channel)] = 500.0;
        module_.values_[QString("GetChannelVoltageHardwareNominal/%1").arg(channel)] = 2.5;
    }
    // The units appear in the range errors, as in "from 0 to 2 kV".
    module_.values_["voltageUnit"] = "kV";
    module_.values_["currentUnit"] = "nA";
    connectConsole(&module_);
    struct Refused {
        const char* script;
        const char* error;  // the start of the exception's text
    };
    // A value of the wrong type gives a TypeError, a number outside its range a RangeError. Many
    // cases lie just past an edge: 2.001 over 2, 501 over 500, 65536 over the 16-bit 65535 and
    // 4294967296 over the largest 32-bit value. Setting all channels is bounded by the largest
    // nominal value, 4, so 4.5 fails.
    const Refused refused[] = {
        {"mod.SetChannelVoltageSet(0, NaN)",
         "RangeError: SetChannelVoltageSet: vset must be a finite number"},
        {"mod.SetChannelVoltageSet(0, 1e9)", "RangeError: SetChannelVoltageSet: vset must be from 0 to 2 kV"},
        {"mod.SetChannelVoltageSet(0, 2.001)",
         "RangeError: SetChannelVoltageSet: vset must be from 0 to 2 kV"},
        {"mod.SetChannelVoltageSet(0, -5)", "RangeError: SetChannelVoltageSet: vset"},
        {"mod.SetChannelVoltageSet(0, 'abc')", "TypeError: SetChannelVoltageSet: vset must be a number"},
        {"mod.SetChannelVoltageSet(0, '1')", "TypeError: SetChannelVoltageSet: vset must be a number"},
        {"mod.SetChannelVoltageSet(0, null)", "TypeError: SetChannelVoltageSet: vset"},
        {"mod.SetChannelCurrentSet(0, Infinity)", "RangeError: SetChannelCurrentSet: iset must be a finite"},
        {"mod.SetChannelCurrentSet(1, 501)",
         "RangeError: SetChannelCurrentSet: iset must be from 0 to 500 nA"},
        {"mod.SetAllChannelsVoltageSet(4.5)",
         "RangeError: SetAllChannelsVoltageSet: vset must be from 0 to 4 kV"},
        {"mod.SetModuleVoltageRampSpeed(1e6)", "RangeError: SetModuleVoltageRampSpeed: vramp must be from"},
        {"mod.SetModuleVoltageRampSpeed(0)", "RangeError: SetModuleVoltageRampSpeed: vramp"},
        {"mod.SetModuleCurrentRampSpeed(-Infinity)", "RangeError: SetModuleCurrentRampSpeed: iramp"},
        {"mod.SetModuleEventMask(-1)",
         "RangeError: SetModuleEventMask: mask must be a whole number from 0 to 65535"},
        {"mod.SetModuleEventMask(1e12)",
         "RangeError: SetModuleEventMask: mask must be a whole number from 0 to 65535"},
        {"mod.SetModuleEventMask(65536)", "RangeError: SetModuleEventMask: mask"},
        {"mod.SetModuleControl(0.5)", "RangeError: SetModuleControl: control must be a whole number"},
        {"mod.SetChannelControl(0, 0x10000)", "RangeError: SetChannelControl: control"},
        {"mod.SetSelectedChannelsOn(4294967296)", "RangeError: SetSelectedChannelsOn: mask"},
        {"mod.SetSelectedChannelsOn(-1)", "RangeError: SetSelectedChannelsOn: mask"},
        {"mod.SetChannelVoltageIlkMaxSet(0, 2.1)", "RangeError: SetChannelVoltageIlkMaxSet: ilkmax"},
        {"mod.SetChannelCurrentIlkMinSet(0, 600)", "RangeError: SetChannelCurrentIlkMinSet: ilkmin"},
        {"mod.SetChannelVoltageNominal(0, 3)", "RangeError: SetChannelVoltageNominal: maxset"},
        {"mod.SetChannelDelayedTrip(0, true, true, 5000)", "RangeError: SetChannelDelayedTrip: delay"},
        {"mod.SetChannelDelayedTrip(0, 'yes', true, 100)", "TypeError: SetChannelDelayedTrip: enabled"},
        {"mod.SetModuleKillEnable('false')", "TypeError: SetModuleKillEnable: enable"},
        {"mod.SetModuleAdcSamplesPerSecond(55)",
         "RangeError: SetModuleAdcSamplesPerSecond: sps must be one of"},
        {"mod.SetModuleBaseAddress(65536)", "RangeError: SetModuleBaseAddress: baseAddress"},
        {"mod.setVoltagePrecision(-1)", "RangeError: setVoltagePrecision: precision"},
        {"mod.SendHexLine(12)", "TypeError: SendHexLine: record must be a text"},
    };
    for (const Refused& r : refused) {
        const QStringList lines = runToEnd(r.script);
        ASSERT_EQ(lines.size(), 1) << r.script;
        EXPECT_TRUE(lines[0].startsWith(QString("Error: Script threw an uncaught exception: ") + r.error))
            << r.script << ": " << lines[0].toStdString();
    }
    // The cast selects the base class's list of commands; the derived class has a private calls_
    // of its own that hides it.
    EXPECT_EQ(static_cast<fakes::FakeModule&>(module_).calls_, QStringList()) << "nothing was called";
    EXPECT_EQ(module_.GetChannelVoltageSet(0), 0.0f);

    // The edges of each range, a channel with a larger nominal value, and one
    // whose nominal value is a float just below the figure typed.
    EXPECT_EQ(runToEnd("mod.SetChannelVoltageSet(0, 2); mod.SetChannelVoltageSet(3, 4); "
                       "mod.SetChannelVoltageSet(4, 3.3); "
                       "mod.SetChannelCurrentSet(1, 500); mod.SetAllChannelsVoltageSet(0); "
                       "mod.SetModuleVoltageRampSpeed(0.5); mod.SetModuleCurrentRampSpeed(100); "
                       "mod.SetModuleEventMask(65535); mod.SetSelectedChannelsOn(0xFFFFFFFF); "
                       "mod.SetChannelVoltageIlkMaxSet(0, 2); mod.SetChannelDelayedTrip(0, 1, false, 4095); "
                       "mod.SetModuleAdcSamplesPerSecond(500); mod.SetModuleKillEnable(false); 'done'"),
              QStringList({"Script exited with result done"}));
    EXPECT_EQ(module_.GetChannelVoltageSet(3), 4.0f);
    EXPECT_EQ(module_.GetChannelVoltageSet(4), 3.3f)
        << "a nominal value read as a float takes its own figure";
    // Only commands handled by the base class stand here, so the three SetChannelVoltageSet()
    // calls are missing and are checked by reading the voltages. The 1 given for the first flag
    // arrives as true, and 0xFFFFFFFF is listed in decimal.
    EXPECT_EQ(static_cast<fakes::FakeModule&>(module_).calls_,
              QStringList({"SetChannelCurrentSet(1, 500)", "SetAllChannelsVoltageSet(0)",
                           "SetModuleVoltageRampSpeed(0.5)", "SetModuleCurrentRampSpeed(100)",
                           "SetModuleEventMask(65535)", "SetSelectedChannelsOn(4294967295)",
                           "SetChannelVoltageIlkMaxSet(0, 2)", "SetChannelDelayedTrip(0, true, false, 4095)",
                           "SetModuleAdcSamplesPerSecond(500)", "SetModuleKillEnable(false)"}));
}

// A missing argument reads as undefined and is refused like the other values that are not numbers;
// even the numeric text '100' is not converted.
TEST_F(ScriptTest, ADelayMustBeAFiniteNumberZeroOrMore)
{
    connectConsole(&module_);
    const char* const refused[] = {
        "script.delay(Infinity)", "script.delay(-Infinity)", "script.delay(NaN)", "script.delay(-1)",
        "script.delay('100')",    "script.delay(null)",      "script.delay()",    "script.delay({})",
    };
    for (const char* script : refused) {
        // The print added after the delay would give a second line if the script went on past the
        // exception.
        const QStringList lines = runToEnd(QString(script) + "; script.print('went on')");
        ASSERT_EQ(lines.size(), 1) << script;
        EXPECT_TRUE(lines[0].startsWith("Error: Script threw an uncaught exception: RangeError"))
            << script << ": " << lines[0].toStdString();
    }
    // Zero returns without waiting, and a fraction of a millisecond is allowed.
    EXPECT_EQ(runToEnd("script.delay(0); script.delay(1.5); 'done'"),
              QStringList({"Script exited with result done"}));
}

// Output waiting for the window is bounded: the oldest lines go, a note says
// how many, and every line is either shown or counted.
TEST_F(ScriptTest, OutputThatTheWindowHasNotTakenYetIsBounded)
{
    connectConsole(&module_);
    const QStringList lines = runToEnd("for (var i = 0; i < 30000; ++i) script.print('line ' + i); 'done'");
    // Guards the indexing below, which needs the note, the last printed line and the result.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.last(), "Script exited with result done");
    EXPECT_EQ(lines[lines.size() - 2], "line 29999");
    const QRegularExpressionMatch note =
        QRegularExpression("^\\[\\.\\.\\. (\\d+) older lines dropped\\]$").match(lines[0]);
    ASSERT_TRUE(note.hasMatch()) << lines[0].toStdString();
    // The script makes 30000 lines and one result. With 2000 of them kept, the note says 28001 and
    // the output has 2001 lines with the note, and 28001 + 2001 - 1 is 30001.
    EXPECT_EQ(note.captured(1).toInt() + lines.size() - 1, 30001) << "every line shown or counted";
    EXPECT_LE(lines.size(), 10001);

    // One huge line is cut, with the count of what is not shown.
    const QStringList huge = runToEnd("script.print(new Array(1000001).join('x')); 'done'");
    // Joining 1000001 empty elements puts 1000000 x's between them. The first 10000 are kept,
    // which leaves the 990000 named in the note.
    ASSERT_EQ(huge.size(), 2);
    EXPECT_TRUE(huge[0].startsWith(QString(1000, 'x')));
    EXPECT_LT(huge[0].size(), 20000);
    EXPECT_TRUE(huge[0].endsWith("[... 990000 more characters not shown]"))
        << huge[0].right(60).toStdString();
}

// A text of tens of megabytes built by the script is not made whole to be
// printed: the engine would keep the memory that takes until the client ends.
TEST_F(ScriptTest, AHugeTextIsNotPrintedAndTakesNoMemoryOfItsSize)
{
    connectConsole(&module_);
    // Read after the window and the thread object exist, so that their memory does not count as
    // the script's.
    const long before = residentKb();
    const QStringList lines =
        runToEnd("var s = 'x'; while (s.length < 50000000) s += s; script.print(s); 'done'");
    ASSERT_EQ(lines.size(), 2);
    // Doubling from one character first passes 50000000 at 2 to the power 26, which is 67108864;
    // the step before gives 33554432. The script still ends normally, as refusing the text is no
    // exception.
    EXPECT_EQ(lines[0], "[... a line of 67108864 characters not shown]");
    // The limit of 64 MiB is half of what the joined text would take at two bytes a character,
    // which leaves room for the engine's other memory.
    EXPECT_LT(residentKb() - before, 64 * 1024) << "a 64 Mi-character text made whole takes 128 MiB at least";
}

// A script that prints without end: the window keeps taking its output in
// batches, holds only the latest lines, and closing ends the script.
TEST_F(ScriptTest, EndlessPrintingKeepsTheOutputBoundedAndClosingEndsIt)
{
    connectConsole(&module_);
    run("for (var i = 0;; ++i) script.print('line ' + i)");
    QLabel* label = console_->findChild<QLabel*>();
    // The label stays empty until the window itself has dropped lines, which takes many batches;
    // hence the longer wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 4 * kWaitMs))
        << "older lines dropped from the output";
    EXPECT_TRUE(label->text().endsWith("older lines were dropped from the output."))
        << label->text().toStdString();
    EXPECT_LE(output()->document()->blockCount(), 10000);
    console_->close();
    // Which lines are left depends on timing, so only the last is checked. The abort message is
    // queued after all prints and the queue never drops its newest line, so it arrives.
    EXPECT_EQ(outputOfTheClosedRun().last(), "Error: Script aborted!");
    EXPECT_LE(output()->document()->blockCount(), 10000);

    // A new run starts with an empty output and no note.
    console_->show();
    EXPECT_EQ(runToEnd("1"), QStringList({"Script exited with result 1"}));
    EXPECT_TRUE(label->text().isEmpty());
}

}  // namespace
