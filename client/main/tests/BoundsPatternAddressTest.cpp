// Channel bounds with their read-back, the staircase test pattern, and
// programming a new base address with its verification and restart.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "LoopbackModule.h"
#include "SettingsSandbox.h"
#include "client/procedures/BaseAddressChoices.h"
#include "client/procedures/VoltagePattern.h"
#include "client/main/VornControl.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using desktop::testing::RecordingPrompts;
using loopback::LoopbackModule;
using loopback::LoopbackWindow;

// Keeps the order in which the prompts appeared. The recorder collects over the whole test, so a
// test that loops or asks twice sees the earlier texts too.
QStringList texts(const RecordingPrompts& prompts, const QString& kind)
{
    QStringList found;
    for (const auto& call : prompts.calls_)
        if (call.kind == kind)
            found << call.text;
    return found;
}

// Being members, the sandbox and the recorder are in place before a test builds its window and
// outlast it, so no prompt of these tests opens a real dialog.
class ModuleService : public ::testing::Test {
protected:
    fakes::SettingsSandbox sandbox_;
    RecordingPrompts prompts_;
};

// avbnd stands for bit 0x0800 and acbnd for bit 0x0400; the other bits must survive, so 0x0C08
// with both off becomes 0x0008, and 0x0008 with avbnd on becomes 0x0808. The two maximum limits
// are written in every case, a minimum only when its supervision is on.
TEST_F(ModuleService, BoundsSetTheSupervisionBitsAndThenTheLimits)
{
    const struct {
        quint32 control;
        bool avbnd;
        bool acbnd;
        quint32 written;
        QStringList limits;
    } cases[] = {
        {0x0C08,
         false,
         false,
         0x0008,
         {"SetChannelVoltageIlkMaxSet(3, 900)", "SetChannelCurrentIlkMaxSet(3, 0.002)"}},
        {0x0008,
         true,
         false,
         0x0808,
         {"SetChannelVoltageIlkMaxSet(3, 900)", "SetChannelCurrentIlkMaxSet(3, 0.002)",
          "SetChannelVoltageIlkMinSet(3, 100)"}},
        {0x0401,
         false,
         true,
         0x0401,
         {"SetChannelVoltageIlkMaxSet(3, 900)", "SetChannelCurrentIlkMaxSet(3, 0.002)",
          "SetChannelCurrentIlkMinSet(3, 0.0001)"}},
        {0xFFFF,
         true,
         true,
         0xFFFF,
         {"SetChannelVoltageIlkMaxSet(3, 900)", "SetChannelCurrentIlkMaxSet(3, 0.002)",
          "SetChannelVoltageIlkMinSet(3, 100)", "SetChannelCurrentIlkMinSet(3, 0.0001)"}},
    };
    for (const auto& c : cases) {
        LoopbackWindow w(1, 4, [&](LoopbackModule& m) { m.values_["GetChannelControl/3"] = c.control; });
        w.window_->setChannelBounds(3, c.avbnd, 900.0f, 100.0f, c.acbnd, 0.002f, 0.0001f);
        // The whole log is compared, which fixes the order: read the control word, write it, read
        // it back, and only then write the limits. The word appears in decimal, so 0x0808 is 2056.
        EXPECT_EQ(w.module().log(),
                  QStringList({"GetChannelControl(3)", QString("SetChannelControl(3, %1)").arg(c.written),
                               "GetChannelControl(3)"}) +
                      c.limits)
            << c.control;
        EXPECT_TRUE(prompts_.calls_.isEmpty());
    }
}

