#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class DialogSetCurrent;
}

// Modal input of a set current (trip current) for one channel or, with
// channel -1, for all channels, with the channel's delayed trip. Preset
// through the setters, read through the accessors after OK.
class DialogSetCurrent : public QDialog {
    Q_OBJECT
public:
    explicit DialogSetCurrent(QWidget* parent = nullptr);
    ~DialogSetCurrent() override;

    void setChannel(int channel);
    void setMaximum(double maximum);
    // The smallest nominal current of the module's channels (all channels only).
    void setLimit(double limit);
    void setUnit(const QString& unit);
    void setValue(double current);
    void setDelayedTrip(bool on);
    void setRampDown(bool rampDown);
    void setDelay(int ms);

    double value() const;
    bool delayedTrip() const;
    bool rampDown() const;
    int delay() const;

private slots:
    void on_chkDelayedTrip_stateChanged(int state);

private:
    void updateText();

    std::unique_ptr<Ui::DialogSetCurrent> ui_;
    int channel_ = 0;
    QString unit_;
    double limit_ = 0.0;
};
