#include "client/dialogs/module/DialogSuppliesTempLimits.h"

#include "ui_DialogSuppliesTempLimits.h"

DialogSuppliesTempLimits::DialogSuppliesTempLimits(QWidget* parent)
    : QDialog(parent), ui(new Ui::DialogSuppliesTempLimits)
{
    ui->setupUi(this);
}

DialogSuppliesTempLimits::~DialogSuppliesTempLimits()
{
    delete ui;
}

void DialogSuppliesTempLimits::updateModuleSupplyP5(int, float p5)
{
    ui->lcdP5->display(double(p5));
}

void DialogSuppliesTempLimits::updateModuleSupplyP12(int, float p12)
{
    ui->lcdP12->display(double(p12));
}

void DialogSuppliesTempLimits::updateModuleSupplyN12(int, float n12)
{
    ui->lcdN12->display(double(n12));
}

void DialogSuppliesTempLimits::updateModuleTemperature(int, float temperature)
{
    ui->lcdTemp->display(double(temperature));
}

void DialogSuppliesTempLimits::updateModuleVoltageHardwareLimit(int, float vlimit)
{
    ui->lcdVmax->display(double(vlimit));
}

void DialogSuppliesTempLimits::updateModuleCurrentHardwareLimit(int, float ilimit)
{
    ui->lcdImax->display(double(ilimit));
}

void DialogSuppliesTempLimits::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
