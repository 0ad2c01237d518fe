// The module commands on the current module, the same commands for every
// module of the list, and the module and system menus that offer them.
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include "CommandPrompts.h"
#include "client/dialogs/service/DialogSettings.h"
#include "client/device/BaseModule.h"
#include "client/device/DeviceUnits.h"
#include "client/main/VornControl.h"

#include "client/device/DeviceCalls.h"
#include "desktop/Prompts.h"
#include "ui_VornControl.h"

using namespace command_prompts;

namespace {

// Channel mask with all 32 bits set, passed alike to each module whatever its number of channels.
constexpr quint32 kEveryChannel = 0xFFFFFFFFu;

}  // namespace

// Runs the command on the modules in list order, and not at all when the list is empty. It walks
// modules_ itself, so a command must not add or remove modules, which would invalidate the loop.
void VornControl::everyModule(const std::function<void(BaseModule&)>& command)
{
    for (const auto& module : modules_)
        command(*module);
}

void VornControl::on_actionSetKillEnable_triggered()
{
    // With no module chosen there is nothing to command, and the action does nothing.
    if (BaseModule* module = currentModule())
        module->SetModuleKillEnable(true);
}

void VornControl::on_actionSetKillDisable_triggered()
{
    if (BaseModule* module = currentModule())
        module->SetModuleKillEnable(false);
}

// Asks for one ramp speed and writes it to the current module or to the whole list. In both cases
// the current module supplies the preset, so without one nothing is asked, even for all modules.
void VornControl::promptRampSpeed(bool voltage, bool allModules)
{
    // Holds back initModuleAccess while the prompt is open: a rebuild asked for meanwhile is only
    // marked as pending, and is queued when the last ModuleBusy goes. Without it the modules could
    // be deleted and replaced before the answer is written.
    const ModuleBusy busy(*this);
    // A QPointer turns null if the module is deleted, so it can be tested again after the prompt.
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const value_ranges::Range range = value_ranges::rampSpeed(voltage);
    const double preset = voltage ? module->GetModuleVoltageRampSpeed() : module->GetModuleCurrentRampSpeed();
    const QString label =
        voltage ? tr("Input Voltage Ramp speed (%/s):") : tr("Input Current Ramp speed (%/s):");
    bool ok = false;
    const double value = desktop::prompts().getDouble(this, title(), label, preset, range.lower, range.upper,
                                                      voltage ? 3 : 1, &ok);
    if (!ok)
        return;
    // Captures by reference, which is sound because the lambda is used only before this function
    // returns.
    auto write = [&](BaseModule& target) {
        if (voltage)
            target.SetModuleVoltageRampSpeed(float(value));
        else
            target.SetModuleCurrentRampSpeed(float(value));
    };
    // The walk over the list does not use the pointer taken before the prompt; only the single
    // write depends on it and tests it again.
    if (allModules)
        everyModule(write);
    else if (module)
        write(*module);
}

void VornControl::on_actionVoltageRamp_triggered()
{
    promptRampSpeed(true, false);
}

void VornControl::on_actionCurrentRamp_triggered()
{
    promptRampSpeed(false, false);
}

void VornControl::on_actionSetAllModulesVoltageRamp_triggered()
{
    promptRampSpeed(true, true);
}

void VornControl::on_actionSetAllModulesCurrentRamp_triggered()
{
    promptRampSpeed(false, true);
}