// The pinned control word keeps its old value, so the read-back never matches. After one read to
// build the new word and 199 to confirm it, the sequence stops with a message and no limit is
// written: limits must not take effect under a supervision setting that was not confirmed.
TEST_F(ModuleService, BoundsNotReadBackGiveUpBeforeTheLimits)
{
    LoopbackWindow w(1, 8, [](LoopbackModule& m) {
        m.values_["GetChannelControl/5"] = 0x0C08u;
        m.pinned_ << "GetChannelControl/5";
    });
    w.window_->setChannelBounds(5, false, 900.0f, 100.0f, false, 0.002f, 0.0001f);
    EXPECT_EQ(texts(prompts_, "information"),
              QStringList{"Error setting Channel 5 Control word. Giving up."});
    EXPECT_EQ(prompts_.calls_[0].title, QString("vorn OPC Control"));
    EXPECT_EQ(w.module().callsOf("GetChannelControl").size(), 1 + 199);
    // 0x0C08 without both supervision bits is 8; this one write is all that reaches the module.
    EXPECT_EQ(w.module().callsOf("Set"), QStringList{"SetChannelControl(5, 8)"});
    EXPECT_TRUE(w.refreshTimer().isActive()) << "bounds leave the polling running";
}

// The direction belongs to the window and flips after each pattern that was not declined. Both
// directions use the same staircase, with the nominal voltage at its top: on channel 0 going down,
// on the last channel going up.
TEST_F(ModuleService, ThePatternAlternatesDownAndUp)
{
    const auto setValues = [](LoopbackModule& m) {
        QStringList values;
        // Cuts the value out of the call's text: "SetChannelVoltageSet(15, 1500)" gives "1500)"
        // after the comma and "1500" without the bracket.
        for (const QString& call : m.callsOf("SetChannelVoltageSet"))
            values << call.section(", ", 1).chopped(1);
        return values;
    };
    {
        LoopbackWindow w(1, 16, [](LoopbackModule& m) { m.values_["GetChannelVoltageNominal/0"] = 3000.0f; });
        w.window_->findChild<QAction*>("actionSetVoltageIncremental")->trigger();
        w.window_->findChild<QAction*>("actionSetVoltageIncremental")->trigger();
        QStringList down, up;
        // 3000 / 16 would be 187.5, yet the steps are 100 V, so the staircase ends at 3000 - 15 *
        // 100 = 1500. The upward one starts from that value.
        for (int i = 0; i < 16; ++i)
            down << QString::number(3000 - 100 * i);
        for (int i = 0; i < 16; ++i)
            up << QString::number(1500 + 100 * i);
        EXPECT_EQ(setValues(w.module()), down + up);
        EXPECT_EQ(w.module().callsOf("SetChannelVoltageSet").value(15),
                  QString("SetChannelVoltageSet(15, 1500)"));
    }
    {
        LoopbackWindow w(1, 8, [](LoopbackModule& m) { m.values_["GetChannelVoltageNominal/0"] = 500.0f; });
        w.window_->findChild<QAction*>("actionSetVoltageIncremental")->trigger();
        // Here the step is 500 / 8 = 62.5. Fractions are cut off, not rounded: 437.5 becomes 437
        // and 62.5 becomes 62.
        EXPECT_EQ(setValues(w.module()),
                  QStringList({"500", "437", "375", "312", "250", "187", "125", "62"}));
    }
    {
        // No channels: nothing is written, and the next call still goes up.
        LoopbackWindow w(2, 0, [](LoopbackModule& m) { m.values_["GetChannelVoltageNominal/0"] = 400.0f; });
        w.window_->findChild<QAction*>("actionSetVoltageIncremental")->trigger();
        EXPECT_TRUE(setValues(w.module(0)).isEmpty());
        // Module 1 gets its channels only now, after module 0 has used up the downward turn
        // without a write. Its first pattern therefore goes up in steps of 400 / 4 = 100.
        w.module(1).values_["GetModuleChannelNumber"] = 4;
        w.window_->findChild<QAction*>("actionNextModule")->trigger();
        w.window_->findChild<QAction*>("actionSetVoltageIncremental")->trigger();
        EXPECT_EQ(setValues(w.module(1)), QStringList({"100", "200", "300", "400"}));
    }
}

