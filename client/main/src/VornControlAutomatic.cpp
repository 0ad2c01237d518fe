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
    if (!m_voltageStepper)
        m_voltageStepper = std::make_unique<VoltageStepper>(
            [this](const QString& message) { emit autoTimerControlLog(message); },
            [this](const QString& message) { statusBar()->showMessage(message); });
    return *m_voltageStepper;
}

QList<BaseModule*> VornControl::moduleList() const
{
    QList<BaseModule*> modules;
    for (const auto& module : m_modules)
        modules << module.get();
    return modules;
}

void VornControl::autoTimerUpdate()
{
    if (!m_automaticDialog)
        return;
    const VoltageStepper::Settings settings{m_automaticDialog->increment(), m_automaticDialog->upperLimit(),
                                            m_automaticDialog->lowerLimit(), m_automaticDialog->scope()};
    if (!voltageStepper().step(settings, currentModule(), ui->table->currentRow(), moduleList()))
        return;

    TickTimer* check = m_environment.makeTimer(this);
    check->setInterval(qMax(m_automaticTimer->interval() - kCheckLeadMs, kCheckMinimumMs));
    connect(check, &TickTimer::timeout, this, [this, check] {
        check->stop();
        check->deleteLater();
        autoTimerControlUpdate();
    });
    check->start();
}

void VornControl::autoTimerControlUpdate()
{
    if (!m_automaticDialog)
        return;
    voltageStepper().check(m_automaticDialog->scope(), currentModule(), ui->table->currentRow(),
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