// The ADC rate or the digital filter: a fixed list, preselected by the
// module's value, a value outside the list preselecting the fallback entry.
void VornControl::promptChoice(bool adcRate)
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const QStringList choices =
        adcRate ? QStringList{"50", "60", "100", "500"} : QStringList{"1", "16", "64", "256", "1024"};
    const QString fallback = adcRate ? QStringLiteral("500") : QStringLiteral("64");
    const quint32 present =
        adcRate ? module->GetModuleAdcSamplesPerSecond() : module->GetModuleDigitalFilter();
    // The value is matched as text. A digital filter of 32 is not listed, so indexOf gives -1 and
    // the fallback "64" preselects index 2; a value of 256 is found at index 3.
    int preselected = choices.indexOf(QString::number(present));
    if (preselected < 0)
        preselected = choices.indexOf(fallback);

    bool ok = false;
    const QString chosen = desktop::prompts().getItem(this, title(),
                                                      adcRate ? tr("Choose ADC samples per second:")
                                                              : tr("Choose Digital Filter averaging steps:"),
                                                      choices, preselected, false, &ok);
    if (!ok || chosen.isEmpty() || !module)
        return;
    // toUInt returns 0 for text that is no number, so the flag is what keeps a failed conversion
    // from being written as a setting.
    bool number = false;
    const quint32 value = chosen.toUInt(&number, 10);
    if (!number)
        return;
    if (adcRate)
        module->SetModuleAdcSamplesPerSecond(value);
    else
        module->SetModuleDigitalFilter(value);
}

void VornControl::on_actionAdcSamplesPerSecond_triggered()
{
    promptChoice(true);
}

void VornControl::on_actionDigitalFilter_triggered()
{
    promptChoice(false);
}

void VornControl::on_actionSelectModule_triggered()
{
    const ModuleBusy busy(*this);
    // An empty list would give the prompt an upper limit of -1, below its lower limit of 0.
    if (moduleCount() == 0)
        return;
    bool ok = false;
    const int chosen =
        desktop::prompts().getInt(this, title(), tr("Select Module (0...%1):").arg(moduleCount() - 1),
                                  currentModule_, 0, moduleCount() - 1, 1, &ok);
    // The answer is checked against the module count as it is now, not as it was when the prompt
    // opened.
    if (!ok || chosen < 0 || chosen >= moduleCount())
        return;
    ui_->lstModules->setCurrentRow(chosen);
    // After live insertion the list's row may already be the chosen one while
    // another module is commanded: no row change then, so choose it here.
    if (currentModule_ != chosen)
        on_lstModules_currentRowChanged(chosen);
}

// Edits a copy of the current module's display settings in a modal dialog. The module is changed
// only after the dialog is accepted, so cancelling leaves units and precisions as they were.
void VornControl::on_actionSettings_triggered()
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    DialogSettings dialog;
    dialog.setUseOpcSettings(module->useControllerUnits());
    // The dialog holds one voltage unit and one current unit for the whole module; channel 0
    // supplies both.
    dialog.setVoltageUnit(module->voltageUnit(0));
    dialog.setVoltagePrecision(module->voltagePrecision());
    dialog.setCurrentUnit(module->currentUnit(0));
    dialog.setCurrentPrecision(module->currentPrecision());
    // exec runs its own event loop, so the module is tested again before the settings are written
    // to it.
    if (dialog.exec() != QDialog::Accepted || !module)
        return;
    module->setUseControllerUnits(dialog.useOpcSettings());
    module->setVoltageUnit(dialog.voltageUnit());
    module->setVoltagePrecision(dialog.voltagePrecision());
    module->setCurrentUnit(dialog.currentUnit());
    module->setCurrentPrecision(dialog.currentPrecision());
    // Nothing stays shown in the units before: the next tick draws the
    // headings and the header again.
    if (module == currentModule()) {
        forgetShownModule();
        pass_->headerDueAgain(currentModule_);
    }
}

void VornControl::on_actionSetAllModulesOn_triggered()
{
    // Goes out at once, without a prompt, to each module in the list, not just the current one.
    everyModule([](BaseModule& m) { m.SetSelectedChannelsOn(kEveryChannel); });
}

void VornControl::on_actionSetAllModulesOff_triggered()
{
    everyModule([](BaseModule& m) { m.SetSelectedChannelsOff(kEveryChannel); });
}

void VornControl::on_actionClearAllModulesEvents_triggered()
{
    everyModule([](BaseModule& m) { m.doClear(); });
}

