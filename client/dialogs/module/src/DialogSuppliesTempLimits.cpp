/*
 * Shows a module's supply voltages, temperature and hardware limits on LCD displays. Each update
 * method writes the reported float straight to its own display and ignores its int argument, so no
 * value is stored here and reports are not told apart by sender.
 */
#include "client/dialogs/module/DialogSuppliesTempLimits.h"

#include "ui_DialogSuppliesTempLimits.h"

DialogSuppliesTempLimits::DialogSuppliesTempLimits(QWidget* parent)
    : QDialog(parent), ui_(new Ui::DialogSuppliesTempLimits)
{
    ui_->setupUi(this);
}

DialogSuppliesTempLimits::~DialogSuppliesTempLimits()
{
    delete ui_;
}

void DialogSuppliesTempLimits::updateModuleSupplyP5(int, float p5)
{
    ui_->lcdP5->display(double(p5));
}

void DialogSuppliesTempLimits::updateModuleSupplyP12(int, float p12)
{
    ui_->lcdP12->display(double(p12));
}

void DialogSuppliesTempLimits::updateModuleSupplyN12(int, float n12)
{
    ui_->lcdN12->display(double(n12));
}

void DialogSuppliesTempLimits::updateModuleTemperature(int, float temperature)
{
    ui_->lcdTemp->display(double(temperature));
}

void DialogSuppliesTempLimits::updateModuleVoltageHardwareLimit(int, float vlimit)
{
    ui_->lcdVmax->display(double(vlimit));
}

void DialogSuppliesTempLimits::updateModuleCurrentHardwareLimit(int, float ilimit)
{
    ui_->lcdImax->display(double(ilimit));
}

void DialogSuppliesTempLimits::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The base class handles the event first; the form's texts must then be set again to appear in
    // the new language.
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}