// The question names the module and the highest voltage, since channels that are on change at once
// with the others. Declining must leave both the module and the direction untouched.
TEST_F(ModuleService, ThePatternAsksFirstAndNoWritesNothing)
{
    LoopbackWindow w(1, 16, [](LoopbackModule& m) { m.values_["GetChannelVoltageNominal/0"] = 3000.0f; });
    QAction* pattern = w.window_->findChild<QAction*>("actionSetVoltageIncremental");
    prompts_.answer(int(QMessageBox::No));
    pattern->trigger();
    EXPECT_TRUE(w.module().callsOf("SetChannelVoltageSet").isEmpty());
    const QStringList questions = texts(prompts_, "question");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QString("Write a test pattern of set voltages to module %1 (serial number %2)?\n\n"
                      "This sets the voltage of every channel of the module, channels that are on "
                      "included, to a staircase of values up to %3 V.")
                  .arg(w.module().GetModuleAddress())
                  .arg(w.module().GetModuleSerialNumber())
                  .arg(QString("%L1").arg(3000.0)));

    // Declined, the pattern keeps its direction: Yes then writes it from the top.
    prompts_.answer(int(QMessageBox::Yes));
    pattern->trigger();
    EXPECT_EQ(texts(prompts_, "question").size(), 2);
    // Had the declined attempt turned the direction, channel 0 would get 1500, the bottom of the
    // staircase, instead of 3000.
    EXPECT_EQ(w.module().callsOf("SetChannelVoltageSet").value(0), QString("SetChannelVoltageSet(0, 3000)"));
    EXPECT_EQ(w.module().callsOf("SetChannelVoltageSet").size(), 16);
}

// The real question box: Escape is No.
TEST(TestPatternQuestion, EscapeWritesNothing)
{
    fakes::SettingsSandbox sandbox;
    LoopbackWindow w(1, 4, [](LoopbackModule& m) { m.values_["GetChannelVoltageNominal/0"] = 400.0f; });
    QString asked;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer repeats every 10 ms, so a tick that comes before the box is up does nothing
        // and a later one finds it.
        if (!box)
            return;
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    escape.start(10);
    w.window_->findChild<QAction*>("actionSetVoltageIncremental")->trigger();
    escape.stop();
    EXPECT_TRUE(asked.contains("up to 400 V")) << asked.toStdString();
    EXPECT_TRUE(w.module().callsOf("SetChannelVoltageSet").isEmpty());
}

TEST(VoltagePattern, TheStepwiseSumDecidesWhereRoundingFallsShort)
{
    // 1000 / 12 is not exact: three steps down sum to just above 750, and
    // five steps up from the bottom to just below 500.
    const QList<float> down = incrementalVoltages(1000.0, 12, true);
    EXPECT_EQ(down.value(3), 749.0f);
    const QList<float> up = incrementalVoltages(1000.0, 12, false);
    EXPECT_EQ(up.value(5), 499.0f);
    // Six steps of 500 / 6 should end on 500, but their sum stays just below it, and cutting off
    // the fraction leaves 499.
    EXPECT_EQ(incrementalVoltages(500.0, 6, false).last(), 499.0f);
    // Zero or a negative channel count yields an empty list, so there is no division by the count
    // to fear and nothing to write.
    EXPECT_TRUE(incrementalVoltages(3000.0, 0, true).isEmpty());
    EXPECT_TRUE(incrementalVoltages(3000.0, -2, true).isEmpty());
}

// Both lists cover the same 64 KiB range: class 29 in 32 steps of 0x0800, the others in 64 steps
// of 0x0400. Entry 7 of the narrow list is 7 * 0x0400 = 0x1C00. Classes 28 and 30 are tried to
// show that 29 alone is different.
TEST(BaseAddressChoices, EachClassHasItsStep)
{
    const QStringList wide = baseAddressChoices(29);
    ASSERT_EQ(wide.size(), 32);
    EXPECT_EQ(wide.first(), QString("0x0000"));
    EXPECT_EQ(wide[1], QString("0x0800"));
    EXPECT_EQ(wide.last(), QString("0xF800"));
    for (int deviceClass : {0, 20, 24, 28, 30}) {
        const QStringList narrow = baseAddressChoices(deviceClass);
        ASSERT_EQ(narrow.size(), 64) << deviceClass;
        EXPECT_EQ(narrow[7], QString("0x1C00"));
        EXPECT_EQ(narrow.last(), QString("0xFC00"));
    }
}