void VornControl::on_actionSetAllModulesEmergencyOff_triggered()
{
    everyModule([](BaseModule& m) { m.SetSelectedChannelsEmergencyOff(kEveryChannel); });
}

void VornControl::on_actionClearAllModulesEmergencyOff_triggered()
{
    everyModule([](BaseModule& m) { m.ClearSelectedChannelsEmergencyOff(kEveryChannel); });
}

// Modules may show their values in different units (kV and V, mA and µA):
// the prompt speaks the current module's unit, and every nominal value and the
// value written are converted between it and each module's own unit.
void VornControl::promptAllModulesValue(bool voltage)
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    // The null test comes first. The second condition ends the command before any nominal value is
    // read or any prompt appears.
    if (!module || notSentWhileServerSilent(device_calls::callsCutShort()))
        return;
    // Picks the getter once, so the loop below serves voltage and current alike.
    auto nominal = voltage ? &BaseModule::GetChannelVoltageNominal : &BaseModule::GetChannelCurrentNominal;
    auto unitOf = [voltage](BaseModule& m, int channel) {
        return voltage ? m.voltageUnit(channel) : m.currentUnit(channel);
    };
    auto exponentOf = [voltage](const QString& unit) {
        return voltage ? deviceunits::voltageUnitExponent(unit) : deviceunits::currentUnitExponent(unit);
    };
    // currentRow is -1 when the table has no current cell; channel 0 then supplies the prompt's
    // unit and preset.
    const int row = qMax(ui_->table->currentRow(), 0);
    const QString unit = unitOf(*module, row);
    // Without a known unit of its own the prompt converts nothing.
    const std::optional<int> promptExponent = exponentOf(unit);

    // Collects the nominal values of every channel in every module, expressed in the prompt's
    // unit, to find the limit the prompt may offer.
    NominalRange range;
    for (const auto& listed : modules_) {
        const int channels = listed->GetModuleChannelNumber();
        for (int channel = 0; channel < channels; ++channel) {
            float value = ((*listed).*nominal)(channel);
            if (promptExponent) {
                const std::optional<int> own = exponentOf(unitOf(*listed, channel));
                if (!own)
                    continue;  // such a module is not written either
                // Values have to share a unit before they are compared: with a prompt in V, a
                // nominal value of 2 kV counts as 2000 and one of 500 V as 500, so the larger is
                // 2000. Unconverted, 500 would win over 2.
                value = deviceunits::convertUnit(value, *own, *promptExponent);
            }
            range.add(value);
        }
    }
    // The limit shown is the largest nominal value of the list, so it can lie above that of a
    // smaller channel. noteWhenSmaller receives the whole range and adds its text to the label.
    const QString label = (voltage ? tr("Input a Set voltage (0...%L1 %2) for all channels in all modules:")
                                   : tr("Input a Set current (0...%L1 %2) for all channels in all modules:"))
                              .arg(double(range.largest))
                              .arg(unit) +
                          noteWhenSmaller(range, unit);
    // Needs no conversion: the preset is read from the same module and row that supplied the
    // prompt's unit.
    const double preset = voltage ? module->GetChannelVoltageSet(row) : module->GetChannelCurrentSet(row);

    bool ok = false;
    const double value =
        desktop::prompts().getDouble(this, title(), label, preset, 0.0, range.largest, 3, &ok);
    if (!ok)
        return;
    // Converts afresh for each target from the value entered. With a prompt in V, an entry of 1500
    // is written as 1.5 to a module in kV and as 1500 to one in V. When the prompt's unit is
    // unknown, the number goes out unchanged.
    everyModule([&](BaseModule& target) {
        float written = float(value);
        if (promptExponent) {
            // A module writes its all-channel value in its first channel's unit.
            const std::optional<int> own = exponentOf(unitOf(target, 0));
            // Leaves only the lambda, so this module is skipped and the remaining ones are still
            // written.
            if (!own)
                return;  // a guess could be a thousand times off
            written = deviceunits::convertUnit(written, *promptExponent, *own);
        }
        if (voltage)
            target.SetAllChannelsVoltageSet(written);
        else
            target.SetAllChannelsCurrentSet(written);
    });
}

