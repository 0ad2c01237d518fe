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

// show does nothing for a dialog that is already visible, so activateWindow is what brings the
// window forward when the action is triggered again.
void showAndActivate(QWidget* dialog)
{
    dialog->show();
    dialog->activateWindow();
}

}  // namespace

// Afterwards every opener finds a null pointer and builds its dialog anew with fresh connections.
// Qt drops the old connections when the dialogs are destroyed.
void VornControl::deleteDialogs()
{
    // Each pointer is cleared before its dialog goes, so that nothing the
    // deletion sets off reaches a dialog half destroyed.
    auto remove = [](auto*& dialog) { delete std::exchange(dialog, nullptr); };
    // Deleting a null pointer has no effect, so dialogs that were never opened need no test. A new
    // dialog member has to be added to this list as well.
    remove(suppliesDialog_);
    remove(channelControlDialog_);
    remove(scriptConsole_);
    remove(moduleControlDialog_);
    remove(boundsDialog_);
    remove(flexGroupsDialog_);
    remove(factoryDialog_);
    remove(specialDialog_);
    remove(interlockDialog_);
    remove(statisticDialog_);
    remove(automaticDialog_);
    remove(overviewDialog_);
    remove(crateDialog_);
}

// The connections are made only together with the dialog. Making them on every opening would
// deliver each update several times.
void VornControl::on_actionSuppliesAndTemperature_triggered()
{
    if (!suppliesDialog_) {
        auto* d = suppliesDialog_ = new DialogSuppliesTempLimits(this);
        using D = DialogSuppliesTempLimits;
        connect(this, &VornControl::updateModuleSupplyP5, d, &D::updateModuleSupplyP5);
        connect(this, &VornControl::updateModuleSupplyP12, d, &D::updateModuleSupplyP12);
        connect(this, &VornControl::updateModuleSupplyN12, d, &D::updateModuleSupplyN12);
        // The sweep's temperatures of other modules are not the current one's.
        connect(this, &VornControl::updateModuleTemperature, d, [this, d](int sn, float t) {
            // The test runs at each signal, not when connecting, so the filter follows the state
            // of the pass. With d as the context object, the connection ends with the dialog and
            // the captured pointer is not used after that.
            if (!pass_->sweeping())
                d->updateModuleTemperature(sn, t);
        });
        connect(this, &VornControl::updateModuleVoltageHardwareLimit, d,
                &D::updateModuleVoltageHardwareLimit);
        connect(this, &VornControl::updateModuleCurrentHardwareLimit, d,
                &D::updateModuleCurrentHardwareLimit);
    }
    showAndActivate(suppliesDialog_);
}

// Traffic runs both ways: the window's update signals feed the dialog, and the dialog's requests
// arrive at members of the window.
void VornControl::on_actionStatusControl_triggered()
{
    if (!channelControlDialog_) {
        auto* d = channelControlDialog_ = new DialogChannelControl(this);
        using D = DialogChannelControl;
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateChannelControl, d, &D::updateChannelControl);
        // The dialog shows its channel's status word, not those of the sweep.
        connect(this, &VornControl::updateChannelStatus, d, [this, d](int sn, int ch, quint32 s) {
            // Only the status word is filtered like this; the dialog's other updates are connected
            // directly and arrive during a sweep too.
            if (!pass_->sweeping())
                d->updateChannelStatus(sn, ch, s);
        });
        connect(this, &VornControl::updateChannelEventStatus, d, &D::updateChannelEventStatus);
        connect(this, &VornControl::updateChannelEventMask, d, &D::updateChannelEventMask);
        connect(this, &VornControl::updateChannelVoltageNominal, d, &D::updateChannelVoltageNominal);
        connect(this, &VornControl::updateChannelCurrentNominal, d, &D::updateChannelCurrentNominal);
        // From here on the direction is reversed for most lines: the dialog emits and the window
        // receives. Sender and receiver have to be swapped with care, since several names differ
        // only in "set" and "update".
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
    showAndActivate(channelControlDialog_);
}

