#pragma once
// Register test and reset to factory settings of the main window's current
// module, with a log of their progress. The dialog holds no device object: the
// main window feeds it the module words of its refresh tick and applies its
// requests to the current module.

#include <QDialog>

namespace Ui {
class DialogFactory;
}

class DialogFactory : public QDialog {
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        TestingEventMask = 1,
        TestingEventChannelMask = 2,
        WaitingForStop = 3,
        ResetStored = 4,
        Finishing = 5,
    };

    explicit DialogFactory(QWidget* parent = nullptr);
    ~DialogFactory() override;

    State state() const { return state_; }

signals:
    void getHardwareNominals();
    void setModuleEventMask(quint16 mask);
    void setModuleEventChannelMask(quint32 mask);
    void setModuleControl(quint16 control);
    void storeFactorySettings();

public slots:
    void updateModuleControl(int serialNumber, quint32 control);
    void updateModuleStatus(int serialNumber, quint32 status);
    void updateModuleEventMask(int serialNumber, quint32 eventMask);
    void updateModuleEventChannelMask(int serialNumber, quint32 eventMask);
    void updateChannelVoltageNominal(int serialNumber, int channel, float vnominal, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float inominal, QString unit);
    void factoryResetDone();
    void setChannelNumber(int channelNumber);

private slots:
    void on_btnVmeTest_clicked();
    void on_btnFactoryReset_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void log(const QString& line);
    bool moduleInStop() const;
    bool lastChannelPassed() const;

    Ui::DialogFactory* ui_;
    State state_ = Idle;
    quint16 moduleControl_ = 0;
    quint16 moduleStatus_ = 0;
    quint32 expectedMask_ = 0;  // the walking bit
    int channelCount_ = 0;
};
