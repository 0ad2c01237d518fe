// The channel commands: set values of one, the selected or all channels of
// the current module, switching, emergency off, events, current trip, the
// measurement functions, the channel choice and the channel table's menu.
// A command holds its module through a guarded pointer and keeps the module
// list from being rebuilt while its prompt is open.
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include <cmath>

#include "CommandPrompts.h"
#include "client/device/StatusBits.h"
#include "client/dialogs/service/DialogSetCurrent.h"
#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"

#include "client/device/DeviceCalls.h"
#include "desktop/Prompts.h"
#include "ui_VornControl.h"

using namespace command_prompts;

namespace {

// Both value prompts offer three decimals, for voltages and for currents alike.
constexpr int kDecimals = 3;
// All 32 bits are set, so the commands for all channels can use the same mask operations as the
// selection commands, without asking the table for its rows.
constexpr quint32 kEveryChannel = 0xFFFFFFFFu;

// Member function pointers for one quantity, each called with a channel number. They let
// promptSetValue and promptAllChannelsValue keep a single body for voltage and current; only the
// label texts and the final write still branch on the quantity.
struct ValueOperations {
    float (BaseModule::*nominal)(int);
    float (BaseModule::*setValue)(int);
    QString (BaseModule::*unit)(int);
};

// The order of the initialisers has to follow the fields: nominal, set value, unit. The first two
// have the same type, so swapping them would compile and exchange the range with the preset.
ValueOperations operationsFor(bool voltage)
{
    if (voltage)
        return {&BaseModule::GetChannelVoltageNominal, &BaseModule::GetChannelVoltageSet,
                &BaseModule::voltageUnit};
    return {&BaseModule::GetChannelCurrentNominal, &BaseModule::GetChannelCurrentSet,
            &BaseModule::currentUnit};
}

}  // namespace

// With one cell selected its channel is the one the selection commands act
// on, so prompts and the menu name that channel, also when the current cell
// was moved away from it (Ctrl+arrow, Ctrl+click); otherwise the current row.
int VornControl::selectedChannel() const
{
    const QList<int> selected = ui_->table->selectedRows();
    return selected.size() == 1 ? selected.first() : ui_->table->currentRow();
}

// Asks for one value and writes it to every selected channel. The preset, the unit and the lower
// bound come from the channel that selectedChannel names; the upper bound comes from that channel
// too, or from the whole module when several are selected. Nothing is written if the prompt is
// cancelled or the module goes away meanwhile.
void VornControl::promptSetValue(bool voltage)
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    // The selection is copied before the prompt opens, so the writes go to the channels that were
    // selected when the command began.
    const QList<int> selected = ui_->table->selectedRows();
    const bool multiple = ui_->table->hasMultipleSelection();
    const int row = selectedChannel();
    if (!module || row < 0)
        return;
    const ValueOperations ops = operationsFor(voltage);

    // The count is taken before the range is read and handed to notSentWhileServerSilent
    // afterwards. If that returns true the command ends here, before a prompt is built on those
    // readings.
    const quint64 cutShortBefore = device_calls::callsCutShort();
    const SetValueRange channelRange = channelSetRange(*module, row, voltage);
    if (notSentWhileServerSilent(cutShortBefore))
        return;
    const double nominal = channelRange.upper;
    const double lower = channelRange.lower;
    double upper = nominal;
    const QString unit = (module->*ops.unit)(row);
    QString label;
    if (!multiple) {
        label =
            voltage
                ? tr("Input a voltage (%L1...%L2 %3) for channel %4:")
                      .arg(lower)
                      .arg(double(nominal))
                      .arg(unit)
                      .arg(row)
                : tr("Input a current (0...%L1 %2) for channel %3:").arg(double(nominal)).arg(unit).arg(row);
    } else {
        // The range covers all channels of the module, not only the selected ones. With nominal
        // values of 500 and 1000 the prompt accepts up to 1000 and noteWhenSmaller adds that some
        // channels only allow 500.
        const NominalRange range = moduleRange(*module, ops.nominal);
        upper = range.largest;
        label = (voltage ? tr("Input a voltage (0...%L1 %2) for the selected channels:")
                         : tr("Input a current (0...%L1 %2) for the selected channels:"))
                    .arg(double(range.largest))
                    .arg(unit) +
                noteWhenSmaller(range, unit);
    }

    bool ok = false;
    const double value = desktop::prompts().getDouble(this, title(), label, (module->*ops.setValue)(row),
                                                      lower, upper, kDecimals, &ok);
    // The guarded pointer turns null if the module was deleted while the prompt was open, so it
    // has to be tested again before the writes.
    if (!ok || !module)
        return;
    // A row with several selected cells is written once for each of them.
    for (int channel : selected) {
        if (voltage)
            module->SetChannelVoltageSet(channel, float(value));
        else
            module->SetChannelCurrentSet(channel, float(value));
    }
}

