#include "configtool/MainWindow.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

#include "configtool/can/CanScan.h"
#include "configtool/CommandLine.h"
#include "configtool/HelpAssistant.h"
#include "configtool/InstallPaths.h"
#include "configtool/OpcConfigFile.h"
#include "configtool/SafeWrite.h"
#include "configtool/ServerIni.h"
#include "configtool/ServerValues.h"
#include "configtool/ToolSettings.h"
#include "desktop/Prompts.h"
#include "ui_MainWindow.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(configtool);
}

namespace {

using configtool::kProgramName;
using configtool::kProgramVersion;

// The configured path of the OPC configuration file stays when its folder
// exists (the file itself may be new); otherwise the default replaces it.
bool usableFilePath(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && !info.isDir() && info.absoluteDir().exists();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui_(new Ui_MainWindow)
{
    initResources();
    constructing = true;
    hardware.clear();
    canScan_ = new CanScan(this);
    canScan_->setObjectName("canScan");
    // Sets the texts, makes the second tab current, then connects the slots by
    // name: that first selection reaches no slot.
    ui_->setupUi(this);

    lineStatusLabel = new QLabel(this);
    lineStatusLabel->setObjectName("lineStatusLabel");
    canStatusLabel = new QLabel(this);
    canStatusLabel->setObjectName("canStatusLabel");
    statusBar()->addPermanentWidget(lineStatusLabel, 0);
    statusBar()->addPermanentWidget(canStatusLabel, 0);

    // The widths 40, 80, 60 and 120; the first one widened where the tab's
    // 10-point font would cut off a four-digit CAN identifier.
    for (DeviceTable* table : {ui_->tableWidgetOpc, ui_->tableWidgetScan}) {
        const int widths[] = {40, 80, 60, 120};
        for (int column = 0; column < 4; ++column)
            table->setColumnWidth(column, widths[column]);
        const int margins = 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 8;
        table->setColumnWidth(0, qMax(40, table->fontMetrics().horizontalAdvance("2047") + margins));
    }

    helpAssistant =
        std::make_unique<HelpAssistant>(configtool::helpProgram(), configtool::helpCollectionFile());
    peakProcess = nullptr;

    const QIcon addIcon(QPixmap(":/images/left-arrow-16.png"));
    const QIcon removeIcon(QPixmap(":/images/cross-sign-16.png"));
    ui_->pushButton_2->setIcon(addIcon);
    ui_->pushButton_3->setIcon(addIcon);
    ui_->pushButton_4->setIcon(removeIcon);
    ui_->pushButton_5->setIcon(removeIcon);

    ui_->tabWidget->setCurrentIndex(0);

    // The edits take digits only, no more than the server's values have.
    ui_->lineEditCycleTime->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), this));
    ui_->lineEditLogLevel->setValidator(new QRegularExpressionValidator(
        QRegularExpression("[0-9]{0,2}|1[0-9]{2}|2[0-4][0-9]|25[0-5]"), this));  // 0 to 255

    setWindowTitle(tr("%1 Version %2").arg(kProgramName, kProgramVersion));

    canLine = 0;
    ui_->groupCanLines->setTitle("CAN lines");
    for (int i = 0; i < ui_->groupCanLines->bitCount(); ++i)
        ui_->groupCanLines->setBitText(i, QString("CAN%1").arg(i));
    connect(ui_->groupCanLines, &QBitBox::valueChanged, this, &MainWindow::valueChanged);

    readServerIni();

    lineOpen = false;
    fillingLineCombo = false;
    opcConfigLoaded = false;
    constructing = false;

    connectScan();
    logOnTimer = new QTimer(this);
    logOnTimer->setObjectName("logOnTimer");
    logOnTimer->setInterval(500);
    connect(logOnTimer, &QTimer::timeout, this, &MainWindow::TimerLogOn);
    logOnTimer->start();
}

MainWindow::~MainWindow()
{
    // A control panel still running ends with the window's children; that end
    // must not reach this half-destroyed window.
    if (peakProcess)
        peakProcess->disconnect(this);
    helpAssistant.reset();
    releaseCanLine();
    delete logOnTimer;
    logOnTimer = nullptr;
    ui_.reset();
}