class BaseAddress : public ModuleService {
protected:
    // A module of the class at the address, whose verification reads what was programmed.
    static std::function<void(LoopbackModule&)> at(int deviceClass, quint16 address)
    {
        // Captured by value, because the function runs later, when the window sets up its modules
        // and the arguments of at() are gone.
        return [=](LoopbackModule& m) {
            m.setDeviceClassForTest(deviceClass);
            m.values_["GetModuleBaseAddress"] = address;
            m.values_["VerifyModuleBaseAddress"] = address;
        };
    }
    static void program(LoopbackWindow& w)
    {
        w.window_->findChild<QAction*>("actionProgramNewBaseAddress")->trigger();
    }
};

// An address that is not in the class's list selects the next lower entry: 0x1C00 is three and a
// half steps of 0x0800, so class 29 starts at 3 * 0x0800 = 0x1800, while class 24 offers 0x1C00
// itself.
TEST_F(BaseAddress, TheChoiceOffersTheClassesAddressesAtTheCurrentOne)
{
    const struct {
        int deviceClass;
        quint16 address;
        QString preselected;
    } cases[] = {
        {24, 0x1C00, "0x1C00"}, {29, 0x1C00, "0x1800"}, {29, 0xF800, "0xF800"}, {21, 0x0000, "0x0000"}};
    for (const auto& c : cases) {
        LoopbackWindow w(1, 4, at(c.deviceClass, c.address));
        // The recorder is shared by all cases; emptied here, it holds just the one prompt of this
        // case.
        prompts_.calls_.clear();
        program(w);  // cancelled
        ASSERT_EQ(prompts_.calls_.size(), 1);
        EXPECT_EQ(prompts_.calls_[0].kind, QString("getItem"));
        EXPECT_EQ(prompts_.calls_[0].title, QString("vorn OPC Control"));
        EXPECT_EQ(
            prompts_.calls_[0].text,
            QString("Please choose a new VME Base Address for the module with serial number 480100.\n\n"
                    "This new address is programmed in the EEPROM of the module and used after a reset.\n\n"
                    "Please make sure that the address jumper is not set!"));
        EXPECT_EQ(prompts_.calls_[0].preset.toString(), c.preselected);
        EXPECT_TRUE(w.module().callsOf("Program").isEmpty());
        EXPECT_TRUE(w.refreshTimer().isActive());
    }
}

TEST_F(BaseAddress, AnAddressTheModuleDoesNotTakeIsRefused)
{
    LoopbackWindow w(1, 4, [](LoopbackModule& m) {
        // The common setup runs first and the verification is overridden after it; in the other
        // order the old address would replace the 0.
        at(24, 0x0400)(m);
        m.values_["VerifyModuleBaseAddress"] = 0u;  // as over OPC
        m.pinned_ << "VerifyModuleBaseAddress";
    });
    prompts_.answer("0x1C00");
    program(w);
    EXPECT_EQ(texts(prompts_, "information"),
              QStringList{"It seems the module didn't accept our new address 0x1c00.\n\n"
                          "The module returned 0x0000 instead. Giving up."});
    // Ten reads wait for the new address and one more fetches the value shown in the message. 7168
    // in the call below is 0x1C00 in decimal.
    EXPECT_EQ(w.module().callsOf("VerifyModuleBaseAddress").size(), 10 + 1);
    EXPECT_EQ(w.module().callsOf("Set"), QStringList());
    EXPECT_EQ(w.module().callsOf("Program"), QStringList{"ProgramModuleBaseAddress(7168)"});
    EXPECT_TRUE(w.refreshTimer().isActive());
}

