#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class DialogSettings;
}

// Modal choice of how a module's values are shown: as the server publishes
// them, or in units and precisions of the operator's own choice.
class DialogSettings : public QDialog {
    Q_OBJECT
public:
    explicit DialogSettings(QWidget* parent = nullptr);
    ~DialogSettings() override;

    void setUseOpcSettings(bool on);
    bool useOpcSettings() const;
    // Selects the entry whose text equals the unit; an unknown unit changes nothing.
    void setVoltageUnit(const QString& unit);
    QString voltageUnit() const;
    void setVoltagePrecision(int digits);
    int voltagePrecision() const;
    void setCurrentUnit(const QString& unit);
    QString currentUnit() const;
    void setCurrentPrecision(int digits);
    int currentPrecision() const;

private:
    std::unique_ptr<Ui::DialogSettings> ui_;
};
