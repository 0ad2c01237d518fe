#pragma once
// Interlock output of the main window's current module: its status, the cause
// of its last trigger, its trigger count, the channels active in it or ever
// triggering it, and a control word that the operator builds and sends.

#include <QDialog>
#include <array>

class QCheckBox;
namespace Ui {
class DialogInterlockOut;
}

class DialogInterlockOut : public QDialog {
    Q_OBJECT
public:
    explicit DialogInterlockOut(QWidget* parent = nullptr);
    ~DialogInterlockOut() override;

signals:
    void setInterlockControl(int serialNumber, quint32 control);

public slots:
    void updateInterlockStatus(int serialNumber, quint32 status);
    void updateInterlockControl(int serialNumber, quint32 control);
    void updateInterlockCount(int serialNumber, quint32 count);
    void updateInterlockLastTrigger(int serialNumber, quint32 lastTrigger);
    void updateInterlockChannelActualActive(int serialNumber, quint32 channelActive);
    void updateInterlockChannelEverTriggered(int serialNumber, quint32 channelTriggered);

private slots:
    void on_btnSetInterlockControl_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The box of each bit of a word, null where no box follows the bit.
    using BitBoxes = std::array<QCheckBox*, 16>;

    Ui::DialogInterlockOut* ui_;
    quint16 control_ = 0;
    quint16 status_ = 0;
    quint16 lastTrigger_ = 0;
    quint16 channelsActive_ = 0;
    quint16 channelsTriggered_ = 0;
    int serialNumber_ = 0;

    BitBoxes statusBoxes_{};
    BitBoxes lastTriggerBoxes_{};
    BitBoxes controlBoxes_{};
    BitBoxes channelsActiveBoxes_{};
    BitBoxes channelsTriggeredBoxes_{};
};
