#pragma once
// Special mode and firmware transfer of the main window's current module.
// The dialog holds no device object: the main window feeds it the module's
// control, status and special-control words and applies its requests to the
// current module. A firmware file of Motorola S-records is handed on line by
// line, paced by the special-control status the module reports.

#include <QByteArray>
#include <QDialog>
#include <QFile>

class TickTimer;
namespace Ui {
class DialogSpecial;
}

class DialogSpecial : public QDialog {
    Q_OBJECT
public:
    enum TransferState {
        Idle = 0,
        Opening = 1,
        RequestingSpecialMode = 2,
        Preparing = 3,
        RequestingSpecialModeAgain = 4,
        StartingPass = 5,
        Writing = 6,
        StartingVerify = 7,
        Comparing = 8,
        Verifying = 9,
        StartingPostFlash = 10,
        PostFlashing = 11,
        Failed = 12,
    };

    // `timer` (taken over; a QTimer-driven one when null) paces the prepare
    // and post-flash waits.
    explicit DialogSpecial(QWidget* parent = nullptr, TickTimer* timer = nullptr);
    ~DialogSpecial() override;

    TransferState transferState() const { return state_; }

signals:
    void startVmeReadTimer();
    void setModuleControl(quint16 control);
    void setSpecialControl(quint32 control);
    void sendHexLine(QByteArray line);

public slots:
    void updateModuleControl(int serialNumber, quint32 control);
    void updateModuleStatus(int serialNumber, quint32 status);
    void updateModuleSpecialControlStatus(int serialNumber, quint32 control, quint32 status);
    void updateDeviceClass(quint16 dc);
    void setHexFilename(QString filename);

private slots:
    void on_txtFileName_textChanged(QString);
    void on_btnSelectFile_clicked();
    void on_btnLiveInsertion_clicked();
    void on_btnSync_clicked();
    void on_btnStandby_clicked();
    void on_btnPostFlash_clicked();
    void on_btnSendHexFile_clicked();
    void on_btnEndSpecial_clicked();
    void on_btnSetSpecial_clicked();
    void timeout();
    void on_btnFpgaUpdate_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool transferRunning() const { return state_ != Idle && state_ != Failed; }
    bool writeMode() const;
    void requestSpecialMode();
    void stepTransfer(quint32 control, quint32 status);
    void startPrepareWait();
    void startPass(quint32 control);
    void startVerify(quint32 control);
    void startPostFlash(quint32 control);
    void onLineDone(quint32 control);
    void onWaiting();
    void onChecksumError();
    void onCompareError();
    void readNextLine();
    void sendHeldLine();
    void startWaitTimer(int ticks, const QString& phase);
    void setFileControlsEnabled(bool enabled);
    void updateSendEnabled();

    Ui::DialogSpecial* ui_;
    TickTimer* timer_;
    quint16 moduleControl_ = 0;
    quint16 moduleStatus_ = 0;
    quint16 deviceClass_ = 0;
    TransferState state_ = Idle;

    QFile file_;
    QByteArray heldLine_;
    int acknowledgeCount_ = 0;  // waiting reports since the last line-done report or time-out
    bool repeat_ = false;       // the held line is to be sent again
    int checksumErrors_ = 0;    // checksum-error reports since a line was last sent
    bool lineDone_ = true;      // the last line sent is done; the next may be read
    int repeatCount_ = 0;       // checksum-error reports over all transfers, never reset
    int waitTicks_ = 0;
    int postFlashTicks_ = 0;
};