void VornControl::on_actionSetVoltage_triggered()
{
    promptSetValue(true);
}

void VornControl::on_actionSetCurrent_triggered()
{
    promptSetValue(false);
}

// Common path of the switching and emergency commands for the selection and for all channels. They
// open no prompt, so a plain pointer is enough; without a current module the command does nothing.
void VornControl::setSelectedChannelsCommand(void (BaseModule::*operation)(quint32), quint32 mask)
{
    if (BaseModule* module = currentModule())
        (module->*operation)(mask);
}

void VornControl::on_actionSetChannelOn_triggered()
{
    setSelectedChannelsCommand(&BaseModule::SetSelectedChannelsOn, channelMaskOf(ui_->table->selectedRows()));
}

void VornControl::on_actionSetChannelOff_triggered()
{
    setSelectedChannelsCommand(&BaseModule::SetSelectedChannelsOff,
                               channelMaskOf(ui_->table->selectedRows()));
}

void VornControl::on_actionSetChannelEmergencyOff_triggered()
{
    setSelectedChannelsCommand(&BaseModule::SetSelectedChannelsEmergencyOff,
                               channelMaskOf(ui_->table->selectedRows()));
}

void VornControl::on_actionClearChannelEmergencyOff_triggered()
{
    setSelectedChannelsCommand(&BaseModule::ClearSelectedChannelsEmergencyOff,
                               channelMaskOf(ui_->table->selectedRows()));
}

// Clears channel by channel instead of with a mask, so each selected row costs a call of its own.
void VornControl::on_actionClearEvents_triggered()
{
    BaseModule* module = currentModule();
    if (!module)
        return;
    for (int row : ui_->table->selectedRows())
        module->ClearChannelEventStatus(row);
}

void VornControl::on_actionSetAllChannelsOn_triggered()
{
    setSelectedChannelsCommand(&BaseModule::SetSelectedChannelsOn, kEveryChannel);
}

void VornControl::on_actionSetAllChannelsOff_triggered()
{
    setSelectedChannelsCommand(&BaseModule::SetSelectedChannelsOff, kEveryChannel);
}

void VornControl::on_actionSetEmergencyOff_triggered()
{
    setSelectedChannelsCommand(&BaseModule::SetSelectedChannelsEmergencyOff, kEveryChannel);
}

void VornControl::on_actionClearEmergencyOff_triggered()
{
    setSelectedChannelsCommand(&BaseModule::ClearSelectedChannelsEmergencyOff, kEveryChannel);
}

// Uses the module's own doClear, where the selection command calls ClearChannelEventStatus for
// single channels.
void VornControl::on_actionClearAllEvents_triggered()
{
    if (BaseModule* module = currentModule())
        module->doClear();
}

// Works like promptSetValue but does not look at the selection: the range always spans the module,
// and the value goes out in one module call instead of a loop over rows.
void VornControl::promptAllChannelsValue(bool voltage)
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const ValueOperations ops = operationsFor(voltage);
    // Without a current row the first channel gives the preset and the unit.
    const int row = qMax(ui_->table->currentRow(), 0);
    // As in promptSetValue, the count must be read before moduleRange starts asking the module, or
    // calls cut short during that reading would already be included in it.
    const quint64 cutShortBefore = device_calls::callsCutShort();
    const NominalRange range = moduleRange(*module, ops.nominal);
    if (notSentWhileServerSilent(cutShortBefore))
        return;
    // The lower bound mirrors the upper one only for voltages of a bipolar module: a largest
    // nominal value of 1000 gives -1000 to 1000 there and 0 to 1000 otherwise.
    const double lower = voltage && hasBipolarVoltage(*module) ? -range.largest : 0.0;
    const QString unit = (module->*ops.unit)(row);
    // The voltage text has one placeholder more, so its lower bound is filled in inside the
    // branch. Each later arg takes the lowest placeholder left, so the largest value and the unit
    // then fit both texts: %L2 and %3 for voltage, %L1 and %2 for current.
    const QString label = (voltage ? tr("Input a Set voltage (%L1...%L2 %3) for all channels:").arg(lower)
                                   : tr("Input a Set current (0...%L1 %2) for all channels:"))
                              .arg(double(range.largest))
                              .arg(unit) +
                          noteWhenSmaller(range, unit);

    bool ok = false;
    const double value = desktop::prompts().getDouble(this, title(), label, (module->*ops.setValue)(row),
                                                      lower, range.largest, kDecimals, &ok);
    if (!ok || !module)
        return;
    if (voltage)
        module->SetAllChannelsVoltageSet(float(value));
    else
        module->SetAllChannelsCurrentSet(float(value));
}

