#pragma once
#include <QDialog>
#include <QFile>
#include <QList>
#include <QTextStream>
#include <QVector>
#include <memory>

#include "client/device/BaseModule.h"

namespace Ui {
class DialogStatistic;
}

// Records measured channel values into a measurement file, one line per
// reading: "yyyy-MM-dd;HH:mm:ss.zzz;serial;channel;Vmeasure;Imeasure;Temperature".
// A run is continuous (Start until Stop) or one sweep over all modules (Once).
// The main window feeds the four update slots and reads isOnceMode() in its
// refresh tick to decide whether it sweeps all modules.
class DialogStatistic : public QDialog {
    Q_OBJECT
public:
    explicit DialogStatistic(QWidget* parent = nullptr);
    ~DialogStatistic() override;

    void setChannelCount(int n);
    bool isOnceMode() const { return onceMode_; }

public slots:
    void updateChannelVoltageMeasure(int serialNumber, int channel, float vmeas, QString unit);
    void updateChannelCurrentMeasure(int serialNumber, int channel, float imeas, QString unit);
    void updateAllModulesComplete();
    void updateModuleTemperature(int serialNumber, float temperature);

private slots:
    void on_btnSelectFile_clicked();
    void on_btnStart_clicked();
    void on_btnStop_clicked();
    void on_chkAllChannels_clicked();
    void on_chkSingleChannel_clicked();
    void on_txtFilename_textChanged(const QString& text);
    void on_pushButtonOnce_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int kModules = 64;
    static constexpr int kChannels = BaseModule::kMaxChannels;

    int moduleIndex(int serialNumber);
    bool passesChannelFilter(int channel) const;
    void startRecording();
    void stopRecording();
    bool closeFile();
    void warnNotWritten(const QString& name);
    // Flushes what the stream holds; a failed write stops the run and warns.
    bool flushOrStop();

    std::unique_ptr<Ui::DialogStatistic> ui_;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<QTextStream> stream_;
    int linesWritten_ = 0;
    bool onceMode_ = false;
    QVector<QVector<float>> voltages_;
    QVector<float> temperatures_;
    QList<int> modules_;
};