// Covers the module's own control, status and events, then the events by channel and by group. For
// each kind of event the status can be cleared and the mask set from the dialog.
void VornControl::on_actionModuleStatusControl_triggered()
{
    if (!moduleControlDialog_) {
        auto* d = moduleControlDialog_ = new DialogModuleControl(this);
        using D = DialogModuleControl;
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateModuleEventStatus, d, &D::updateModuleEventStatus);
        connect(this, &VornControl::updateModuleEventMask, d, &D::updateModuleEventMask);
        connect(this, &VornControl::updateModuleRestartTime, d, &D::updateModuleRestartTime);
        connect(d, &D::clearModuleEvents, this, &VornControl::clearModuleEvents);
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(d, &D::setModuleEventMask, this, &VornControl::setModuleEventMask);
        // The channel events are shared with the status and control dialog, which sends its clear
        // and mask requests to the same two members of the window.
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
    // Done on every opening because another module may be current by now. Without a current module
    // the dialog keeps the channel count it had.
    if (BaseModule* module = currentModule())
        moduleControlDialog_->setChannelNumber(module->GetModuleChannelNumber());
    showAndActivate(moduleControlDialog_);
}

// Needs no data from the module on opening; nominal values, control words and interlock limits
// reach it through the signals connected here.
void VornControl::on_actionBounds_triggered()
{
    if (!boundsDialog_) {
        auto* d = boundsDialog_ = new DialogChannelBounds(this);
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
        // The limits are sent as one request, although the dialog receives the minimum and maximum
        // of voltage and current through four separate signals.
        connect(d, &D::setChannelBounds, this, &VornControl::setChannelBounds);
        connect(d, &D::setChannelControl, this, &VornControl::setChannelControl);
    }
    showAndActivate(boundsDialog_);
}

// Unlike most dialogs here, this one also has a signal to ask for its data: getFlexGroupData goes
// to the window, and the groups come in through updateModuleFlexGroups.
void VornControl::on_actionTimeoutGroup_triggered()
{
    if (!flexGroupsDialog_) {
        auto* d = flexGroupsDialog_ = new DialogFlexGroups(this);
        using D = DialogFlexGroups;
        connect(d, &D::getFlexGroupData, this, &VornControl::getFlexGroupData);
        connect(this, &VornControl::updateModuleFlexGroups, d, &D::updateModuleFlexGroups);
        connect(d, &D::setFlexGroup, this, &VornControl::setFlexGroup);
    }
    // Class and channel count are passed again on each opening and before the dialog is shown, so
    // that it appears with the values of the module that is current now.
    if (BaseModule* module = currentModule())
        flexGroupsDialog_->setModuleInfo(module->deviceClass(), module->GetModuleChannelNumber());
    showAndActivate(flexGroupsDialog_);
}

// Here too the window reports back: storeFactorySettings carries the request, and factoryResetDone
// is a signal of the window to the dialog.
void VornControl::on_actionFactorySettings_triggered()
{
    if (!factoryDialog_) {
        auto* d = factoryDialog_ = new DialogFactory(this);
        using D = DialogFactory;
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(d, &D::storeFactorySettings, this, &VornControl::storeFactorySettings);
        connect(this, &VornControl::factoryResetDone, d, &D::factoryResetDone);
        connect(this, &VornControl::updateChannelVoltageNominal, d, &D::updateChannelVoltageNominal);
        connect(this, &VornControl::updateChannelCurrentNominal, d, &D::updateChannelCurrentNominal);
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateModuleEventMask, d, &D::updateModuleEventMask);
        // Both masks, for module events and for channel events, can be set from here and are also
        // shown from the window's updates, so they run in both directions.
        connect(d, &D::setModuleEventMask, this, &VornControl::setModuleEventMask);
        connect(d, &D::setModuleEventChannelMask, this, &VornControl::setModuleEventChannelMask);
        connect(this, &VornControl::updateModuleEventChannelMask, d, &D::updateModuleEventChannelMask);
    }
    // Refreshed at each opening, like in the module status dialog, since the dialog outlives a
    // change of the current module.
    if (BaseModule* module = currentModule())
        factoryDialog_->setChannelNumber(module->GetModuleChannelNumber());
    showAndActivate(factoryDialog_);
}