void VornControl::on_actionSetAllVoltages_triggered()
{
    promptAllChannelsValue(true);
}

void VornControl::on_actionSetAllCurrents_triggered()
{
    promptAllChannelsValue(false);
}

// Sets the current and the delayed trip together, for the current row or for all channels. The
// dialog is filled from one channel first, and its values are read back only after it was
// accepted.
void VornControl::promptCurrentTrip(bool allChannels)
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    const int currentRow = ui_->table->currentRow();
    // Only the form for one channel needs a current row. The form for all channels falls back to
    // channel 0, which then supplies the presets and the unit.
    if (!module || (!allChannels && currentRow < 0))
        return;
    const int row = qMax(currentRow, 0);

    DialogSetCurrent dialog;
    if (allChannels) {
        const NominalRange range = moduleRange(*module, &BaseModule::GetChannelCurrentNominal);
        // -1 is passed in place of a channel number when the dialog stands for all channels. Its
        // maximum is then the largest nominal current of the module and its limit the smallest.
        dialog.setChannel(-1);
        dialog.setMaximum(range.largest);
        dialog.setLimit(range.smallest);
    } else {
        dialog.setChannel(row);
        // The magnitude is taken here because the getter's value is used directly; moduleRange in
        // the other branch already works with magnitudes.
        dialog.setMaximum(std::fabs(module->GetChannelCurrentNominal(row)));
    }
    dialog.setValue(module->GetChannelCurrentSet(row));
    dialog.setUnit(module->currentUnit(row));
    dialog.setDelayedTrip(module->GetChannelDelayedTripEnabled(row));
    // This has to follow setDelayedTrip, since it reads that choice back from the dialog. The
    // module's ramp-down setting is used only while the delayed trip is enabled; otherwise the
    // preset is true.
    dialog.setRampDown(dialog.delayedTrip() ? module->GetChannelDelayedTripRampDown(row) : true);
    dialog.setDelay(module->GetChannelDelayedTripTime(row));
    if (dialog.exec() != QDialog::Accepted || !module)
        return;

    const float current = float(dialog.value());
    if (!allChannels) {
        module->SetChannelCurrentSet(row, current);
        module->SetChannelDelayedTrip(row, dialog.delayedTrip(), dialog.rampDown(), dialog.delay());
        return;
    }
    // The current goes to all channels in one call, while the delayed trip is written channel by
    // channel.
    module->SetAllChannelsCurrentSet(current);
    const int channels = module->GetModuleChannelNumber();
    // The guarded pointer is tested in each round, so the loop stops if the module is deleted
    // between two writes.
    for (int channel = 0; channel < channels && module; ++channel)
        module->SetChannelDelayedTrip(channel, dialog.delayedTrip(), dialog.rampDown(), dialog.delay());
}

void VornControl::on_actionSetCurrentTrip_triggered()
{
    promptCurrentTrip(false);
}

void VornControl::on_actionSetAllChannelsCurrentTrip_triggered()
{
    promptCurrentTrip(true);
}

// Changes one bit of the control word of the current row's channel by reading the word, altering
// it and writing it back. With word 0x0008 and bit 0x0001, on gives 0x0009, and off applied to
// that gives 0x0008 again.
void VornControl::setChannelControlBit(quint32 bit, bool on)
{
    BaseModule* module = currentModule();
    const int row = ui_->table->currentRow();
    if (!module || row < 0)
        return;
    // The word is read afresh for each command, so the channel's other control bits are written
    // back as they were read.
    quint32 word = module->GetChannelControl(row);
    word = on ? (word | bit) : (word & ~bit);
    // Only the low 16 bits are written back; anything above them in the word read is dropped.
    module->SetChannelControl(row, word & 0xFFFFu);
}

