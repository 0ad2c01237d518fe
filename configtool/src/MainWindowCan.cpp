// The CAN side of the window: opening a line on the way to the second tab,
// switching lines, releasing them on the way back, the log-on scan, the crate
// query and the module list. Everything runs on the GUI thread; the waits are
// plain sleeps, as the devices need them.
#include "configtool/MainWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>

#include "configtool/CANLibrary.h"
#include "configtool/ScanRules.h"
#include "configtool/ScannedModule.h"
#include "ui_MainWindow.h"

namespace {

// A busy bus must not freeze the window: each reading loop takes at most
// this many frames per call, and leaves the rest for the next tick.
constexpr int kMaxFramesPerTick = 256;
constexpr int kMaxFramesPerDrain = 256;
// A run of ReadNewModInfo asks at most this many modules, or goes on only this
// long, before it leaves the rest to the next run: modules that do not answer
// cost the library's answer time-out each.
constexpr std::size_t kMaxModulesPerRun = 8;
constexpr qint64 kModuleRunBudgetMs = 100;
constexpr int kLineCount = 16;
constexpr quint16 kIdentifierMask = 0x7FE;

const char* const kBusAlarm =
    "<font color=\"red\"><b>CAN bus problems: Check bus termination and possible bit rate conflicts!";

void sleepMs(unsigned long ms) { QThread::msleep(ms); }

quint16 lineBits(quint8 line) { return static_cast<quint16>(line << 12); }

// The name buffer of InitCan: "vornOpcConfig" on entry, the library's text after.
struct NameBuffer {
    char text[128] = "vornOpcConfig";
    QString toString() const { return QString::fromLocal8Bit(text, static_cast<int>(::strnlen(text, sizeof text))); }
};

QString connectedText(const NameBuffer& name, quint8 line, quint16 bitRate) {
    // One arg() for all three: a '%' in the library's text stays as it is.
    return QString("%1 has been connected to vornnet%2 with %3 kbit/s on the Peak hardware")
        .arg(name.toString(), QString::number(line), QString::number(bitRate));
}

}  // namespace

// ---- opening and switching lines -------------------------------------------

void MainWindow::on_tabWidget_currentChanged(int index) {
    if (!constructing && !openFirstChosenLine()) return;
    if (index == 0) {
        if (canLibrary)
            for (int line = 0; line < kLineCount; ++line) canLibrary->ReInitCanSystem(static_cast<quint8>(line));
    } else if (index == 1) {
        if (!opcConfigLoaded) readOpcConfigFile();
        ui->pushButton_6->setEnabled(false);
    }
}

