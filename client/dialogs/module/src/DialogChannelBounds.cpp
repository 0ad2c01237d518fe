#include "client/dialogs/module/DialogChannelBounds.h"
#include "client/device/StatusBits.h"

#include <QDoubleSpinBox>

#include "BitBoxes.h"
#include "ui_DialogChannelBounds.h"

namespace {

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

DialogChannelBounds::DialogChannelBounds(QWidget* parent) : QDialog(parent), ui(new Ui::DialogChannelBounds)
{
    ui->setupUi(this);
    on_chkAVBND_stateChanged(ui->chkAVBND->checkState());
    on_chkACBND_stateChanged(ui->chkACBND->checkState());
}

DialogChannelBounds::~DialogChannelBounds()
{
    delete ui;
}

void DialogChannelBounds::updateBoundsLabels()
{
    ui->lblVoltageIlkMax->setText(ui->chkAVBND->isChecked()
                                      ? tr("VoltageInterlockMaxSet (%1)").arg(voltageUnit)
                                      : tr("VoltageBounds (%1)").arg(voltageUnit));
    ui->lblCurrentIlkMax->setText(ui->chkACBND->isChecked()
                                      ? tr("CurrentInterlockMaxSet (%1)").arg(currentUnit)
                                      : tr("CurrentBounds (%1)").arg(currentUnit));
}

void DialogChannelBounds::updateChannelVoltageNominal(int, int, float vnominal, QString unit)
{
    voltageUnit = unit;
    ui->spbVoltageIlkMax->setMaximum(double(vnominal) * 1.01);
    ui->spbVoltageIlkMin->setMaximum(vnominal);
    updateBoundsLabels();
}

void DialogChannelBounds::updateChannelCurrentNominal(int, int, float inominal, QString unit)
{
    currentUnit = unit;
    ui->spbCurrentIlkMax->setMaximum(double(inominal) * 1.01);
    ui->spbCurrentIlkMin->setMaximum(inominal);
    updateBoundsLabels();
}

void DialogChannelBounds::updateChannelControl(int, int channel, quint32 control)
{
    if (channel != keptChannel) {
        keptChannel = channel;
        setWindowTitle(tr("Channel %1 Voltage / Current Bounds").arg(channel));
        ui->lblChannel->setText(tr("Voltage and Current Bounds for Channel %1").arg(channel));
    }
    if (!bitboxes::keepIfChanged(keptControl, control))
        return;
    // A box that changes here runs its state-changed slot, which sends the
    // reported word back.
    const bool voltageBit = keptControl & channel_control::kVoltageBounds;
    if (voltageBit != keptVoltageBoundsBit) {
        keptVoltageBoundsBit = voltageBit;
        ui->chkAVBND->setChecked(voltageBit);
    }
    const bool currentBit = keptControl & channel_control::kCurrentBounds;
    if (currentBit != keptCurrentBoundsBit) {
        keptCurrentBoundsBit = currentBit;
        ui->chkACBND->setChecked(currentBit);
    }
}

void DialogChannelBounds::updateChannelVoltageInterlockMinSet(int, int, float value, QString)
{
    showIfChanged(keptVoltageIlkMin, value, ui->spbVoltageIlkMin);
}

void DialogChannelBounds::updateChannelVoltageInterlockMaxSet(int, int, float value, QString)
{
    showIfChanged(keptVoltageIlkMax, value, ui->spbVoltageIlkMax);
}

void DialogChannelBounds::updateChannelCurrentInterlockMinSet(int, int, float value, QString)
{
    showIfChanged(keptCurrentIlkMin, value, ui->spbCurrentIlkMin);
}

void DialogChannelBounds::updateChannelCurrentInterlockMaxSet(int, int, float value, QString)
{
    showIfChanged(keptCurrentIlkMax, value, ui->spbCurrentIlkMax);
}

void DialogChannelBounds::on_btnSetBounds_clicked()
{
    emit setChannelBounds(keptChannel, ui->chkAVBND->isChecked(), float(ui->spbVoltageIlkMax->value()),
                          float(ui->spbVoltageIlkMin->value()), ui->chkACBND->isChecked(),
                          float(ui->spbCurrentIlkMax->value()), float(ui->spbCurrentIlkMin->value()));
}

void DialogChannelBounds::on_chkACBND_stateChanged(int)
{
    const bool asymmetric = ui->chkACBND->isChecked();
    ui->lblCurrentIlkMin->setEnabled(asymmetric);
    ui->spbCurrentIlkMin->setEnabled(asymmetric);
    updateBoundsLabels();
    keptControl = withBit(keptControl, channel_control::kCurrentBounds, asymmetric);
    emit setChannelControl(quint16(keptChannel), keptControl);
}

void DialogChannelBounds::on_chkAVBND_stateChanged(int)
{
    const bool asymmetric = ui->chkAVBND->isChecked();
    ui->lblVoltageIlkMin->setEnabled(asymmetric);
    ui->spbVoltageIlkMin->setEnabled(asymmetric);
    updateBoundsLabels();
    keptControl = withBit(keptControl, channel_control::kVoltageBounds, asymmetric);
    emit setChannelControl(quint16(keptChannel), keptControl);
}

void DialogChannelBounds::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
