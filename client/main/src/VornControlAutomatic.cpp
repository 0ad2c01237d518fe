// Automatic voltage stepping (VoltageStepper.h) on the ticks of the
// automatic-control timer, with the limits and scope of the automatic-control
// dialog; each step's check runs some seconds later, before the next step.
#include <QStatusBar>

#include "client/dialogs/service/DialogAutomatic.h"
#include "client/device/BaseModule.h"
#include "client/main/HvTable.h"
#include "client/main/VornControl.h"
#include "client/procedures/VoltageStepper.h"
#include "ui_VornControl.h"

namespace {
constexpr int kCheckLeadMs = 4000;     // a check runs this long before the next step
constexpr int kCheckMinimumMs = 2000;  // but never sooner than this after its step
}  // namespace

VoltageStepper& VornControl::voltageStepper()
{
    if (!voltageStepper_)
        voltageStepper_ = std::make_unique<VoltageStepper>(
            [this](const QString& message) { emit autoTimerControlLog(message); },
            [this](const QString& message) { statusBar()->showMessage(message); });
    return *voltageStepper_;
}

void VornControl::autoTimerUpdate()
{
    if (!automaticDialog_)
        return;
    const VoltageStepper::Settings settings{automaticDialog_->increment(), automaticDialog_->upperLimit(),
                                            automaticDialog_->lowerLimit(), automaticDialog_->scope()};
    if (!voltageStepper().step(settings, currentModule(), ui_->table->currentRow(), moduleList()))
        return;

    TickTimer* check = environment_.makeTimer(this);
    check->setInterval(qMax(automaticTimer_->interval() - kCheckLeadMs, kCheckMinimumMs));
    connect(check, &TickTimer::timeout, this, [this, check] {
        check->stop();
        check->deleteLater();
        autoTimerControlUpdate();
    });
    check->start();
}

void VornControl::autoTimerControlUpdate()
{
    if (!automaticDialog_)
        return;
    voltageStepper().check(automaticDialog_->scope(), currentModule(), ui_->table->currentRow(),
                           moduleList());
}

int VornControl::checkModuleVoltages(int moduleIndex)
{
    BaseModule* checked = module(moduleIndex);
    return checked ? voltageStepper().checkModule(*checked) : 0;
}

int VornControl::checkChannelVoltage(int moduleIndex, int channel)
{
    BaseModule* checked = module(moduleIndex);
    return checked ? voltageStepper().checkChannel(*checked, channel) : 0;
}
