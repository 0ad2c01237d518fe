/*
 * Shows the readings of one crate at a time, the one picked in a list of serial numbers. The
 * update slots pass their serial number through isSelectedCrate, which filters the value and also
 * adds a row for a crate not met before. Row i of crateList stands for serialNumbers_[i], so the
 * two have to grow together and in the same order.
 */
#include "client/dialogs/service/DialogCrate.h"

#include "ui_DialogCrate.h"

namespace {
// Prints up to six significant digits, so 24.1f, which widens to about 24.10000038, reads 24.1.
QString valueText(float value)
{
    return QString("%1").arg(double(value));
}
}  // namespace

DialogCrate::DialogCrate(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DialogCrate>())
{
    ui_->setupUi(this);
}

DialogCrate::~DialogCrate() = default;

// Gives 0 while no row is selected.
int DialogCrate::selectedSerialNumber() const
{
    const int row = ui_->crateList->currentRow();
    return row >= 0 && row < serialNumbers_.size() ? serialNumbers_[row] : 0;
}

// Not a plain query: an unknown serial number gets a row, and the first row becomes the selection.
// That call returns false, so the update that introduces a crate shows no value.
bool DialogCrate::isSelectedCrate(int serialNumber)
{
    const int row = ui_->crateList->currentRow();
    if (row >= 0 && row < serialNumbers_.size() && serialNumbers_[row] == serialNumber)
        return true;
    if (serialNumbers_.contains(serialNumber))
        return false;
    serialNumbers_.append(serialNumber);
    ui_->crateList->addItem(QString("%1").arg(serialNumber));
    if (ui_->crateList->count() == 1)
        ui_->crateList->setCurrentRow(0);
    return false;
}

void DialogCrate::updateSupply5V(int serialNumber, float value)
{
    if (isSelectedCrate(serialNumber))
        ui_->txtSupply5->setText(valueText(value));
}

void DialogCrate::updateSupply24V(int serialNumber, float value)
{
    if (isSelectedCrate(serialNumber))
        ui_->txtSupply24->setText(valueText(value));
}

void DialogCrate::updateBattery24V(int serialNumber, float value)
{
    if (isSelectedCrate(serialNumber))
        ui_->txtBattery24->setText(valueText(value));
}

void DialogCrate::updateTemperatureBackPlane(int serialNumber, float value)
{
    if (isSelectedCrate(serialNumber))
        ui_->txtTempBackPlane->setText(valueText(value));
}

void DialogCrate::updateTemperaturePowerSupply(int serialNumber, float value)
{
    if (isSelectedCrate(serialNumber))
        ui_->txtTempPowerSupply->setText(valueText(value));
}

void DialogCrate::updateStatus(int serialNumber, int status)
{
    if (isSelectedCrate(serialNumber))
        ui_->txtStatus->setText(QString("%1").arg(status));
}

void DialogCrate::updatePowerOn(int serialNumber, bool on)
{
    if (isSelectedCrate(serialNumber))
        powerOn_ = on;
    updatePowerButton();
}

void DialogCrate::on_btnPowerOn_clicked()
{
    // The new state is assumed at once and holds until updatePowerOn brings a reading for the
    // selected crate.
    powerOn_ = !powerOn_;
    emit setPowerOn(selectedSerialNumber(), powerOn_);
    updatePowerButton();
}

// The text names what a click will do, so a crate that is on shows "Off".
void DialogCrate::updatePowerButton()
{
    ui_->btnPowerOn->setText(powerOn_ ? tr("Off") : tr("On"));
}
