// The factory restore, base-address programming and channel bounds without a
// window: what each reports through its callbacks and log sink, and that a
// module removed while one waits or asks ends it with nothing more sent.
#include <gtest/gtest.h>

#include "SequenceRig.h"
#include "client/procedures/BaseAddressProgram.h"
#include "client/procedures/ChannelBounds.h"
#include "client/procedures/FactoryRestore.h"

namespace {

// A module whose two channels have different hardware nominals, so that the restored values can be
// told apart. Its status holds 0x0004 throughout, and the queued control word has the save bit
// clear.
struct FactoryRig : SequenceRig {
    FactoryRig() : SequenceRig(2)
    {
        module->values_["GetChannelVoltageHardwareNominal/0"] = 4000.0f;
        module->values_["GetChannelCurrentHardwareNominal/0"] = 0.002f;
        module->values_["GetChannelVoltageHardwareNominal/1"] = 3000.0f;
        module->values_["GetChannelCurrentHardwareNominal/1"] = 0.001f;
        module->values_["GetModuleStatus"] = 0x0004u;
        module->queued_["GetModuleControl"] = {0x1044u};  // saved at once
    }

    void run()
    {
        // Each callback is turned into one line of text, so a test can compare channel, voltage
        // and current at once and in order.
        FactoryRestore(context(), [this](int channel, float v, float i) {
            restored_ << QStringLiteral("%1: %2 V %3 A").arg(channel).arg(v).arg(i);
        }).run();
    }

    QStringList restored_;
};

// The values reported are the hardware nominals given to the rig, each handed to the callback for
// its channel. The status wait logs 199, one attempt used, while the save wait still has all of
// its 5000.
TEST(FactoryRestoreSequence, ReportsEachRestoredChannelAndLogsTheWaits)
{
    FactoryRig rig;
    rig.run();
    EXPECT_EQ(rig.restored_, (QStringList{"0: 4000 V 0.002 A", "1: 3000 V 0.001 A"}));
    EXPECT_EQ(rig.log, (QStringList{
                           "Control[0]:  timeout = 200",
                           "Vnominal[0]: timeout = 200",
                           "Inominal[0]: timeout = 200",
                           "Control[1]:  timeout = 200",
                           "Vnominal[1]: timeout = 200",
                           "Inominal[1]: timeout = 200",
                           "Mod.Status: timeout = 199",
                           "Control.saveSetValues: timeout = 5000, control = 1044",
                       }));
    // A restore that succeeds asks and tells nothing through the prompts.
    EXPECT_TRUE(rig.prompts.calls_.isEmpty());
}

TEST(FactoryRestoreSequence, AChannelThatGivesUpSkipsTheModuleValuesButNotTheSaveWait)
{
    FactoryRig rig;
    // Channel 1 keeps its old voltage nominal however often it is set, so its 200 reads run out
    // while channel 0 goes through.
    rig.module->pinned_ << "GetChannelVoltageNominal/1";
    rig.run();
    EXPECT_EQ(rig.restored_, QStringList{"0: 4000 V 0.002 A"});
    EXPECT_EQ(rig.promptTexts("information"),
              QStringList{"Error resetting Channel 1 voltage nominal. Giving up."});
    // The ramp speed stands for the module values, which are not sent after a channel has given
    // up.
    EXPECT_TRUE(rig.module->callsOf("SetModuleVoltageRampSpeed").isEmpty());
    EXPECT_TRUE(rig.module->callsOf("SetModuleControl").isEmpty());
    // The save wait directly follows the failed read-back: there is no Inominal[1] and no
    // Mod.Status line between them.
    EXPECT_EQ(
        rig.log.mid(rig.log.size() - 2),
        (QStringList{"Vnominal[1]: timeout = 0", "Control.saveSetValues: timeout = 5000, control = 1044"}));
}

TEST(FactoryRestoreSequence, AModuleRemovedWhileTheRestoreGivesUpEndsIt)
{
    FactoryRig rig;
    // Pinned at 1, the control word does not take the value written, so the sequence keeps pausing
    // and reading.
    rig.module->pinned_ << "GetChannelControl/0";
    rig.module->values_["GetChannelControl/0"] = 1u;
    rig.onPause = [&rig] {
        // The tenth pause falls well inside the 200 attempts, so the module goes before the step
        // could give up by itself.
        if (rig.pauses == 10)
            rig.removeModule();
    };
    rig.run();
    ASSERT_FALSE(rig.module);
    EXPECT_TRUE(rig.restored_.isEmpty());
    EXPECT_TRUE(rig.prompts.calls_.isEmpty());
    // Even the first channel's line is absent, because a step logs its attempts when it ends with
    // the module present.
    EXPECT_TRUE(rig.log.isEmpty());
}

// An eight-channel module at base address 0x4000, the address the tests below replace by 0x4400.
struct AddressRig : SequenceRig {
    AddressRig() : SequenceRig(8) { module->values_["GetModuleBaseAddress"] = 0x4000; }
};

TEST(BaseAddressSequence, AVerifiedAddressIsLoggedAtTheRestartAndTakenIntoUse)
{
    AddressRig rig;
    rig.module->values_["GetModuleStatus"] = 0x0040u;  // in special mode
    // Answers are used in the order queued: first the new address, then Yes to the restart.
    rig.prompts.answer("0x4400");
    rig.prompts.answer(int(QMessageBox::Yes));
    BaseAddressProgram(rig.context()).run();
    EXPECT_EQ(rig.log, QStringList{"RESTART"});
    // 17408 is 0x4400, the address typed in. Asking for "Set" collects the different setters in
    // one list, so their order is checked as well.
    EXPECT_EQ(rig.module->callsOf("Set"),
              (QStringList{"SetModuleControl(5)", "SetModuleSpecialControlCommand(9)",
                           "SetModuleBaseAddress(17408)"}));
}

// The user still answers Yes, but the module is destroyed before that answer gets back to the
// sequence, which must then test the module before acting on it.
TEST(BaseAddressSequence, AModuleRemovedWhileTheRestartIsAskedForGetsNothingMore)
{
    AddressRig rig;
    SequenceContext context = rig.context();
    // The module goes while the question is open.
    struct RemovingPrompts : desktop::testing::RecordingPrompts {
        SequenceRig* rig_ = nullptr;
        QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton preset) override
        {
            // Removed before the answer is returned. The base class then records the call and
            // hands out the queued answer as usual.
            rig_->removeModule();
            return RecordingPrompts::information(parent, title, text, buttons, preset);
        }
    } prompts;
    prompts.rig_ = &rig;
    prompts.answer("0x4400");
    prompts.answer(int(QMessageBox::Yes));
    // The context is put together by hand because the one from the rig carries the rig's own
    // prompts instead of the removing ones.
    BaseAddressProgram({context.module, context.pause, prompts, nullptr, context.log}).run();
    ASSERT_FALSE(rig.module);
    ASSERT_EQ(prompts.calls_.size(), 2);  // the choice and the question, nothing after
    // With the module gone, the RESTART line of the normal run must not appear.
    EXPECT_TRUE(rig.log.isEmpty());
}

