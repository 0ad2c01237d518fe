#pragma once
// "Supplies, Temperature and Limits": six module-wide values of the main
// window's current module on seven-segment displays. Shows every value it is
// sent; sends nothing.

#include <QDialog>

namespace Ui {
class DialogSuppliesTempLimits;
}

class DialogSuppliesTempLimits : public QDialog {
    Q_OBJECT

public:
    explicit DialogSuppliesTempLimits(QWidget* parent = nullptr);
    ~DialogSuppliesTempLimits() override;

public slots:
    void updateModuleSupplyP5(int serialNumber, float p5);
    void updateModuleSupplyP12(int serialNumber, float p12);
    void updateModuleSupplyN12(int serialNumber, float n12);
    void updateModuleTemperature(int serialNumber, float temperature);
    void updateModuleVoltageHardwareLimit(int serialNumber, float vlimit);
    void updateModuleCurrentHardwareLimit(int serialNumber, float ilimit);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::DialogSuppliesTempLimits* ui_;
};
