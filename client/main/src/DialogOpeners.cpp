// The openers of the main window's non-modal dialogs and the script console:
// each dialog is made once, as a child of the window, connected both ways at
// that moment, and given what it cannot learn from a signal on every opening.
#include <utility>

#include "client/dialogs/service/DialogAutomatic.h"
#include "client/dialogs/service/DialogCrate.h"
#include "client/dialogs/service/DialogFactory.h"
#include "client/dialogs/service/DialogInterlockOut.h"
#include "client/dialogs/service/DialogOverview.h"
#include "client/dialogs/service/DialogScriptConsole.h"
#include "client/dialogs/service/DialogSpecial.h"
#include "client/dialogs/service/DialogStatistic.h"
#include "client/script/ScriptThread.h"
#include "client/device/BaseModule.h"
#include "client/dialogs/module/DialogChannelBounds.h"
#include "client/dialogs/module/DialogChannelControl.h"
#include "client/dialogs/module/DialogFlexGroups.h"
#include "client/dialogs/module/DialogModuleControl.h"
#include "client/dialogs/module/DialogSuppliesTempLimits.h"
#include "client/main/ClientSettings.h"
#include "client/main/VornControl.h"

namespace {

void showAndActivate(QWidget* dialog)
{
    dialog->show();
    dialog->activateWindow();
}

}  // namespace

void VornControl::deleteDialogs()
{
    // Each pointer is cleared before its dialog goes, so that nothing the
    // deletion sets off reaches a dialog half destroyed.
    auto remove = [](auto*& dialog) { delete std::exchange(dialog, nullptr); };
    remove(m_suppliesDialog);
    remove(m_channelControlDialog);
    remove(m_scriptConsole);
    remove(m_moduleControlDialog);
    remove(m_boundsDialog);
    remove(m_flexGroupsDialog);
    remove(m_factoryDialog);
    remove(m_specialDialog);
    remove(m_interlockDialog);
    remove(m_statisticDialog);
    remove(m_automaticDialog);
    remove(m_overviewDialog);
    remove(m_crateDialog);
}

void VornControl::on_actionSuppliesAndTemperature_triggered()
{
    if (!m_suppliesDialog) {
        auto* d = m_suppliesDialog = new DialogSuppliesTempLimits(this);
        using D = DialogSuppliesTempLimits;
        connect(this, &VornControl::updateModuleSupplyP5, d, &D::updateModuleSupplyP5);
        connect(this, &VornControl::updateModuleSupplyP12, d, &D::updateModuleSupplyP12);
        connect(this, &VornControl::updateModuleSupplyN12, d, &D::updateModuleSupplyN12);
        // The sweep's temperatures of other modules are not the current one's.
        connect(this, &VornControl::updateModuleTemperature, d, [this, d](int sn, float t) {
            if (!m_sweeping)
                d->updateModuleTemperature(sn, t);
        });
        connect(this, &VornControl::updateModuleVoltageHardwareLimit, d,
                &D::updateModuleVoltageHardwareLimit);
        connect(this, &VornControl::updateModuleCurrentHardwareLimit, d,
                &D::updateModuleCurrentHardwareLimit);
    }
    showAndActivate(m_suppliesDialog);
}

