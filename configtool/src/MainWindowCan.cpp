// The CAN side of the window: opening a line on the way to the second tab,
// switching lines, releasing them on the way back, and driving the scan
// (CanScan), whose findings become rows and counts here. Everything runs on
// the GUI thread; the waits inside the opening sequences are plain sleeps, as
// the devices need them, and the scan's own pauses delay the next tick.
#include "configtool/MainWindow.h"

#include <QLabel>
#include <QThread>
#include <QTimer>

#include <cstring>

#include "configtool/can/CANLibrary.h"
#include "canlib/IdWord.h"
#include "configtool/can/CanScan.h"
#include "configtool/can/ScanRules.h"
#include "ui_MainWindow.h"

namespace {

// A busy bus must not freeze the window: the drain on a change of line takes
// at most this many frames.
constexpr int kMaxFramesPerDrain = 256;
constexpr int kLineCount = idword::kLineCount;
constexpr int kTickMs = 100;

const char* const kBusAlarm =
    "<font color=\"red\"><b>CAN bus problems: Check bus termination and possible bit rate conflicts!";

void sleepMs(unsigned long ms)
{
    QThread::msleep(ms);
}

// The name buffer of InitCan: "vornOpcConfig" on entry, the library's text after.
struct NameBuffer {
    char text[128] = "vornOpcConfig";
    QString toString() const
    {
        return QString::fromLocal8Bit(text, static_cast<int>(::strnlen(text, sizeof text)));
    }
};

QString connectedText(const NameBuffer& name, quint8 line, quint16 bitRate)
{
    // One arg() for all three: a '%' in the library's text stays as it is.
    return QString("%1 has been connected to vornnet%2 with %3 kbit/s on the Peak hardware")
        .arg(name.toString(), QString::number(line), QString::number(bitRate));
}

}  // namespace

// ---- opening and switching lines -------------------------------------------

void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (!constructing && !openFirstChosenLine())
        return;
    if (index == 0) {
        if (canScan_->isBound())
            for (int line = 0; line < kLineCount; ++line)
                canScan_->library().ReInitCanSystem(static_cast<quint8>(line));
    } else if (index == 1) {
        if (!opcConfigLoaded)
            readOpcConfigFile();
        ui_->pushButton_6->setEnabled(false);
    }
}

bool MainWindow::openFirstChosenLine()
{
    canScan_->bindLibrary();
    const CANLibrary& can = canScan_->library();
    if (hardware == "PEAK_PCI")
        can.ConnectCANHw2Driver(4);
    else if (hardware == "PEAK_USB")
        can.ConnectCANHw2Driver(3);
    else if (hardware == "SYST_USB")
        can.ConnectCANHw2Driver(5);

    fillingLineCombo = true;
    ui_->comboBoxCanChn->clear();
    for (int line = 0; line < kLineCount; ++line)
        if (ui_->groupCanLines->isBitChecked(line))
            ui_->comboBoxCanChn->addItem(QString::number(line));
    fillingLineCombo = false;
    canLine = static_cast<quint8>(ui_->comboBoxCanChn->currentText().toUInt());

    can.ReInitCanSystem(canLine);
    NameBuffer name;
    if (!can.InitCan(canLine, static_cast<quint8>(bitRate), name.text)) {
        lineStatusLabel->setText(
            tr("<font color=\"red\">%1 Check your CAN hardware type.").arg(name.toString()) +
            openFailureReason());
        // This runs the slot again for the first tab, with a binding of its own.
        ui_->tabWidget->setCurrentIndex(0);
        return false;
    }
    can.ResetCan(canLine);
    sleepMs(100);
    can.ResetCan(canLine);
    sleepMs(100);
    showLineConnected(connectedText(name, canLine, bitRate));
    lineOpen = true;
    queryCrate();
    checkCanStatus();
    clearModuleList();
    return true;
}

void MainWindow::on_comboBoxCanChn_currentIndexChanged(const QString& text)
{
    if (fillingLineCombo)
        return;
    clearModuleList();
    const CANLibrary& can = canScan_->library();
    can.ReInitCanSystem(canLine);
    sleepMs(100);
    canLine = static_cast<quint8>(text.toUInt());
    NameBuffer name;
    if (!can.InitCan(canLine, static_cast<quint8>(bitRate), name.text)) {
        lineStatusLabel->setText(
            QString("<font color=\"red\">%1 - close the application or push Q key to stop")
                .arg(name.toString()) +
            openFailureReason());
        can.ReInitCanSystem(canLine);
        return;
    }
    can.ResetCan(canLine);
    sleepMs(100);
    for (int taken = 0; taken < kMaxFramesPerDrain; ++taken) {
        quint32 idWord = idword::lineBits(canLine);
        CanBuffer frame;
        CanTimeText time;
        if (!can.ReadfBuff(idWord, frame, time))
            break;
    }
    sendLineCommand(2);
    queryCrate();
    showLineConnected(connectedText(name, canLine, bitRate));
    checkCanStatus();
    lineOpen = true;
}

// The CAN library's reason for a line that did not open, on a line of its own;
// nothing when it gives none.
QString MainWindow::openFailureReason() const
{
    const QString status = QString::fromLocal8Bit(canScan_->library().GetCanStatus(canLine));
    const QString prefix = "NOT OPEN: ";
    if (!status.startsWith(prefix) || status.size() == prefix.size())
        return QString();
    return "<br>" + status.mid(prefix.size()).toHtmlEscaped();
}