// ---- the server's ini file --------------------------------------------------

void MainWindow::readServerIni()
{
    bitRate = 125;
    hardware.clear();
    QFile file(configtool::serverIniPath());
    if (file.open(QIODevice::ReadOnly)) {
        const configtool::IniValues values = configtool::readServerIni(file.readAll());
        file.close();
        hardware = values.hardware;
        bitRate = values.bitRate;
        for (int n = 0; n < 16; ++n) {
            if (values.lineMask & (1u << n))
                ui_->groupCanLines->setBitChecked(n, true);
        }
        if (values.opcConfigFile) {
            const QString path = usableFilePath(*values.opcConfigFile) ? *values.opcConfigFile
                                                                       : configtool::defaultOpcConfigPath();
            ui_->lineEditConfigFilePath->setText(QDir::toNativeSeparators(path));
        }
        if (values.cycleTime)
            ui_->lineEditCycleTime->setText(*values.cycleTime);
        if (values.logLevel)
            ui_->lineEditLogLevel->setText(*values.logLevel);
        if (values.logPath)
            ui_->lineEditLogPath->setText(*values.logPath);
        if (values.force)
            ui_->checkBoxForce->setChecked(*values.force);
        if (values.hasActiveLines) {
            ui_->checkBoxForce->hide();
            ui_->checkBoxFastCommMode->hide();
        }
        if (values.fastCommMode)
            ui_->checkBoxFastCommMode->setChecked(*values.fastCommMode);

        canLine = 0;
        for (int n = 0; n < 16; ++n) {
            if (ui_->groupCanLines->isBitChecked(n)) {
                canLine = static_cast<quint8>(n);
                break;
            }
        }
    }

    // An index the combo lacks (SYST_USB) leaves it without a selection; its slot keeps the name.
    if (hardware == "PEAK_USB")
        ui_->comboBoxHardware->setCurrentIndex(0);
    else if (hardware == "PEAK_PCI")
        ui_->comboBoxHardware->setCurrentIndex(1);
    else if (hardware == "SYST_USB")
        ui_->comboBoxHardware->setCurrentIndex(2);
    ui_->comboBoxBitRate->setCurrentIndex(bitRate == 125 ? 0 : 1);
}

QString MainWindow::opcConfigFileToWrite() const
{
    // Without line breaks (a pasted path may end in one), as the ini file's key takes it.
    QString path = ui_->lineEditConfigFilePath->text();
    path.remove('\r').remove('\n');
    return path.isEmpty() ? configtool::defaultOpcConfigPath() : path;
}

void MainWindow::reportFileError(const QString& message, const QString& path, const QString& error)
{
    desktop::prompts().critical(this, tr(kProgramName), message.arg(QDir::toNativeSeparators(path), error));
}

