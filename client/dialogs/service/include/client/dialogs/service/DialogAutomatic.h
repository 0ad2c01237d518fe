#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class DialogAutomatic;
}

// Set-up of the automatic voltage stepping that the main window runs: limits,
// increment, interval, scope, a Start/Stop toggle and a log of the mismatches
// the main window's check reports. The limits and the increment are in the
// module's voltage unit, whatever the labels say.
class DialogAutomatic : public QDialog {
    Q_OBJECT
public:
    explicit DialogAutomatic(QWidget* parent = nullptr);
    ~DialogAutomatic() override;

    double upperLimit() const;
    double lowerLimit() const;
    double increment() const;
    // 0 selected channel, 1 selected module, 2 whole system, 3 modules 0 to 3.
    int scope() const;

signals:
    void automaticTimerIntervalChanged(int interval);
    void automaticTimerEnabled(bool enabled);

public slots:
    void log(QString message);

private slots:
    void on_btnStartStop_clicked();
    void on_sbInterval_valueChanged(int seconds);

private:
    std::unique_ptr<Ui::DialogAutomatic> ui_;
    bool running_ = false;
};