// The action behind this opener is enabled by on_actionPassword_triggered once the password
// matches.
void VornControl::on_actionSpecialMode_triggered()
{
    if (!specialDialog_) {
        auto* d = specialDialog_ = new DialogSpecial(this);
        using D = DialogSpecial;
        connect(this, &VornControl::updateModuleControl, d, &D::updateModuleControl);
        connect(this, &VornControl::updateModuleStatus, d, &D::updateModuleStatus);
        connect(this, &VornControl::updateModuleSpecialControlStatus, d,
                &D::updateModuleSpecialControlStatus);
        connect(d, &D::setModuleControl, this, &VornControl::setModuleControl);
        connect(d, &D::setSpecialControl, this, &VornControl::setSpecialControl);
        connect(d, &D::sendHexLine, this, &VornControl::sendHexLine);
    }
    // The class is narrowed to 16 bits for this dialog. It is not refreshed if the current module
    // changes while the dialog stays open, at least not from here.
    if (BaseModule* module = currentModule())
        specialDialog_->updateDeviceClass(static_cast<quint16>(module->deviceClass()));
    // Read from the settings on every opening, so a file name chosen in the dialog before is
    // replaced by the stored default, or by an empty name when none is stored.
    specialDialog_->setHexFilename(client_settings::defaultHexFileName());
    showAndActivate(specialDialog_);
}

// Nothing is passed on opening, as all the interlock values arrive through signals.
void VornControl::on_actionInterlockOut_triggered()
{
    if (!interlockDialog_) {
        auto* d = interlockDialog_ = new DialogInterlockOut(this);
        using D = DialogInterlockOut;
        connect(this, &VornControl::updateInterlockStatus, d, &D::updateInterlockStatus);
        connect(this, &VornControl::updateInterlockControl, d, &D::updateInterlockControl);
        connect(this, &VornControl::updateInterlockCount, d, &D::updateInterlockCount);
        connect(this, &VornControl::updateInterlockLastTrigger, d, &D::updateInterlockLastTrigger);
        connect(this, &VornControl::updateInterlockChannelActualActive, d,
                &D::updateInterlockChannelActualActive);
        connect(this, &VornControl::updateInterlockChannelEverTriggered, d,
                &D::updateInterlockChannelEverTriggered);
        // The only request of this dialog. The names differ on the two sides: setInterlockControl
        // of the dialog ends in setInterlockOutControl of the window.
        connect(d, &D::setInterlockControl, this, &VornControl::setInterlockOutControl);
    }
    showAndActivate(interlockDialog_);
}

// Collects measured values through the window's signals. They keep arriving while the dialog is
// hidden, because hiding it does not disconnect anything.
void VornControl::on_actionStatistic_triggered()
{
    if (!statisticDialog_) {
        auto* d = statisticDialog_ = new DialogStatistic(this);
        using D = DialogStatistic;
        connect(this, &VornControl::updateChannelVoltageMeasure, d, &D::updateChannelVoltageMeasure);
        connect(this, &VornControl::updateChannelCurrentMeasure, d, &D::updateChannelCurrentMeasure);
        connect(this, &VornControl::updateAllModulesComplete, d, &D::updateAllModulesComplete);
        // Connected directly, without the sweep test of the supplies dialog, so temperatures read
        // from other modules during a sweep arrive here as well.
        connect(this, &VornControl::updateModuleTemperature, d, &D::updateModuleTemperature);
    }
    // Only the channel count of the current module is passed on each opening; the dialog itself
    // and what it has gathered are kept.
    if (BaseModule* module = currentModule())
        statisticDialog_->setChannelCount(module->GetModuleChannelNumber());
    showAndActivate(statisticDialog_);
}