bool MainWindow::addServerIni(QList<configtool::FileToWrite>& files)
{
    const QString path = configtool::serverIniPath();
    QFile file(path);
    if (!file.exists())
        return true;  // the tool never creates the ini file
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(tr("The file %1 could not be read:\n%2"), path, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();

    configtool::IniChoices choices;
    choices.hardware = hardware;
    choices.bitRate = bitRate;
    for (int n = 0; n < 16; ++n) {
        if (ui_->groupCanLines->isBitChecked(n))
            choices.lineMask |= 1u << n;
    }
    choices.opcConfigFile = opcConfigFileToWrite();
    choices.cycleTime = ui_->lineEditCycleTime->text();
    choices.logLevel = ui_->lineEditLogLevel->text();
    choices.logPath = ui_->lineEditLogPath->text();
    choices.fastCommMode = ui_->checkBoxFastCommMode->isChecked();

    const QByteArray edited = configtool::editServerIni(text, choices);
    // A hardware type the file has no block for: its active block would be
    // commented out, and the server would find no hardware at all.
    if (configtool::namesActiveHardware(text) && !configtool::namesActiveHardware(edited)) {
        desktop::prompts().critical(
            this, tr(kProgramName),
            tr("The ini file %1 has no lines for the hardware type %2: the OPC server could not open "
               "its CAN lines.\n\nPlease choose the hardware type of the ini file; nothing has been written.")
                .arg(QDir::toNativeSeparators(path), hardware));
        return false;
    }
    // A line the server would cut would look written and yet not work.
    if (const auto line = configtool::lineTheServerWouldCut(edited)) {
        desktop::prompts().critical(
            this, tr(kProgramName),
            tr("The OPC server reads at most %1 characters of a line of its ini file, and this line is "
               "longer:\n%2\n\nPlease choose a shorter path or value; nothing has been written.")
                .arg(configtool::kServerLineChars)
                .arg(QString::fromUtf8(*line)));
        return false;
    }
    // A value the server would change or not use would look written and yet not work.
    if (const auto refused =
            configtool::valueTheServerWouldNotUse(configtool::readServerIni(text), choices)) {
        desktop::prompts().critical(
            this, tr(kProgramName),
            tr("%1: the OPC server does not use \"%2\" as it stands; it takes %3.\n\nPlease correct the "
               "value; nothing has been written.")
                .arg(refused->field, refused->value, refused->accepted));
        return false;
    }
    files.append({path, edited});
    return true;
}

// ---- the OPC configuration file and the selection ---------------------------

void MainWindow::addOpcConfigFile(QList<configtool::FileToWrite>& files) const
{
    const QList<DeviceEntry>& entries = ui_->tableWidgetOpc->entries();
    if (entries.isEmpty())
        return;  // an empty selection leaves the file as it is
    files.append({opcConfigFileToWrite(), configtool::opcConfigText(configtool::opcConfigLines(entries))});
}

bool MainWindow::readOpcConfigFile()
{
    // The file that Finish will replace, when it is there: filled from the
    // default file instead, the selection would overwrite it with other devices.
    QString path = opcConfigFileToWrite();
    if (!QFileInfo(path).isFile())
        path = configtool::defaultOpcConfigPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    file.close();
    const configtool::OpcConfigReading reading = configtool::readOpcConfig(text);
    ui_->tableWidgetOpc->addDevices(reading.devices);
    renewSelectedCount();
    opcConfigLoaded = true;
    if (!reading.dropped.isEmpty())
        reportDroppedLines(path, reading, text.contains('\r') && !text.contains('\n'));
    return true;
}

// Lines the server would drop are not shown, and so not written again as other
// devices. What Finish does with the file depends on the selection then: an
// empty one leaves the file as it is.
void MainWindow::reportDroppedLines(const QString& path, const configtool::OpcConfigReading& reading,
                                    bool crOnly)
{
    constexpr int kShown = 20;
    const QStringList& dropped = reading.dropped;
    QStringList shown = dropped.mid(0, kShown);
    if (dropped.size() > kShown)
        shown << tr("... and %1 more lines.").arg(dropped.size() - kShown);
    QString text =
        reading.devices.isEmpty()
            ? tr("The OPC server does not use these lines of %1, so they are not shown. While no device is "
                 "selected, Finish leaves the file as it is; with devices selected, it writes the file with "
                 "those devices only, without these lines:\n\n%2")
            : tr("The OPC server does not use these lines of %1, so they are not shown and Finish writes the "
                 "file without them:\n\n%2");
    text = text.arg(QDir::toNativeSeparators(path), shown.join('\n'));
    if (crOnly)
        text += tr("\n\nThe lines of this file end in a carriage return alone, which the OPC server does not "
                   "take as a line end: it reads the whole file as one line.");
    desktop::prompts().warning(this, tr(kProgramName), text);
}

void MainWindow::renewSelectedCount()
{
    quint16 modules = 0;
    quint16 crates = 0;
    ui_->tableWidgetOpc->countDevices(modules, crates);
    ui_->lbl_selectedModules->setText(
        QString("%1 modules selected, %2 crates selected").arg(modules).arg(crates));
}

void MainWindow::on_pushButton_2_clicked()
{
    quint16 canId;
    quint8 deviceClass;
    quint8 channels;
    QString name;
    if (!ui_->tableWidgetScan->entryAt(ui_->tableWidgetScan->currentRow(), canId, deviceClass, channels,
                                       name))
        return;
    ui_->tableWidgetOpc->addDevice(canId, deviceClass, channels, name);
    renewSelectedCount();
}

void MainWindow::on_pushButton_3_clicked()
{
    QList<DeviceEntry> entries;
    for (int row = 0; row < ui_->tableWidgetScan->rowCount(); ++row) {
        DeviceEntry entry;
        if (ui_->tableWidgetScan->entryAt(row, entry.canId, entry.deviceClass, entry.channels, entry.name))
            entries.append(entry);
    }
    ui_->tableWidgetOpc->addDevices(entries);
    renewSelectedCount();
}

void MainWindow::on_pushButton_4_clicked()
{
    ui_->tableWidgetOpc->removeDevice(ui_->tableWidgetOpc->currentRow());
    renewSelectedCount();
}

void MainWindow::on_pushButton_5_clicked()
{
    ui_->tableWidgetOpc->clearDevices();
    renewSelectedCount();
}

// Finish: a file that cannot be written keeps the window open, and both files as
// they were. The OPC configuration file is replaced first, so that the ini file
// never names one that was not written.
void MainWindow::on_pushButton_6_clicked()
{
    QList<configtool::FileToWrite> files;
    addOpcConfigFile(files);
    if (!addServerIni(files))
        return;
    QString path;
    QString error;
    if (!configtool::writeFilesAtomically(files, &path, &error)) {
        reportFileError(tr("The file %1 could not be written:\n%2"), path, error);
        return;
    }
    close();
}

// ---- the first tab ----------------------------------------------------------

void MainWindow::on_pushButton_Next_clicked()
{
    ui_->tabWidget->setCurrentIndex(1);
}

void MainWindow::valueChanged(int value)
{
    ui_->pushButton_Next->setEnabled(value != 0);
}

void MainWindow::on_comboBoxBitRate_currentIndexChanged(int index)
{
    bitRate = index == 1 ? 250 : 125;
}

void MainWindow::on_comboBoxHardware_currentIndexChanged(int index)
{
    hardware = index == 0 ? "PEAK_USB" : index == 1 ? "PEAK_PCI" : "SYST_USB";
}

void MainWindow::on_lineEditLogPath_textChanged(const QString& text)
{
    if (QDir(text).exists())
        ui_->labelLogPathWarning->clear();
    else
        ui_->labelLogPathWarning->setText(tr("<font color=\"red\">Warning: Path does not exist!"));
}

void MainWindow::on_buttonSelectLogPath_clicked()
{
    const QString directory = desktop::prompts().getExistingDirectory(
        this, tr("Select a directory where the log files should be stored:"), ui_->lineEditLogPath->text());
    if (!directory.isEmpty())
        ui_->lineEditLogPath->setText(QDir::toNativeSeparators(directory));
}

void MainWindow::on_buttonSelectConfigFile_clicked()
{
    const QString file =
        desktop::prompts().getSaveFileName(this, tr("Select OPC namespace configuration file"),
                                           ui_->lineEditConfigFilePath->text(), "Text files (*.txt)");
    if (!file.isEmpty())
        ui_->lineEditConfigFilePath->setText(QDir::toNativeSeparators(file));
}

// The adapter's control panel: the configured program with its arguments,
// started without a shell; none configured starts nothing.
void MainWindow::on_buttonPeakHardware_clicked()
{
    const QString program = configtool::controlPanelProgram();
    if (program.isEmpty())
        return;
    if (!peakProcess) {
        peakProcess = new QProcess(this);
        connect(peakProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                &MainWindow::peakControlPanelClosed);
    }
    if (peakProcess->state() != QProcess::NotRunning)
        return;  // one panel at a time
    peakProcess->start(program, configtool::controlPanelArguments(), QIODevice::ReadWrite);
}

void MainWindow::peakControlPanelClosed(int exitCode)
{
    qDebug() << "Peak Control Panel closed, exit code" << exitCode;
}

void MainWindow::on_buttonHelp_clicked()
{
    helpAssistant->showDocumentation(ui_->tabWidget->currentIndex() == 1 ? "index.html#moduleConfiguration"
                                                                         : "index.html");
}
