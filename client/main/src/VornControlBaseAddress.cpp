// Programming a new base address into the current module
// (BaseAddressProgram.h), opened with the refresh stopped.
#include <QDebug>

#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"
#include "client/procedures/BaseAddressProgram.h"

void VornControl::on_actionProgramNewBaseAddress_triggered()
{
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const ModuleBusy busy(*this);
    refreshTimer_->stop();
    SequenceContext context = sequenceFor(module);
    context.log = [this](const QString& line) {
        qDebug().noquote() << QString::asprintf("%lld: ", runningMs()) + line;
    };
    BaseAddressProgram(std::move(context)).run();
    refreshTimer_->start();
}
