#pragma once
// "Channel Status / Control": the status, event status, event mask and control
// words of one channel of the main window's current module as check boxes.
// Sends a new control word or event mask, or clears the channel's events, for
// the channel last reported.

#include <QDialog>
#include <QString>

namespace Ui {
class DialogChannelControl;
}

class DialogChannelControl : public QDialog {
    Q_OBJECT

public:
    explicit DialogChannelControl(QWidget* parent = nullptr);
    ~DialogChannelControl() override;

signals:
    void setChannelControl(quint16 channel, quint16 control);
    void clearChannelEvents(quint16 channel);
    void setChannelEventMask(quint16 channel, quint16 eventMask);
    // Declared for the main window's connections; this dialog never emits them.
    void clearModuleEventChannelStatus();
    void setModuleEventChannelMask(quint32 mask);
    void setModuleControl(quint16 control);
    void setChannelVoltageNominal(int channel, float value);
    void setChannelCurrentNominal(int channel, float value);

public slots:
    void updateChannelControl(int serialNumber, int channel, quint32 control);
    void updateChannelStatus(int serialNumber, int channel, quint32 status);
    void updateChannelEventStatus(int serialNumber, int channel, quint32 eventStatus);
    void updateChannelEventMask(int serialNumber, int channel, quint32 eventMask);
    void updateChannelVoltageNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageHardwareNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentHardwareNominal(int serialNumber, int channel, float value, QString unit);
    void updateModuleControl(int serialNumber, quint32 control);
    void updateModuleStatus(int serialNumber, quint32 status);

private slots:
    void on_btnSetMask_clicked();
    void on_btnClearEvents_clicked();
    void on_btnSetControl_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::DialogChannelControl* ui_;
    int keptChannel_ = -1;
    quint16 keptStatus_ = 0;
    quint16 keptControl_ = 0;
    quint16 keptEventStatus_ = 0;
    quint16 keptEventMask_ = 0;
    quint16 keptModuleControl_ = 0;
    quint16 keptModuleStatus_ = 0;
    float voltageNominal_ = 0.0f;
    float voltageHardwareNominal_ = 0.0f;
    QString voltageUnit_;
    float currentNominal_ = 0.0f;
    float currentHardwareNominal_ = 0.0f;
    QString currentUnit_;
};
