/*
 * Edits the voltage and current bounds of one channel and sends them when the set button is
 * clicked. The update slots compare each report with a kept copy and touch a widget only on a
 * change, so repeated reports leave an edit in progress alone. The two check boxes act at once
 * instead: each enables its minimum field, relabels the maximum field, writes its bit into the
 * kept control word and emits that word.
 */
#include "client/dialogs/module/DialogChannelBounds.h"
#include "client/device/StatusBits.h"

#include <QDoubleSpinBox>

#include "BitBoxes.h"
#include "ui_DialogChannelBounds.h"

namespace {

// The bit operators work on int after promotion, hence the casts back to 16 bits. Bits outside
// `bit` pass through unchanged.
quint16 withBit(quint16 word, quint16 bit, bool set)
{
    return set ? quint16(word | bit) : quint16(word & ~bit);
}

// Shows a reported value when it differs from the kept one (NaN always does);
// the spin box keeps it inside its range, the kept value stays as reported.
void showIfChanged(float& kept, float value, QDoubleSpinBox* box)
{
    if (value == kept)
        return;
    kept = value;
    box->setValue(value);
}

}  // namespace

DialogChannelBounds::DialogChannelBounds(QWidget* parent) : QDialog(parent), ui_(new Ui::DialogChannelBounds)
{
    ui_->setupUi(this);
    // Run by hand so that the minimum fields and the labels match the boxes as the form sets them
    // up, without waiting for a first change. Both slots also emit, but nothing outside can be
    // connected while the constructor runs.
    on_chkAVBND_stateChanged(ui_->chkAVBND->checkState());
    on_chkACBND_stateChanged(ui_->chkACBND->checkState());
}

DialogChannelBounds::~DialogChannelBounds()
{
    delete ui_;
}

void DialogChannelBounds::updateBoundsLabels()
{
    // With the box unchecked the minimum field is disabled and the maximum field stands alone, so
    // its label names the bounds as a whole. Both check box slots and both nominal slots call this
    // method, because the text depends on the box and on the unit.
    ui_->lblVoltageIlkMax->setText(ui_->chkAVBND->isChecked()
                                       ? tr("VoltageInterlockMaxSet (%1)").arg(voltageUnit_)
                                       : tr("VoltageBounds (%1)").arg(voltageUnit_));
    ui_->lblCurrentIlkMax->setText(ui_->chkACBND->isChecked()
                                       ? tr("CurrentInterlockMaxSet (%1)").arg(currentUnit_)
                                       : tr("CurrentBounds (%1)").arg(currentUnit_));
    // The minimum fields are in the same unit as the maximum ones.
    ui_->lblVoltageIlkMin->setText(tr("VoltageInterlockMinSet (%1)").arg(voltageUnit_));
    ui_->lblCurrentIlkMin->setText(tr("CurrentInterlockMinSet (%1)").arg(currentUnit_));
}

void DialogChannelBounds::updateChannelVoltageNominal(int, int, float vnominal, QString unit)
{
    voltageUnit_ = unit;
    // The maximum field may go one percent above the nominal value, the minimum field only up to
    // it: a nominal of 500 allows 505 and 500. The spin box pulls a value that lies above its new
    // maximum down to that maximum.
    ui_->spbVoltageIlkMax->setMaximum(double(vnominal) * 1.01);
    ui_->spbVoltageIlkMin->setMaximum(vnominal);
    updateBoundsLabels();
}

void DialogChannelBounds::updateChannelCurrentNominal(int, int, float inominal, QString unit)
{
    currentUnit_ = unit;
    // Same limits as for the voltage: one percent of headroom for the maximum field, none for the
    // minimum field.
    ui_->spbCurrentIlkMax->setMaximum(double(inominal) * 1.01);
    ui_->spbCurrentIlkMin->setMaximum(inominal);
    updateBoundsLabels();
}

