#pragma once
#include <QDialog>
#include <QList>
#include <QVector>
#include <memory>

namespace Ui {
class DialogOverview;
}

// The channels of up to 16 modules side by side, one column per module: the
// measured voltages (green, or magenta where a channel strays more than 0.5
// from its set voltage), the status word of channel 0, and the measured
// currents. A module's column is handed out on first sight of its serial number.
class DialogOverview : public QDialog {
    Q_OBJECT
public:
    explicit DialogOverview(QWidget* parent = nullptr);
    ~DialogOverview() override;

    void addModule(int serialNumber, const QString& address, const QString& firmwareName,
                   const QString& firmwareRelease);

public slots:
    void updateChannelVoltageMeasure(int serialNumber, int channel, float voltageMeasure, QString unit);
    void updateChannelCurrentMeasure(int serialNumber, int channel, float currentMeasure, QString unit);
    void updateChannelVoltage(int serialNumber, int channel, float voltage, QString unit);
    void updateChannelStatus(int serialNumber, int channel, quint32 status);

private:
    static constexpr int kModules = 16;
    static constexpr int kChannels = 24;

    // The module's column, or -1 once all columns are taken.
    int moduleIndex(int serialNumber);
    // The module's column when the update is one to show, otherwise -1.
    int cellColumn(int serialNumber, int channel);

    std::unique_ptr<Ui::DialogOverview> ui_;
    QVector<QVector<float>> setVoltages_;
    QList<int> modules_;
};