// The maximum limits are expected in every case, a minimum limit only where its flag is set. The
// bounds bits in the control word must match the same flags.
TEST(ChannelBoundsSequence, MinimumLimitsGoOnlyWithTheirBoundsBit)
{
    const struct {
        bool voltage;
        bool current;
        QStringList limits;
    } cases[] = {
        {false, false, {"SetChannelVoltageIlkMaxSet(1, 900)", "SetChannelCurrentIlkMaxSet(1, 0.002)"}},
        {true,
         false,
         {"SetChannelVoltageIlkMaxSet(1, 900)", "SetChannelCurrentIlkMaxSet(1, 0.002)",
          "SetChannelVoltageIlkMinSet(1, 100)"}},
        {false,
         true,
         {"SetChannelVoltageIlkMaxSet(1, 900)", "SetChannelCurrentIlkMaxSet(1, 0.002)",
          "SetChannelCurrentIlkMinSet(1, 0.001)"}},
    };
    for (const auto& c : cases) {
        SequenceRig rig(2);
        // Both bounds bits, 0x0800 and 0x0400, start out set, so the test also shows that a flag
        // left off clears its bit.
        rig.module->values_["GetChannelControl/1"] = 0x0C08u;
        ChannelBounds(rig.context()).run(1, {c.voltage, 900.0f, 100.0f, c.current, 0.002f, 0.001f});
        // The rest of the word, 0x0008, has to survive: with the voltage flag alone, 0x0C08
        // becomes 0x0808.
        EXPECT_EQ(rig.module->callsOf("SetChannelControl"),
                  QStringList{QStringLiteral("SetChannelControl(1, %1)")
                                  .arg(0x0008u | (c.voltage ? 0x0800u : 0u) | (c.current ? 0x0400u : 0u))});
        QStringList limits;
        // Filtering the whole call log keeps the order in which voltage and current limits were
        // sent, which the comparison below includes.
        for (const QString& call : rig.module->log())
            if (call.contains("Ilk"))
                limits << call;
        EXPECT_EQ(limits, c.limits);
    }
}

}  // namespace