void VornControl::on_actionSetChannelVoltageMeasurementOn_triggered()
{
    setChannelControlBit(channel_control::kVoltageMeasurement, true);
}

void VornControl::on_actionSetChannelVoltageMeasurementOff_triggered()
{
    setChannelControlBit(channel_control::kVoltageMeasurement, false);
}

void VornControl::on_actionSetChannelRippleMeasurementOn_triggered()
{
    setChannelControlBit(channel_control::kRippleMeasurement, true);
}

void VornControl::on_actionSetChannelRippleMeasurementOff_triggered()
{
    setChannelControlBit(channel_control::kRippleMeasurement, false);
}

void VornControl::on_actionSelectChannel_triggered()
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const int channels = module->GetModuleChannelNumber();
    if (channels <= 0)
        return;
    bool ok = false;
    // The prompt is limited to the module's channels: with 16 channels it accepts 0 to 15.
    const int channel =
        desktop::prompts().getInt(this, title(), tr("Select Channel (0...%1):").arg(channels - 1),
                                  ui_->table->currentRow(), 0, channels - 1, 1, &ok);
    // The row count is tested as well, because the prompt's limit came from the module and the
    // cell to be chosen has to exist in the table.
    if (!ok || channel < 0 || channel >= ui_->table->rowCount())
        return;
    ui_->table->setCurrentCell(channel, 0);
}

// exec returns only when the menu is closed, and the chosen action's slot runs before that. A
// command started from the menu may therefore create its own ModuleBusy while this one is still
// held, so the guards have to nest.
void VornControl::runMenu(QMenu& menu)
{
    const ModuleBusy busy(*this);
    menu.exec(QCursor::pos());
}

// The position passed in is not used, because runMenu opens the menu at the mouse cursor.
void VornControl::on_table_customContextMenuRequested(const QPoint& /*pos*/)
{
    BaseModule* module = currentModule();
    if (!module)
        return;
    const bool multiple = ui_->table->hasMultipleSelection();
    QMenu menu;
    addMenuTitle(menu,
                 multiple ? tr("Selected Channels Menu") : tr("Channel %1 Menu").arg(selectedChannel()));
    // Modules of class 90 get only the measurement functions. The number has to stay equal to
    // kMeasurementModuleClass in ChannelStatusCell.cpp, which chooses the status texts by the same
    // class.
    if (module->deviceClass() == 90) {
        menu.addAction(tr("Set Voltage Measurement On"), this,
                       &VornControl::on_actionSetChannelVoltageMeasurementOn_triggered);
        menu.addAction(tr("Set Voltage Measurement Off"), this,
                       &VornControl::on_actionSetChannelVoltageMeasurementOff_triggered);
        menu.addAction(tr("Set Ripple Measurement On"), this,
                       &VornControl::on_actionSetChannelRippleMeasurementOn_triggered);
        menu.addAction(tr("Set Ripple Measurement Off"), this,
                       &VornControl::on_actionSetChannelRippleMeasurementOff_triggered);
    } else {
        menu.addAction(tr("Set Voltage..."), this, &VornControl::on_actionSetVoltage_triggered);
        menu.addAction(tr("Set Current..."), this, &VornControl::on_actionSetCurrent_triggered);
        menu.addSeparator();
        menu.addAction(tr("Set On"), this, &VornControl::on_actionSetChannelOn_triggered);
        menu.addAction(tr("Set Off"), this, &VornControl::on_actionSetChannelOff_triggered);
        menu.addSeparator();
        menu.addAction(tr("Set Emergency Off"), this,
                       &VornControl::on_actionSetChannelEmergencyOff_triggered);
        menu.addAction(tr("Clear Emergency Off"), this,
                       &VornControl::on_actionClearChannelEmergencyOff_triggered);
        menu.addSeparator();
        menu.addAction(tr("Clear Events"), this, &VornControl::on_actionClearEvents_triggered);
        QAction* statusControl =
            menu.addAction(tr("Status / Control..."), this, &VornControl::on_actionStatusControl_triggered);
        // The status and control dialog is offered for a single channel only, so the entry is
        // greyed out while several are selected.
        statusControl->setEnabled(!multiple);
    }
    runMenu(menu);
}