// Shows channels of all modules, so the status signal is connected without the sweep filter that
// the status and control dialog uses.
void VornControl::on_actionModuleOverview_triggered()
{
    if (!overviewDialog_) {
        auto* d = overviewDialog_ = new DialogOverview(this);
        using D = DialogOverview;
        connect(this, &VornControl::updateChannelVoltageMeasure, d, &D::updateChannelVoltageMeasure);
        connect(this, &VornControl::updateChannelCurrentMeasure, d, &D::updateChannelCurrentMeasure);
        connect(this, &VornControl::updateChannelVoltage, d, &D::updateChannelVoltage);
        connect(this, &VornControl::updateChannelStatus, d, &D::updateChannelStatus);
        // The modules are added only when the dialog is made. A dialog that already exists keeps
        // this list, so after the device objects were rebuilt it has to be deleted, as
        // deleteDialogs does, to show the new modules.
        for (const auto& module : modules_) {
            d->addModule(module->GetModuleSerialNumber(), module->GetModuleAddress(), module->firmwareName(),
                         module->GetModuleFirmwareRelease());
        }
    }
    showAndActivate(overviewDialog_);
}

// The dialog switches the automatic timer and changes its interval through the window, and the
// window's autoTimerControlLog feeds the dialog's log.
void VornControl::on_actionAutomatic_triggered()
{
    if (!automaticDialog_) {
        auto* d = automaticDialog_ = new DialogAutomatic(this);
        using D = DialogAutomatic;
        connect(d, &D::automaticTimerEnabled, this, &VornControl::autoTimerEnabled);
        connect(d, &D::automaticTimerIntervalChanged, this, &VornControl::autoTimerIntervalChanged);
        connect(this, &VornControl::autoTimerControlLog, d, &D::log);
    }
    showAndActivate(automaticDialog_);
}

// Only updates from the crates are connected, so the dialog does not depend on the current module.
void VornControl::on_actionCrates_triggered()
{
    if (!crateDialog_) {
        auto* d = crateDialog_ = new DialogCrate(this);
        using D = DialogCrate;
        connect(this, &VornControl::updateCrateSupply5V, d, &D::updateSupply5V);
        connect(this, &VornControl::updateCrateSupply24V, d, &D::updateSupply24V);
        connect(this, &VornControl::updateCrateBattery24V, d, &D::updateBattery24V);
        connect(this, &VornControl::updateCrateTemperatureBackPlane, d, &D::updateTemperatureBackPlane);
        connect(this, &VornControl::updateCrateTemperaturePowerSupply, d, &D::updateTemperaturePowerSupply);
        connect(this, &VornControl::updateCrateStatus, d, &D::updateStatus);
        connect(this, &VornControl::updateCratePowerOn, d, &D::updatePowerOn);
        // Leads to setCratePowerOn in ConnectionActions.cpp with the serial number and the wanted
        // state; the crate is looked up there by that number.
        connect(d, &D::setPowerOn, this, &VornControl::setCratePowerOn);
    }
    showAndActivate(crateDialog_);
}

// Makes the thread first and then the console, because the console is given the thread when it is
// made.
void VornControl::on_actionScript_triggered()
{
    // The thread is created with module(0), whichever module is current, and only on the first
    // opening. It is a separate object from the console: deleteDialogs removes the console but not
    // the thread, so a console made later is connected to the thread that is still there.
    if (!scriptThread_)
        scriptThread_ = new ScriptThread(module(0));
    if (!scriptConsole_) {
        scriptConsole_ = new DialogScriptConsole(this);
        scriptConsole_->setScriptThread(scriptThread_);
        // Messages go from the thread straight to the console, while a script to be run takes the
        // way through the window's runScript.
        connect(scriptThread_, &ScriptThread::scriptMessage, scriptConsole_,
                &DialogScriptConsole::scriptMessage);
        connect(scriptConsole_, &DialogScriptConsole::runScript, this, &VornControl::runScript);
    }
    showAndActivate(scriptConsole_);
}

// Passes the console's script on to the thread; without a thread the request is dropped.
void VornControl::runScript(QString script)
{
    if (scriptThread_)
        scriptThread_->startScript(script);
}