// Follows the full path: program, poll the verification, ask, request special mode until the
// status shows it, restart, and last switch the program's own access to the new address. That
// switch has to come after the restart, as the module answers at the old address until then.
TEST_F(BaseAddress, AVerifiedAddressIsUsedAfterARestartThroughSpecialMode)
{
    LoopbackWindow w(1, 4, at(24, 0x0400));
    LoopbackModule& m = w.module();
    m.queued_["VerifyModuleBaseAddress"] = {0x0400u, 0x0400u};  // the new address from the third read on
    m.queued_["GetModuleStatus"] = {0x0000u, 0x0040u};          // special mode at the second attempt
    bool pollingStopped = false;
    // Runs from the event loop while the trigger is still busy, during one of the sequence's
    // waits. The flag starts as false, so the test also fails if this never runs.
    QTimer::singleShot(0, w.window_.get(), [&] { pollingStopped = !w.refreshTimer().isActive(); });
    // Given without "0x", the choice is still read as hexadecimal.
    prompts_.answer("1C00");
    prompts_.answer(QMessageBox::Yes);
    program(w);

    EXPECT_EQ(texts(prompts_, "information"),
              QStringList{"Module returned NewBaseAddress = 0x1c00, which seems to be Ok.\n\n"
                          "Do you want to reset the module to use this new address?"});
    EXPECT_EQ(m.log(), QStringList({"ProgramModuleBaseAddress(7168)", "VerifyModuleBaseAddress()",
                                    "VerifyModuleBaseAddress()", "VerifyModuleBaseAddress()",
                                    "VerifyModuleBaseAddress()", "SetModuleControl(5)", "GetModuleStatus()",
                                    "SetModuleControl(5)", "GetModuleStatus()",
                                    "SetModuleSpecialControlCommand(9)", "SetModuleBaseAddress(7168)"}));
    // Two waits of 50 ms before the third read; none after it.
    const int waited = m.callTimes_[1].msecsTo(m.callTimes_[3]);
    EXPECT_GE(waited, 100);
    // Below 110 leaves no room for a third wait of 50 ms.
    EXPECT_LT(waited, 110);
    EXPECT_EQ(m.callTimes_[3], m.callTimes_[4]);
    EXPECT_TRUE(pollingStopped) << "no refresh while the address is programmed";
    EXPECT_TRUE(w.refreshTimer().isActive());
}

// Without a restart the module keeps answering at 0x0400, so the program must not switch its own
// access either: no Set call of any kind is made, and the closing message names both addresses.
TEST_F(BaseAddress, WithoutARestartTheOldAddressStaysInUse)
{
    LoopbackWindow w(1, 4, at(24, 0x0400));
    prompts_.answer("0x1C00");
    prompts_.answer(QMessageBox::No);
    program(w);
    // The question about the restart is recorded under the same kind, so the closing note is the
    // last entry, not the only one.
    EXPECT_EQ(texts(prompts_, "information").last(),
              QString("The Module still uses it's old address 0x0400.\n\n"
                      "You can communicate with it till the next hardware reset.\n\n"
                      "Please note the new Base Address 0x1c00 and use this addressfor communication "
                      "after the reset."));
    EXPECT_EQ(w.module().callsOf("Set"), QStringList());
}

// The status never shows special mode, so the request is repeated 20 times and then given up with
// a warning. The restart command is withheld, but the new address, 0x0800 or 2048, is still set as
// the last call.
TEST_F(BaseAddress, AModuleThatDoesNotEnterSpecialModeIsNotRestarted)
{
    LoopbackWindow w(1, 4, at(24, 0x0400));
    prompts_.answer("0x0800");
    prompts_.answer(QMessageBox::Yes);
    program(w);
    EXPECT_EQ(texts(prompts_, "warning"),
              QStringList{"Can not set Module to special mode - reset is not possible!\n\n"
                          "Please try a hardware reset by powering the crate off/on!"});
    EXPECT_EQ(w.module().callsOf("SetModuleControl").size(), 20);
    EXPECT_EQ(w.module().callsOf("Set").last(), QString("SetModuleBaseAddress(2048)"));
    EXPECT_TRUE(w.module().callsOf("SetModuleSpecialControlCommand").isEmpty());
}

// The text is converted before anything is sent, so a failed conversion ends the sequence without
// a programming call, and the refresh runs again afterwards.
TEST_F(BaseAddress, AChoiceThatIsNotANumberProgramsNothing)
{
    LoopbackWindow w(1, 4, at(24, 0x0400));
    prompts_.answer("0xZZ");
    program(w);
    EXPECT_TRUE(w.module().callsOf("Program").isEmpty());
    EXPECT_TRUE(w.refreshTimer().isActive());
}

}  // namespace
