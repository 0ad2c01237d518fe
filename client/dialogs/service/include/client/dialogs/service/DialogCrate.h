#pragma once
#include <QDialog>
#include <QList>
#include <memory>

namespace Ui {
class DialogCrate;
}

// Lists the crates that report, shows the values of the one selected in the
// list, and asks the main window to switch its power. A crate's row is the
// position of its serial number in the order of first report.
class DialogCrate : public QDialog {
    Q_OBJECT
public:
    explicit DialogCrate(QWidget* parent = nullptr);
    ~DialogCrate() override;

signals:
    // serialNumber: the selected crate's, or 0 when no row is selected.
    void setPowerOn(int serialNumber, bool setOn);

public slots:
    void updateSupply5V(int serialNumber, float value);
    void updateSupply24V(int serialNumber, float value);
    void updateBattery24V(int serialNumber, float value);
    void updateTemperatureBackPlane(int serialNumber, float value);
    void updateTemperaturePowerSupply(int serialNumber, float value);
    void updateStatus(int serialNumber, int status);
    void updatePowerOn(int serialNumber, bool on);

private slots:
    void on_btnPowerOn_clicked();

private:
    // True for the selected crate; a crate not seen before is listed (and
    // selected when it is the only one) and gives false.
    bool isSelectedCrate(int serialNumber);
    int selectedSerialNumber() const;
    void updatePowerButton();

    QList<int> serialNumbers_;
    std::unique_ptr<Ui::DialogCrate> ui_;
    bool powerOn_ = false;
};