void VornControl::on_actionSetAllModulesVoltage_triggered()
{
    promptAllModulesValue(true);
}

void VornControl::on_actionSetAllModulesCurrent_triggered()
{
    promptAllModulesValue(false);
}

// Builds the menu anew on each request, whatever the position clicked. Its ramp entries lead to
// the handlers that write to the current module alone.
void VornControl::contextMenuEvent(QContextMenuEvent* /*event*/)
{
    QMenu menu;
    addMenuTitle(menu, tr("Module Menu"));
    menu.addAction(tr("Set All Voltages..."), this, &VornControl::on_actionSetAllVoltages_triggered);
    menu.addAction(tr("Set All Currents..."), this, &VornControl::on_actionSetAllCurrents_triggered);
    menu.addSeparator();
    menu.addAction(tr("Set All On"), this, &VornControl::on_actionSetAllChannelsOn_triggered);
    menu.addAction(tr("Set All Off"), this, &VornControl::on_actionSetAllChannelsOff_triggered);
    menu.addSeparator();
    menu.addAction(tr("Set All Emergency Off"), this, &VornControl::on_actionSetEmergencyOff_triggered);
    menu.addAction(tr("Clear All Emergency Off"), this, &VornControl::on_actionClearEmergencyOff_triggered);
    menu.addSeparator();
    menu.addAction(tr("Clear All Events"), this, &VornControl::on_actionClearAllEvents_triggered);
    menu.addSeparator();
    menu.addAction(tr("Status / Control..."), this, &VornControl::on_actionModuleStatusControl_triggered);
    menu.addSeparator();
    menu.addAction(tr("Set Voltage Ramp..."), this, &VornControl::on_actionVoltageRamp_triggered);
    menu.addAction(tr("Set Current Ramp..."), this, &VornControl::on_actionCurrentRamp_triggered);
    // The menu is a local object, so runMenu has to be finished with it before this function
    // returns.
    runMenu(menu);
}

// Offers many of the same entry texts as the module menu, but each one here is bound to an
// AllModules handler and reaches the whole list. When adding an entry, check which of the two
// handlers it is given, as the text does not tell them apart.
void VornControl::on_lstModules_customContextMenuRequested(const QPoint& /*pos*/)
{
    QMenu menu;
    addMenuTitle(menu, tr("System Menu"));
    // The entries ending in dots ask for a value first and can be cancelled there; the others act
    // as soon as they are chosen.
    menu.addAction(tr("Set All Voltages..."), this, &VornControl::on_actionSetAllModulesVoltage_triggered);
    menu.addAction(tr("Set All Currents..."), this, &VornControl::on_actionSetAllModulesCurrent_triggered);
    menu.addSeparator();
    menu.addAction(tr("Set All On"), this, &VornControl::on_actionSetAllModulesOn_triggered);
    menu.addAction(tr("Set All Off"), this, &VornControl::on_actionSetAllModulesOff_triggered);
    menu.addSeparator();
    menu.addAction(tr("Set All Emergency Off"), this,
                   &VornControl::on_actionSetAllModulesEmergencyOff_triggered);
    menu.addAction(tr("Clear All Emergency Off"), this,
                   &VornControl::on_actionClearAllModulesEmergencyOff_triggered);
    menu.addSeparator();
    menu.addAction(tr("Set Voltage Ramp..."), this,
                   &VornControl::on_actionSetAllModulesVoltageRamp_triggered);
    menu.addAction(tr("Set Current Ramp..."), this,
                   &VornControl::on_actionSetAllModulesCurrentRamp_triggered);
    menu.addSeparator();
    menu.addAction(tr("Clear All Events"), this, &VornControl::on_actionClearAllModulesEvents_triggered);
    runMenu(menu);
}