void VornControl::on_actionStatusControl_triggered()
{
    if (!m_channelControlDialog) {
        auto* d = m_channelControlDialog = new DialogChannelControl(this);
        using D = DialogChannelControl;
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateChannelControl, d, &D::updateChannelControl);
        // The dialog shows its channel's status word, not those of the sweep.
        connect(this, &VornControl::updateChannelStatus, d, [this, d](int sn, int ch, quint32 s) {
            if (!m_sweeping)
                d->updateChannelStatus(sn, ch, s);
        });
        connect(this, &VornControl::updateChannelEventStatus, d, &D::updateChannelEventStatus);
        connect(this, &VornControl::updateChannelEventMask, d, &D::updateChannelEventMask);
        connect(this, &VornControl::updateChannelVoltageNominal, d, &D::updateChannelVoltageNominal);
        connect(this, &VornControl::updateChannelCurrentNominal, d, &D::updateChannelCurrentNominal);
        connect(d, &D::clearChannelEvents, this, &VornControl::clearChannelEvents);
        connect(d, &D::setChannelControl, this, &VornControl::setChannelControl);
        connect(d, &D::setChannelEventMask, this, &VornControl::setChannelEventMask);
        connect(d, &D::clearModuleEventChannelStatus, this, &VornControl::clearModuleEventChannelStatus);
        connect(d, &D::setModuleEventChannelMask, this, &VornControl::setModuleEventChannelMask);
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(this, &VornControl::updateChannelVoltageHardwareNominal, d,
                &D::updateChannelVoltageHardwareNominal);
        connect(this, &VornControl::updateChannelCurrentHardwareNominal, d,
                &D::updateChannelCurrentHardwareNominal);
        connect(d, &D::setChannelVoltageNominal, this, &VornControl::setChannelVoltageNominal);
        connect(d, &D::setChannelCurrentNominal, this, &VornControl::setChannelCurrentNominal);
    }
    showAndActivate(m_channelControlDialog);
}

void VornControl::on_actionModuleStatusControl_triggered()
{
    if (!m_moduleControlDialog) {
        auto* d = m_moduleControlDialog = new DialogModuleControl(this);
        using D = DialogModuleControl;
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateModuleEventStatus, d, &D::updateModuleEventStatus);
        connect(this, &VornControl::updateModuleEventMask, d, &D::updateModuleEventMask);
        connect(this, &VornControl::updateModuleRestartTime, d, &D::updateModuleRestartTime);
        connect(d, &D::clearModuleEvents, this, &VornControl::clearModuleEvents);
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(d, &D::setModuleEventMask, this, &VornControl::setModuleEventMask);
        connect(this, &VornControl::updateModuleEventChannelStatus, d, &D::updateModuleEventChannelStatus);
        connect(this, &VornControl::updateModuleEventChannelMask, d, &D::updateModuleEventChannelMask);
        connect(d, &D::clearModuleEventChannelStatus, this, &VornControl::clearModuleEventChannelStatus);
        connect(d, &D::setModuleEventChannelMask, this, &VornControl::setModuleEventChannelMask);
        connect(this, &VornControl::updateModuleEventGroupStatus, d, &D::updateModuleEventGroupStatus);
        connect(this, &VornControl::updateModuleEventGroupMask, d, &D::updateModuleEventGroupMask);
        connect(d, &D::clearModuleEventGroupStatus, this, &VornControl::clearModuleEventGroupStatus);
        connect(d, &D::setModuleEventGroupMask, this, &VornControl::setModuleEventGroupMask);
        connect(d, &D::setRestartTime, this, &VornControl::setRestartTime);
    }
    if (BaseModule* module = currentModule())
        m_moduleControlDialog->setChannelNumber(module->GetModuleChannelNumber());
    showAndActivate(m_moduleControlDialog);
}

void VornControl::on_actionBounds_triggered()
{
    if (!m_boundsDialog) {
        auto* d = m_boundsDialog = new DialogChannelBounds(this);
        using D = DialogChannelBounds;
        connect(this, &VornControl::updateChannelVoltageNominal, d, &D::updateChannelVoltageNominal);
        connect(this, &VornControl::updateChannelCurrentNominal, d, &D::updateChannelCurrentNominal);
        connect(this, &VornControl::updateChannelControl, d, &D::updateChannelControl);
        connect(this, &VornControl::updateChannelVoltageInterlockMinSet, d,
                &D::updateChannelVoltageInterlockMinSet);
        connect(this, &VornControl::updateChannelVoltageInterlockMaxSet, d,
                &D::updateChannelVoltageInterlockMaxSet);
        connect(this, &VornControl::updateChannelCurrentInterlockMinSet, d,
                &D::updateChannelCurrentInterlockMinSet);
        connect(this, &VornControl::updateChannelCurrentInterlockMaxSet, d,
                &D::updateChannelCurrentInterlockMaxSet);
        connect(d, &D::setChannelBounds, this, &VornControl::setChannelBounds);
        connect(d, &D::setChannelControl, this, &VornControl::setChannelControl);
    }
    showAndActivate(m_boundsDialog);
}

