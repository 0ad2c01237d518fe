// The factory settings restore of the current module (FactoryRestore.h),
// opened with the refresh stopped.
#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"
#include "client/procedures/FactoryRestore.h"

// Without a current module it returns before the refresh is touched or a signal is sent, so
// factoryResetDone follows a run only. The busy guard spans the whole method, and the refresh
// restarts before that signal goes out.
void VornControl::storeFactorySettings()
{
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const ModuleBusy busy(*this);
    refreshTimer_->stop();
    // Read once, before the restore begins, so both signals of each channel carry the same number.
    const int serialNumber = module->GetModuleSerialNumber();
    FactoryRestore restore(
        sequenceFor(module), [this, module, serialNumber](int channel, float hwV, float hwI) {
            emit updateChannelVoltageNominal(serialNumber, channel, hwV, module->voltageUnit(channel));
            emit updateChannelCurrentNominal(serialNumber, channel, hwI, module->currentUnit(channel));
        });
    restore.run();
    refreshTimer_->start();
    emit factoryResetDone();
}
