// The factory settings restore of the current module: the writable nominal
// values become the hardware nominal values, set values and limits are
// cleared, every event mask is opened, the module values return to their
// defaults and the module is asked to store its set values.
#include <QDebug>

#include <cmath>

#include "ReadBack.h"
#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"

namespace {

constexpr quint32 kStopRequest = 0x0004;    // module control and status bit 2
constexpr quint32 kSaveFactoryValues = 0x9044;  // save set values, fine adjustment, clear events, STOP
constexpr quint32 kSaveSetValues = 0x8000;  // module control bit 15
constexpr quint32 kAllEvents = 0xFFFFFFFFu;
constexpr int kChannelReads = 200;
constexpr int kStopAttempts = 199;
constexpr int kSaveDoneAttempts = 5000;

bool sameNominal(float wanted, float read) { return std::fabs(wanted - read) <= 1e-12f; }

}  // namespace

void VornControl::storeFactorySettings() {
    QPointer<BaseModule> module = currentModule();
    if (!module) return;
    const ModuleBusy busy(*this);
    m_refreshTimer->stop();
    restoreFactorySettings(module);
    m_refreshTimer->start();
    emit factoryResetDone();
}

void VornControl::restoreFactorySettings(const QPointer<BaseModule>& module) {
    const ReadBack readBack([this](int ms) { delay(ms); }, module);
    const QString title = tr("vorn OPC Control");
    const int channels = qMax(0, module->GetModuleChannelNumber());
    const int serialNumber = module->GetModuleSerialNumber();

    for (int i = 0; i < channels; ++i) {
        const float hwV = module->GetChannelVoltageHardwareNominal(i);
        const float hwI = module->GetChannelCurrentHardwareNominal(i);
        module->SetChannelControl(i, 0);
        module->SetChannelVoltageNominal(i, hwV);
        module->SetChannelCurrentNominal(i, hwI);
    }

    // A channel that does not take its values ends the restore before the
    // module values; the save wait below still runs.
    bool channelsRestored = true;
    for (int i = 0; i < channels && channelsRestored; ++i) {
        const float hwV = module->GetChannelVoltageHardwareNominal(i);
        const float hwI = module->GetChannelCurrentHardwareNominal(i);

        module->SetChannelControl(i, 0);
        const auto control = readBack.betweenReads(
            kChannelReads, [&] { return module->GetChannelControl(i); },
            [](quint32 read) { return read == 0; });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Control[%d]:  timeout = %d", i, control.left);
        if (!control.matched) {
            desktop::prompts().information(
                this, title, tr("Error resetting Channel %1 Control word. Giving up.").arg(i));
            channelsRestored = false;
            break;
        }

        module->SetChannelVoltageNominal(i, hwV);
        const auto voltage = readBack.betweenReads(
            kChannelReads, [&] { return module->GetChannelVoltageNominal(i); },
            [&](float read) { return sameNominal(hwV, read); });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Vnominal[%d]: timeout = %d", i, voltage.left);
        if (!voltage.matched) {
            desktop::prompts().information(
                this, title, tr("Error resetting Channel %1 voltage nominal. Giving up.").arg(i));
            channelsRestored = false;
            break;
        }

        module->SetChannelCurrentNominal(i, hwI);
        const auto current = readBack.betweenReads(
            kChannelReads, [&] { return module->GetChannelCurrentNominal(i); },
            [&](float read) { return sameNominal(hwI, read); });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Inominal[%d]: timeout = %d", i, current.left);
        if (!current.matched) {
            desktop::prompts().information(
                this, title, tr("Error resetting Channel %1 current nominal. Giving up.").arg(i));
            channelsRestored = false;
            break;
        }

        module->SetChannelEventMask(i, kAllEvents);
        module->SetChannelVoltageSet(i, 0.0f);
        module->SetChannelCurrentSet(i, hwI);
        module->SetChannelVoltageIlkMaxSet(i, 0.0f);
        module->SetChannelVoltageIlkMinSet(i, 0.0f);
        module->SetChannelCurrentIlkMaxSet(i, 0.0f);
        module->SetChannelCurrentIlkMinSet(i, 0.0f);
        emit updateChannelVoltageNominal(serialNumber, i, hwV, module->voltageUnit(i));
        emit updateChannelCurrentNominal(serialNumber, i, hwI, module->currentUnit(i));
    }

    if (channelsRestored) {
        module->SetModuleVoltageRampSpeed(1.0f);
        module->SetModuleCurrentRampSpeed(50.0f);
        module->SetModuleEventMask(kAllEvents);
        module->SetModuleEventChannelMask(kAllEvents);
        module->SetModuleEventGroupMask(kAllEvents);
        module->SetModuleDigitalFilter(64);
        module->SetModuleAdcSamplesPerSecond(500);
        module->SetModuleRestartTime(0);
        module->SetModuleControl(kStopRequest);

        const auto stopped = readBack.waitThenRead(
            kStopAttempts, [&] { return module->GetModuleStatus(); },
            [](quint32 status) { return (status & kStopRequest) != 0; });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Mod.Status: timeout = %d", stopped.left);
        if (stopped.matched) {
            module->SetModuleControl(kSaveFactoryValues);
        } else {
            desktop::prompts().information(this, title,
                                           tr("Error setting Module to mode STOP. Giving up."));
            if (!module) return;
        }
    }

    const auto saved = readBack.waitThenRead(
        kSaveDoneAttempts, [&] { return module->GetModuleControl(); },
        [](quint32 read) { return (read & kSaveSetValues) == 0; });
    if (!module) return;
    qDebug().noquote() << QString::asprintf("Control.saveSetValues: timeout = %d, control = %x",
                                            saved.left, saved.last);
}