void VornControl::on_actionTimeoutGroup_triggered()
{
    if (!m_flexGroupsDialog) {
        auto* d = m_flexGroupsDialog = new DialogFlexGroups(this);
        using D = DialogFlexGroups;
        connect(d, &D::getFlexGroupData, this, &VornControl::getFlexGroupData);
        connect(this, &VornControl::updateModuleFlexGroups, d, &D::updateModuleFlexGroups);
        connect(d, &D::setFlexGroup, this, &VornControl::setFlexGroup);
    }
    if (BaseModule* module = currentModule())
        m_flexGroupsDialog->setModuleInfo(module->deviceClass(), module->GetModuleChannelNumber());
    showAndActivate(m_flexGroupsDialog);
}

void VornControl::on_actionFactorySettings_triggered()
{
    if (!m_factoryDialog) {
        auto* d = m_factoryDialog = new DialogFactory(this);
        using D = DialogFactory;
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(d, &D::storeFactorySettings, this, &VornControl::storeFactorySettings);
        connect(this, &VornControl::factoryResetDone, d, &D::factoryResetDone);
        connect(this, &VornControl::updateChannelVoltageNominal, d, &D::updateChannelVoltageNominal);
        connect(this, &VornControl::updateChannelCurrentNominal, d, &D::updateChannelCurrentNominal);
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateModuleEventMask, d, &D::updateModuleEventMask);
        connect(d, &D::setModuleEventMask, this, &VornControl::setModuleEventMask);
        connect(d, &D::setModuleEventChannelMask, this, &VornControl::setModuleEventChannelMask);
        connect(this, &VornControl::updateModuleEventChannelMask, d, &D::updateModuleEventChannelMask);
    }
    if (BaseModule* module = currentModule())
        m_factoryDialog->setChannelNumber(module->GetModuleChannelNumber());
    showAndActivate(m_factoryDialog);
}

void VornControl::on_actionSpecialMode_triggered()
{
    if (!m_specialDialog) {
        auto* d = m_specialDialog = new DialogSpecial(this);
        using D = DialogSpecial;
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateModuleSpecialControlStatus, d,
                &D::updateModuleSpecialControlStatus);
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(d, &D::setSpecialControl, this, &VornControl::setSpecialControl);
        connect(d, &D::sendHexLine, this, &VornControl::sendHexLine);
    }
    if (BaseModule* module = currentModule())
        m_specialDialog->updateDeviceClass(static_cast<quint16>(module->deviceClass()));
    m_specialDialog->setHexFilename(client_settings::defaultHexFileName());
    showAndActivate(m_specialDialog);
}

void VornControl::on_actionInterlockOut_triggered()
{
    if (!m_interlockDialog) {
        auto* d = m_interlockDialog = new DialogInterlockOut(this);
        using D = DialogInterlockOut;
        connect(this, &VornControl::updateInterlockStatus, d, &D::updateInterlockStatus);
        connect(this, &VornControl::updateInterlockControl, d, &D::updateInterlockControl);
        connect(this, &VornControl::updateInterlockCount, d, &D::updateInterlockCount);
        connect(this, &VornControl::updateInterlockLastTrigger, d, &D::updateInterlockLastTrigger);
        connect(this, &VornControl::updateInterlockChannelActualActive, d,
                &D::updateInterlockChannelActualActive);
        connect(this, &VornControl::updateInterlockChannelEverTriggered, d,
                &D::updateInterlockChannelEverTriggered);
        connect(d, &D::setInterlockControl, this, &VornControl::setInterlockOutControl);
    }
    showAndActivate(m_interlockDialog);
}