void MainWindow::showLineConnected(const QString& text)
{
    lineConnectedText_ = text;
    lineFailureShown_ = false;
    lineStatusLabel->setText(text);
}

bool MainWindow::checkCanStatus()
{
    const QByteArray status = canScan_->library().GetCanStatus(canLine);
    if (status == "OK") {
        canStatusLabel->setText(QString::fromLatin1(status));
        ui_->lblAlarm->setText(QString());
        // The line works again: it says so once more.
        if (lineFailureShown_) {
            lineStatusLabel->setText(lineConnectedText_);
            lineFailureShown_ = false;
        }
        return true;
    }
    canStatusLabel->setText("<font color=\"red\">" + QString::fromLocal8Bit(status).toHtmlEscaped());
    ui_->lblAlarm->setText(kBusAlarm);
    // Connected no more: the message that said so gives way (another message stays).
    if (lineOpen && (lineFailureShown_ || lineStatusLabel->text() == lineConnectedText_)) {
        lineFailureShown_ = true;
        lineStatusLabel->setText(QString("<font color=\"red\">vornnet%1 does not work: %2")
                                     .arg(canLine)
                                     .arg(status.isEmpty() ? QString("no CAN status")
                                                           : QString::fromLocal8Bit(status).toHtmlEscaped()));
    }
    return false;
}

void MainWindow::releaseCanLine()
{
    if (canScan_->isBound())
        canScan_->library().ReInitCanSystem(canLine);
}

// ---- the scan ----------------------------------------------------------------

void MainWindow::connectScan()
{
    connect(canScan_, &CanScan::crateFound, this, &MainWindow::addCrateRow);
    connect(canScan_, &CanScan::moduleFound, this, &MainWindow::showModuleFound);
    connect(canScan_, &CanScan::moduleIdentified, this, &MainWindow::addModuleRow);
    connect(canScan_, &CanScan::implausibleModule, this, &MainWindow::raiseBusAlarm);
    connect(canScan_, &CanScan::settled, ui_->pushButton_6, [this] { ui_->pushButton_6->setEnabled(true); });
    connect(canScan_, &CanScan::pauseRequested, this, &MainWindow::pauseScan);
}

void MainWindow::TimerLogOn()
{
    logOnTimer->setInterval(kTickMs);
    if (ui_->tabWidget->currentIndex() == 0)
        return;
    if (!checkCanStatus()) {
        canScan_->restartAfterStatusFailure(canLine);
        ui_->tableWidgetScan->clearDevices();
        ui_->lbl_scannedModules->setText("0 modules scanned, 0 crates scanned");
        ui_->pushButton_6->setEnabled(false);
        return;
    }
    canScan_->goodTick(canLine, lineOpen);
}

// The next tick waits: a timer stopped (by a test that runs the ticks) stays stopped.
void MainWindow::pauseScan(int ms)
{
    if (logOnTimer->isActive())
        logOnTimer->start(ms);
}

void MainWindow::ReadNewModInfo()
{
    canScan_->readNewModInfo();
}

void MainWindow::showModuleFound(int moduleCount)
{
    quint16 modules = 0;
    quint16 crates = 0;
    ui_->tableWidgetScan->countDevices(modules, crates);
    ui_->lbl_scannedModules->setText(
        QString("%1 modules scanned, %2 crates scanned").arg(moduleCount).arg(crates));
}

void MainWindow::addModuleRow(quint16 identifier, quint8 deviceClass, quint8 channels)
{
    const QString lineText = ui_->comboBoxCanChn->currentText();
    ui_->tableWidgetScan->addDevice(identifier, deviceClass, channels,
                                    scan::moduleRowName(lineText, identifier, deviceClass));
    if (ui_->tableWidgetScan->currentRow() < 0)
        ui_->tableWidgetScan->setCurrentCell(0, 0);
}

void MainWindow::raiseBusAlarm()
{
    ui_->pushButton_6->setEnabled(false);
    ui_->lblAlarm->setText(kBusAlarm);
}

void MainWindow::on_pushButton_7_clicked()
{
    ui_->tableWidgetScan->clearDevices();
    clearModuleList();
    logOffAllModules();
    renewScannedCount();
}

// ---- crate query and module list -----------------------------------------------

void MainWindow::queryCrate()
{
    canScan_->queryCrate(canLine);
}

void MainWindow::addCrateRow(quint8 line, quint16 identifier)
{
    ui_->tableWidgetScan->addDevice(identifier, 0, 0, scan::crateRowName(line, identifier));
    renewScannedCount();
}

void MainWindow::renewScannedCount()
{
    quint16 modules = 0;
    quint16 crates = 0;
    ui_->tableWidgetScan->countDevices(modules, crates);
    ui_->lbl_scannedModules->setText(
        QString("%1 modules scanned, %2 crates scanned").arg(modules).arg(crates));
}

void MainWindow::sendLineCommand(quint8 command)
{
    canScan_->sendLineCommand(canLine, command);
}

void MainWindow::logOffAllModules()
{
    canScan_->logOffAllModules(canLine);
}

void MainWindow::clearModuleList()
{
    canScan_->clearModuleList(canLine);
}
