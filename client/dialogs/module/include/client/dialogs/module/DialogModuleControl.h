#pragma once
// "Module Status / Control": the status, event, mask and control words of the
// main window's current module as check boxes, the 32-bit event channel and
// event group words, and the restart time. Values arrive through the update
// slots; every change leaves as a request signal.

#include <QDialog>
#include <QVector>

class QCheckBox;
namespace Ui {
class DialogModuleControl;
}

class DialogModuleControl : public QDialog {
    Q_OBJECT

public:
    explicit DialogModuleControl(QWidget* parent = nullptr);
    ~DialogModuleControl() override;

    // Enables the event channel mask boxes that a module with `channelNumber`
    // channels uses; boxes once enabled stay enabled.
    void setChannelNumber(int channelNumber);

signals:
    void clearModuleEvents();
    void setModuleControl(quint16 control);
    void setModuleEventMask(quint16 eventmask);
    void setRestartTime(quint32 restarttime);
    void clearModuleEventChannelStatus();
    void setModuleEventChannelMask(quint32 mask);
    void clearModuleEventGroupStatus();
    void setModuleEventGroupMask(quint32 mask);

public slots:
    void updateModuleControl(int serialNumber, quint32 control);
    void updateModuleStatus(int serialNumber, quint32 status);
    void updateModuleEventStatus(int serialNumber, quint32 eventStatus);
    void updateModuleEventMask(int serialNumber, quint32 eventMask);
    void updateModuleRestartTime(int serialNumber, quint32 restartTime);
    void updateModuleEventChannelStatus(int serialNumber, quint32 status);
    void updateModuleEventChannelMask(int serialNumber, quint32 mask);
    void updateModuleEventGroupStatus(int serialNumber, quint32 status);
    void updateModuleEventGroupMask(int serialNumber, quint32 mask);

private slots:
    void on_btnSetEGM_clicked();
    void on_btnSelectEGM_clicked();
    void on_btnClearEGS_clicked();
    void on_btnSetECM_clicked();
    void on_btnClearECS_clicked();
    void on_btnSelectECM_clicked();
    void on_btnSetRestartTime_clicked();
    void on_btnSetControl_clicked();
    void on_btnSetMask_clicked();
    void on_btnClearEvents_clicked();

protected:
    void changeEvent(QEvent* event) override;

    // The "Select All" toggles of the two mask tabs: one pair for the whole
    // program, so they survive closing and reopening the dialog.
    static bool selectAllChannels;
    static bool selectAllGroups;

private:
    Ui::DialogModuleControl* ui_;
    quint16 keptStatus_ = 0;
    quint16 keptControl_ = 0;
    quint16 keptEventStatus_ = 0;
    quint16 keptEventMask_ = 0;
    quint16 keptRestartTime_ = 0;
    quint32 keptEventChannelStatus_ = 0;
    quint32 keptEventChannelMask_ = 0;
    quint32 keptEventGroupStatus_ = 0;
    quint32 keptEventGroupMask_ = 0;

    QVector<QCheckBox*> eventChannelStatusBoxes_;
    QVector<QCheckBox*> eventChannelMaskBoxes_;
    QVector<QCheckBox*> eventGroupStatusBoxes_;
    QVector<QCheckBox*> eventGroupMaskBoxes_;
};