void VornControl::on_actionStatistic_triggered()
{
    if (!m_statisticDialog) {
        auto* d = m_statisticDialog = new DialogStatistic(this);
        using D = DialogStatistic;
        connect(this, &VornControl::updateChannelVoltageMeasure, d, &D::updateChannelVoltageMeasure);
        connect(this, &VornControl::updateChannelCurrentMeasure, d, &D::updateChannelCurrentMeasure);
        connect(this, &VornControl::updateAllModulesComplete, d, &D::updateAllModulesComplete);
        connect(this, &VornControl::updateModuleTemperature, d, &D::updateModuleTemperature);
    }
    if (BaseModule* module = currentModule())
        m_statisticDialog->setChannelCount(module->GetModuleChannelNumber());
    showAndActivate(m_statisticDialog);
}

void VornControl::on_actionModuleOverview_triggered()
{
    if (!m_overviewDialog) {
        auto* d = m_overviewDialog = new DialogOverview(this);
        using D = DialogOverview;
        connect(this, &VornControl::updateChannelVoltageMeasure, d, &D::updateChannelVoltageMeasure);
        connect(this, &VornControl::updateChannelCurrentMeasure, d, &D::updateChannelCurrentMeasure);
        connect(this, &VornControl::updateChannelVoltage, d, &D::updateChannelVoltage);
        connect(this, &VornControl::updateChannelStatus, d, &D::updateChannelStatus);
        for (const auto& module : m_modules) {
            d->addModule(module->GetModuleSerialNumber(), module->GetModuleAddress(), module->firmwareName(),
                         module->GetModuleFirmwareRelease());
        }
    }
    showAndActivate(m_overviewDialog);
}

void VornControl::on_actionAutomatic_triggered()
{
    if (!m_automaticDialog) {
        auto* d = m_automaticDialog = new DialogAutomatic(this);
        using D = DialogAutomatic;
        connect(d, &D::automaticTimerEnabled, this, &VornControl::autoTimerEnabled);
        connect(d, &D::automaticTimerIntervalChanged, this, &VornControl::autoTimerIntervalChanged);
        connect(this, &VornControl::autoTimerControlLog, d, &D::log);
    }
    showAndActivate(m_automaticDialog);
}

void VornControl::on_actionCrates_triggered()
{
    if (!m_crateDialog) {
        auto* d = m_crateDialog = new DialogCrate(this);
        using D = DialogCrate;
        connect(this, &VornControl::updateCrateSupply5V, d, &D::updateSupply5V);
        connect(this, &VornControl::updateCrateSupply24V, d, &D::updateSupply24V);
        connect(this, &VornControl::updateCrateBattery24V, d, &D::updateBattery24V);
        connect(this, &VornControl::updateCrateTemperatureBackPlane, d, &D::updateTemperatureBackPlane);
        connect(this, &VornControl::updateCrateTemperaturePowerSupply, d, &D::updateTemperaturePowerSupply);
        connect(this, &VornControl::updateCrateStatus, d, &D::updateStatus);
        connect(this, &VornControl::updateCratePowerOn, d, &D::updatePowerOn);
        connect(d, &D::setPowerOn, this, &VornControl::setCratePowerOn);
    }
    showAndActivate(m_crateDialog);
}

void VornControl::on_actionScript_triggered()
{
    if (!m_scriptThread)
        m_scriptThread = new ScriptThread(module(0));
    if (!m_scriptConsole) {
        m_scriptConsole = new DialogScriptConsole(this);
        m_scriptConsole->setScriptThread(m_scriptThread);
        connect(m_scriptThread, &ScriptThread::scriptMessage, m_scriptConsole,
                &DialogScriptConsole::scriptMessage);
        connect(m_scriptConsole, &DialogScriptConsole::runScript, this, &VornControl::runScript);
    }
    showAndActivate(m_scriptConsole);
}

void VornControl::runScript(QString script)
{
    if (m_scriptThread)
        m_scriptThread->startScript(script);
}
