// Automatic voltage stepping without a window: the steps over the first
// modules in each module's unit, the turn at the limits, the checks through
// the log sink, and the log file's line of a module check.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "LoopbackModule.h"
#include "client/procedures/VoltageStepper.h"

namespace {

using loopback::LoopbackModule;

// Each unit string makes one loopback module with two channels, named by its index: the third is
// can0.ma02. The working directory and default locale belong to the whole process, so the rig
// saves both before changing them. The callbacks of stepper_ capture this, so a rig has to stay
// where it was built.
struct StepperRig {
    explicit StepperRig(const QStringList& units)
    {
        for (int i = 0; i < units.size(); ++i) {
            auto module = std::make_unique<LoopbackModule>(
                QStringLiteral("can0.ma%1").arg(i, 2, 10, QChar('0')), clock_);
            module->values_["connected"] = true;
            module->values_["GetModuleChannelNumber"] = 2;
            module->values_["voltageUnit"] = units[i];
            list_ << module.get();
            modules_.push_back(std::move(module));
        }
        QDir::setCurrent(folder_.path());   // where the log file goes
        QLocale::setDefault(QLocale::c());  // the log's numbers are in the user's locale
    }
    ~StepperRig()
    {
        // Runs before folder_ is destroyed, so the process has left the temporary directory by the
        // time that directory is removed.
        QDir::setCurrent(previous_);
        QLocale::setDefault(previousLocale_);
    }

    LoopbackModule& module(int i) { return *modules_.at(i); }

    const QString previous_ = QDir::currentPath();
    // A default-constructed QLocale takes the default in force at that moment, which is still the
    // old one because members are initialised before the constructor body.
    const QLocale previousLocale_;
    QTemporaryDir folder_;
    loopback::StepClock clock_;
    std::vector<std::unique_ptr<LoopbackModule>> modules_;
    // Borrowed pointers in the order of the units; modules_ owns the objects.
    QList<BaseModule*> list_;
    QStringList messages_;
    QStringList failures_;
    VoltageStepper stepper_{[this](const QString& m) { messages_ << m; },
                            [this](const QString& m) { failures_ << m; }};
};

TEST(VoltageStepper, StepsTheFirstModulesInTheirUnitsAndTurnsAtTheLimits)
{
    StepperRig rig({"kV", "V", "", "V", "V"});
    rig.module(0).values_["GetChannelVoltageSet/1"] = 0.48f;  // 480 V
    // Step 10 between 300 and 500, in volts although the selected module counts in kilovolts.
    const VoltageStepper::Settings settings{10, 500, 300, VoltageStepper::FirstModules};

    EXPECT_TRUE(rig.stepper_.step(settings, &rig.module(0), 1, rig.list_));  // 490
    rig.module(0).values_["GetChannelVoltageSet/1"] = 0.495f;
    EXPECT_TRUE(rig.stepper_.step(settings, &rig.module(0), 1, rig.list_));  // 505: the limit, turn
    rig.module(0).values_["GetChannelVoltageSet/1"] = 0.5f;
    // The second step wrote 500 in place of 505 and turned the direction, so this one goes down:
    // 500 - 10 = 490.
    EXPECT_TRUE(rig.stepper_.step(settings, &rig.module(0), 1, rig.list_));  // 490
    EXPECT_FLOAT_EQ(rig.stepper_.demand(), 490.0f);

    EXPECT_EQ(rig.module(0).callsOf("SetAll"),
              (QStringList{"SetAllChannelsVoltageSet(0.49)", "SetAllChannelsVoltageSet(0.5)",
                           "SetAllChannelsVoltageSet(0.49)"}));
    // The same demand without scaling, because this module's unit is already V.
    EXPECT_EQ(rig.module(3).callsOf("SetAll").constLast(), "SetAllChannelsVoltageSet(490)");
    EXPECT_TRUE(rig.module(2).callsOf("Set").isEmpty());  // its unit cannot be read
    EXPECT_TRUE(rig.module(4).callsOf("Set").isEmpty());  // beyond the first four
    // One message for each of the three steps, from the module without a unit; the others add
    // none.
    ASSERT_EQ(rig.messages_.size(), 3);
    EXPECT_TRUE(
        rig.messages_[0].endsWith("can0.ma02.0: the voltage unit could not be read, no step was written"));

    // No channel selected: no step, nothing written.
    EXPECT_FALSE(rig.stepper_.step(settings, &rig.module(0), -1, rig.list_));
    EXPECT_FALSE(rig.stepper_.step(settings, nullptr, 0, rig.list_));
    // Still the three writes from before the two refused steps.
    EXPECT_EQ(rig.module(0).callsOf("SetAll").size(), 3);
}

TEST(VoltageStepper, AModuleCheckReportsDeviationsAndAppendsItsLine)
{
    StepperRig rig({"V"});
    LoopbackModule& module = rig.module(0);
    module.values_["GetChannelVoltageSet/0"] = 100.0f;
    ASSERT_TRUE(rig.stepper_.step({10, 1000, 0, VoltageStepper::SelectedChannel}, &module, 0, rig.list_));
    // The selected-channel mode writes to one channel: 100 + 10 = 110.
    EXPECT_EQ(module.callsOf("SetChannelVoltageSet"), QStringList{"SetChannelVoltageSet(0, 110)"});

    module.values_["GetChannelVoltageSet/1"] = 50.0f;
    module.values_["GetChannelVoltageMeasure/0"] = 109.5f;
    // Leaves just the messages of the check to be counted below.
    rig.messages_.clear();
    // Channel 1 at 50 is the single deviation from the demand of 110; channel 0 reads back the 110
    // written.
    EXPECT_EQ(rig.stepper_.checkModule(module), 1);
    ASSERT_EQ(rig.messages_.size(), 1);
    EXPECT_TRUE(rig.messages_[0].endsWith("can0.ma00.1.VSet = 50 (demand was 110)"))
        << rig.messages_[0].toStdString();

    QFile log(rig.folder_.filePath("autologfile.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = log.readAll().trimmed().split(';');
    ASSERT_EQ(fields.size(), 2 + 1 + 2 * 3 + 1);  // date; time; demand; 3 per channel; end
    // After the demand come set value, measured value and demand minus measured value for each
    // channel: 110 - 109.5 = 0.5, then 110 - 0 = 110 for channel 1, which has no measured value
    // set.
    EXPECT_EQ(fields.mid(2, 7), (QList<QByteArray>{"110", "110", "109.5", "0.5", "50", "0", "110"}));
    EXPECT_TRUE(rig.failures_.isEmpty());
}

}  // namespace