void DialogChannelBounds::updateChannelControl(int, int channel, quint32 control)
{
    // The channel taken here is the one that the outgoing signals carry, so a report has to arrive
    // before anything sent from the dialog names the right channel.
    if (channel != keptChannel_) {
        keptChannel_ = channel;
        setWindowTitle(tr("Channel %1 Voltage / Current Bounds").arg(channel));
        ui_->lblChannel->setText(tr("Voltage and Current Bounds for Channel %1").arg(channel));
    }
    if (!bitboxes::keepIfChanged(keptControl_, control))
        return;
    // A box that changes here runs its state-changed slot, which sends the
    // reported word back.
    const bool voltageBit = keptControl_ & channel_control::kVoltageBounds;
    // Compared with the last reported bit and not with the box, so a report in which only other
    // bits changed does not undo a click of the user.
    if (voltageBit != keptVoltageBoundsBit_) {
        keptVoltageBoundsBit_ = voltageBit;
        ui_->chkAVBND->setChecked(voltageBit);
    }
    // Still the reported bit, even if the voltage box has just changed: its slot rewrites only the
    // voltage bounds bit of keptControl_.
    const bool currentBit = keptControl_ & channel_control::kCurrentBounds;
    if (currentBit != keptCurrentBoundsBit_) {
        keptCurrentBoundsBit_ = currentBit;
        ui_->chkACBND->setChecked(currentBit);
    }
}

void DialogChannelBounds::updateChannelVoltageInterlockMinSet(int, int, float value, QString)
{
    showIfChanged(keptVoltageIlkMin_, value, ui_->spbVoltageIlkMin);
}

void DialogChannelBounds::updateChannelVoltageInterlockMaxSet(int, int, float value, QString)
{
    showIfChanged(keptVoltageIlkMax_, value, ui_->spbVoltageIlkMax);
}

void DialogChannelBounds::updateChannelCurrentInterlockMinSet(int, int, float value, QString)
{
    showIfChanged(keptCurrentIlkMin_, value, ui_->spbCurrentIlkMin);
}

void DialogChannelBounds::updateChannelCurrentInterlockMaxSet(int, int, float value, QString)
{
    showIfChanged(keptCurrentIlkMax_, value, ui_->spbCurrentIlkMax);
}

void DialogChannelBounds::on_btnSetBounds_clicked()
{
    // The minimum values go out even while their fields are disabled; the two flags tell the
    // receiver which of the pairs are asymmetric.
    emit setChannelBounds(keptChannel_, ui_->chkAVBND->isChecked(), float(ui_->spbVoltageIlkMax->value()),
                          float(ui_->spbVoltageIlkMin->value()), ui_->chkACBND->isChecked(),
                          float(ui_->spbCurrentIlkMax->value()), float(ui_->spbCurrentIlkMin->value()));
}

void DialogChannelBounds::on_chkACBND_stateChanged(int)
{
    // Read from the box and not from the argument, so the direct call in the constructor and the
    // signal take the same path.
    const bool asymmetric = ui_->chkACBND->isChecked();
    ui_->lblCurrentIlkMin->setEnabled(asymmetric);
    ui_->spbCurrentIlkMin->setEnabled(asymmetric);
    updateBoundsLabels();
    // Built on the kept word, so the other control bits go out as last reported or sent.
    keptControl_ = withBit(keptControl_, channel_control::kCurrentBounds, asymmetric);
    emit setChannelControl(quint16(keptChannel_), keptControl_);
}

void DialogChannelBounds::on_chkAVBND_stateChanged(int)
{
    const bool asymmetric = ui_->chkAVBND->isChecked();
    ui_->lblVoltageIlkMin->setEnabled(asymmetric);
    ui_->spbVoltageIlkMin->setEnabled(asymmetric);
    updateBoundsLabels();
    // Keeping the new word before it is emitted means that a report echoing it counts as unchanged
    // and ends early in updateChannelControl.
    keptControl_ = withBit(keptControl_, channel_control::kVoltageBounds, asymmetric);
    emit setChannelControl(quint16(keptChannel_), keptControl_);
}

void DialogChannelBounds::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}
