#pragma once
// The configuration tool's window: the first tab edits the server's ini file,
// the second scans the CAN lines and chooses the devices the server shall
// publish; Finish writes both files and closes the window.

#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>

namespace configtool {
struct FileToWrite;
struct OpcConfigReading;
}  // namespace configtool
class CanScan;
class HelpAssistant;
class QLabel;
class QProcess;
class QTimer;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private slots:
    void on_pushButton_Next_clicked();
    void valueChanged(int value);
    void TimerLogOn();
    void ReadNewModInfo();
    void on_comboBoxBitRate_currentIndexChanged(int index);
    void on_comboBoxHardware_currentIndexChanged(int index);
    void on_tabWidget_currentChanged(int index);
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_6_clicked();
    void on_pushButton_4_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_7_clicked();
    void on_lineEditLogPath_textChanged(const QString& text);
    void on_buttonPeakHardware_clicked();
    void on_buttonSelectLogPath_clicked();
    void on_buttonSelectConfigFile_clicked();
    void on_buttonHelp_clicked();
    void peakControlPanelClosed(int exitCode);
    void on_comboBoxCanChn_currentIndexChanged(const QString& text);

private:
    // The server's ini file into the first tab.
    void readServerIni();
    // Finish: what is to be written. False, after a message, when the ini file
    // cannot be read or holds a line the server would cut.
    bool addServerIni(QList<configtool::FileToWrite>& files);
    void addOpcConfigFile(QList<configtool::FileToWrite>& files) const;
    // The existing OPC configuration file into the selection; true once it was read.
    bool readOpcConfigFile();
    void reportDroppedLines(const QString& path, const configtool::OpcConfigReading& reading, bool crOnly);
    void renewSelectedCount();
    QString opcConfigFileToWrite() const;
    void reportFileError(const QString& message, const QString& path, const QString& error);

    // CAN line and scan (MainWindowCan.cpp).
    // Binds the library anew and opens the first checked line; false when it
    // did not open (the first tab is current again).
    bool openFirstChosenLine();
    bool checkCanStatus();
    QString openFailureReason() const;
    void showLineConnected(const QString& text);
    // What the scan reports, in the scan table and the labels.
    void connectScan();
    void addCrateRow(quint8 line, quint16 identifier);
    void addModuleRow(quint16 identifier, quint8 deviceClass, quint8 channels);
    void showModuleFound(int moduleCount);
    void raiseBusAlarm();
    void pauseScan(int ms);
    void renewScannedCount();
    void queryCrate();
    void sendLineCommand(quint8 command);
    void logOffAllModules();
    void clearModuleList();
    void releaseCanLine();  // the current line, when the CAN library is bound

    std::unique_ptr<Ui_MainWindow> ui_;
    CanScan* canScan_ = nullptr;  // the binding of the CAN library and the modules found
    QTimer* logOnTimer = nullptr;
    QLabel* lineStatusLabel = nullptr;
    QLabel* canStatusLabel = nullptr;
    QString hardware;
    quint16 bitRate = 125;
    quint8 canLine = 0;
    bool lineOpen = false;
    QString lineConnectedText_;      // what the line status says while the line works
    bool lineFailureShown_ = false;  // it says that the line does not work instead
    bool opcConfigLoaded = false;
    bool constructing = true;
    bool fillingLineCombo = false;
    QProcess* peakProcess = nullptr;
    std::unique_ptr<HelpAssistant> helpAssistant;
};