bool MainWindow::openFirstChosenLine() {
    canLibrary = std::make_unique<CANLibrary>();
    const CANLibrary& can = *canLibrary;
    if (hardware == "PEAK_PCI")
        can.ConnectCANHw2Driver(4);
    else if (hardware == "PEAK_USB")
        can.ConnectCANHw2Driver(3);
    else if (hardware == "SYST_USB")
        can.ConnectCANHw2Driver(5);

    fillingLineCombo = true;
    ui->comboBoxCanChn->clear();
    for (int line = 0; line < kLineCount; ++line)
        if (ui->groupCanLines->isBitChecked(line)) ui->comboBoxCanChn->addItem(QString::number(line));
    fillingLineCombo = false;
    canLine = static_cast<quint8>(ui->comboBoxCanChn->currentText().toUInt());

    can.ReInitCanSystem(canLine);
    NameBuffer name;
    if (!can.InitCan(canLine, static_cast<quint8>(bitRate), name.text)) {
        lineStatusLabel->setText(tr("<font color=\"red\">%1 Check your CAN hardware type.").arg(name.toString()) +
                                 openFailureReason());
        // This runs the slot again for the first tab, with a binding of its own.
        ui->tabWidget->setCurrentIndex(0);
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

void MainWindow::on_comboBoxCanChn_currentIndexChanged(const QString& text) {
    if (fillingLineCombo) return;
    clearModuleList();
    const CANLibrary& can = currentCanLibrary();
    can.ReInitCanSystem(canLine);
    sleepMs(100);
    canLine = static_cast<quint8>(text.toUInt());
    NameBuffer name;
    if (!can.InitCan(canLine, static_cast<quint8>(bitRate), name.text)) {
        lineStatusLabel->setText(
            QString("<font color=\"red\">%1 - close the application or push Q key to stop").arg(name.toString()) +
            openFailureReason());
        can.ReInitCanSystem(canLine);
        return;
    }
    can.ResetCan(canLine);
    sleepMs(100);
    for (int taken = 0; taken < kMaxFramesPerDrain; ++taken) {
        quint32 idWord = lineBits(canLine);
        CanBuffer frame;
        CanTimeText time;
        if (!can.ReadfBuff(idWord, frame, time)) break;
    }
    sendLineCommand(2);
    queryCrate();
    showLineConnected(connectedText(name, canLine, bitRate));
    checkCanStatus();
    lineOpen = true;
}

// The CAN library's reason for a line that did not open, on a line of its own;
// nothing when it gives none.
QString MainWindow::openFailureReason() const {
    const QString status = QString::fromLocal8Bit(currentCanLibrary().GetCanStatus(canLine));
    const QString prefix = "NOT OPEN: ";
    if (!status.startsWith(prefix) || status.size() == prefix.size()) return QString();
    return "<br>" + status.mid(prefix.size()).toHtmlEscaped();
}

void MainWindow::showLineConnected(const QString& text) {
    lineConnectedText = text;
    lineFailureShown = false;
    lineStatusLabel->setText(text);
}

bool MainWindow::checkCanStatus() {
    const QByteArray status = currentCanLibrary().GetCanStatus(canLine);
    if (status == "OK") {
        canStatusLabel->setText(QString::fromLatin1(status));
        ui->lblAlarm->setText(QString());
        // The line works again: it says so once more.
        if (lineFailureShown) {
            lineStatusLabel->setText(lineConnectedText);
            lineFailureShown = false;
        }
        return true;
    }
    canStatusLabel->setText("<font color=\"red\">" + QString::fromLocal8Bit(status).toHtmlEscaped());
    ui->lblAlarm->setText(kBusAlarm);
    // Connected no more: the message that said so gives way (another message stays).
    if (lineOpen && (lineFailureShown || lineStatusLabel->text() == lineConnectedText)) {
        lineFailureShown = true;
        lineStatusLabel->setText(QString("<font color=\"red\">vornnet%1 does not work: %2")
                                     .arg(canLine)
                                     .arg(status.isEmpty() ? QString("no CAN status")
                                                           : QString::fromLocal8Bit(status).toHtmlEscaped()));
    }
    return false;
}

void MainWindow::releaseCanLine() {
    if (canLibrary) canLibrary->ReInitCanSystem(canLine);
}

// ---- the scan ----------------------------------------------------------------

void MainWindow::TimerLogOn() {
    logOnTimer->setInterval(100);
    if (ui->tabWidget->currentIndex() == 0) return;
    const CANLibrary& can = currentCanLibrary();
    if (!checkCanStatus()) {
        can.ResetCan(canLine);
        sleepMs(200);
        ui->tableWidgetScan->clearDevices();
        ui->lbl_scannedModules->setText("0 modules scanned, 0 crates scanned");
        scanStarted = false;
        scanTicks = 0;
        ui->pushButton_6->setEnabled(false);
        return;
    }
    if (!scanStarted) clearModuleList();
    if (scanTicks == 1) logOffAllModules();
    scanStarted = true;
    if (scanTicks >= 10) ui->pushButton_6->setEnabled(true);
    if (scanTicks < std::numeric_limits<quint16>::max()) ++scanTicks;

    if (lineOpen && !takeScanFrames(can)) return;  // a known module's frame ends the tick

    queueModuleInfo();
    if (idleTicks > 5) {
        logOffAllModules();
        sleepMs(100);
        idleTicks = 0;
    }
    ++idleTicks;
}

bool MainWindow::takeScanFrames(const CANLibrary& can) {
    for (int taken = 0; taken < kMaxFramesPerTick; ++taken) {
        quint32 idWord = lineBits(canLine);
        CanBuffer frame;
        CanTimeText time;
        if (!can.ReadfCan(idWord, frame, time)) {
            idWord = lineBits(canLine);
            if (!can.ReadfBuff(idWord, frame, time)) break;
        }
        if ((idWord & 0xFFFF) == scan::kCrateAnnouncement) {
            addCrateRow(frame);
            continue;
        }
        // Only a module's log-on request names a module; any other frame could name a wrong one.
        if (!scan::isLogOnRequest(idWord, frame)) continue;
        const quint16 identifier = idWord & kIdentifierMask;
        const auto deviceClass = scan::logOnClass(frame);
        if (!deviceClass || !scan::isAcceptedClass(*deviceClass)) continue;
        idleTicks = 0;
        const auto known = std::find_if(moduleList.begin(), moduleList.end(), [identifier](const auto& module) {
            return (module->canId() & kIdentifierMask) == identifier;
        });
        if (known != moduleList.end()) {
            (*known)->setLogOn(true);
            return false;
        }
        moduleList.push_back(std::make_unique<ScannedModule>(lineBits(canLine) | identifier, *deviceClass));
        moduleList.back()->setLogOn(true);
        queueModuleInfo();
        quint16 modules = 0;
        quint16 crates = 0;
        ui->tableWidgetScan->countDevices(modules, crates);
        ui->lbl_scannedModules->setText(
            QString("%1 modules scanned, %2 crates scanned").arg(moduleList.size()).arg(crates));
    }
    return true;
}

// One run waits at a time: a tick that finds many modules starts no more runs.
void MainWindow::queueModuleInfo() {
    if (moduleInfoQueued) return;
    moduleInfoQueued = true;
    QTimer::singleShot(0, this, &MainWindow::ReadNewModInfo);
}

void MainWindow::ReadNewModInfo() {
    moduleInfoQueued = false;
    std::sort(moduleList.begin(), moduleList.end(),
              [](const auto& a, const auto& b) { return serialLessThan(*a, *b); });
    const QString lineText = ui->comboBoxCanChn->currentText();
    // The modules in turns, a few a run, so that the window keeps answering.
    QElapsedTimer elapsed;
    elapsed.start();
    const std::size_t count = std::min(moduleList.size(), kMaxModulesPerRun);
    for (std::size_t visited = 0; visited < count; ++visited) {
        if (visited > 0 && elapsed.elapsed() > kModuleRunBudgetMs) break;
        moduleInfoCursor %= moduleList.size();
        const auto& module = moduleList[moduleInfoCursor++];
        const ModuleIdentity identity = module->readIdentity();
        if (module->deviceClass() >= 20) module->readExtendedInfo();
        // Listed only once its identity was read: a row with 0 channels would stay for good.
        if (identity.quality != ModuleIdentity::kGoodQuality) continue;
        if (identity.channels > 64) {
            ui->pushButton_6->setEnabled(false);
            ui->lblAlarm->setText(kBusAlarm);
            continue;
        }
        const quint16 identifier = module->canId() & 0x7FF;
        ui->tableWidgetScan->addDevice(identifier, module->deviceClass(), identity.channels,
                                       scan::moduleRowName(lineText, identifier, module->deviceClass()));
        if (ui->tableWidgetScan->currentRow() < 0) ui->tableWidgetScan->setCurrentCell(0, 0);
    }
}

void MainWindow::on_pushButton_7_clicked() {
    ui->tableWidgetScan->clearDevices();
    clearModuleList();
    logOffAllModules();
    renewScannedCount();
}

// ---- crate query and module list -----------------------------------------------

void MainWindow::queryCrate() {
    CanBuffer answer;
    CanTimeText time;
    if (currentCanLibrary().WriteReadRTRfCan(lineBits(canLine) | scan::kCrateQuery, answer, time))
        addCrateRow(answer);
    sleepMs(20);
}

void MainWindow::addCrateRow(const CanBuffer& frame) {
    const auto identifier = scan::crateIdentifier(frame);
    if (!identifier || !scan::isCrateIdentifier(*identifier)) return;
    ui->tableWidgetScan->addDevice(*identifier, 0, 0, scan::crateRowName(canLine, *identifier));
    renewScannedCount();
}

void MainWindow::renewScannedCount() {
    quint16 modules = 0;
    quint16 crates = 0;
    ui->tableWidgetScan->countDevices(modules, crates);
    ui->lbl_scannedModules->setText(QString("%1 modules scanned, %2 crates scanned").arg(modules).arg(crates));
}

void MainWindow::sendLineCommand(quint8 command) {
    currentCanLibrary().Write2Can(lineBits(canLine), CanBuffer::request({command}));
    sleepMs(20);
}

void MainWindow::logOffAllModules() {
    const CANLibrary& can = currentCanLibrary();
    for (int address = 0; address < 64; ++address) can.LogOnOff(static_cast<quint16>(0x200 + 8 * address), false);
    queryCrate();
}

void MainWindow::clearModuleList() {
    moduleList.clear();
    queryCrate();
}
