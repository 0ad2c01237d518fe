#pragma once
// "Channel Voltage / Current Bounds": the interlock maxima and minima of one
// channel of the main window's current module and whether its voltage and
// current bounds are asymmetric (control word bits 11 and 10). Toggling an
// asymmetric box sends the control word at once; "Set Bounds" sends the values.

#include <QDialog>
#include <QString>

namespace Ui {
class DialogChannelBounds;
}

class DialogChannelBounds : public QDialog {
    Q_OBJECT

public:
    explicit DialogChannelBounds(QWidget* parent = nullptr);
    ~DialogChannelBounds() override;

    // Names the maximum fields after the bound they hold, with the kept units.
    void updateBoundsLabels();

signals:
    void setChannelControl(quint16 channel, quint16 control);
    void setChannelBounds(int channel, bool avbnd, float voltageIlkMax, float voltageIlkMin, bool acbnd,
                          float currentIlkMax, float currentIlkMin);

public slots:
    void updateChannelVoltageNominal(int serialNumber, int channel, float vnominal, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float inominal, QString unit);
    void updateChannelControl(int serialNumber, int channel, quint32 control);
    void updateChannelVoltageInterlockMinSet(int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageInterlockMaxSet(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMinSet(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMaxSet(int serialNumber, int channel, float value, QString unit);

private slots:
    void on_btnSetBounds_clicked();
    void on_chkACBND_stateChanged(int);
    void on_chkAVBND_stateChanged(int);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::DialogChannelBounds* ui_;
    int keptChannel_ = -1;
    float keptVoltageIlkMax_ = 0.0f;
    float keptVoltageIlkMin_ = 0.0f;
    float keptCurrentIlkMax_ = 0.0f;
    float keptCurrentIlkMin_ = 0.0f;
    bool keptVoltageBoundsBit_ = false;
    bool keptCurrentBoundsBit_ = false;
    QString voltageUnit_;
    QString currentUnit_;
    quint16 keptControl_ = 0;
};
