#include "client/main/VornControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>

#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/device/BaseModule.h"
#include "client/device/PassReadAhead.h"
#include "client/device/RefreshSnapshot.h"
#include "client/main/ChannelStatusCell.h"
#include "client/main/ClientSettings.h"
#include "client/main/DeviceFactory.h"
#include "client/main/ServiceSecret.h"
#include "client/procedures/VoltageStepper.h"
#include "client/script/ScriptThread.h"
#include "desktop/Prompts.h"
#include "ui_VornControl.h"

namespace {
const char* const kProgramName = "vorn OPC Control";
const char* const kProgramVersion = "1.0";
constexpr int kMaxEventSliceMs = 100;
}  // namespace

VornControlEnvironment VornControlEnvironment::standard()
{
    return {std::make_shared<OpcDeviceFactory>(), [](QObject* parent) { return new TickTimer(parent); },
            QCoreApplication::arguments()};
}

VornControl::VornControl(QWidget* parent) : VornControl(VornControlEnvironment::standard(), parent) {}

VornControl::VornControl(VornControlEnvironment environment, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::VornControl>()), m_environment(std::move(environment)),
      m_liveInsertionLabel(new QLabel), m_controllerStatusLabel(new QLabel)
{
    m_passReadAhead = std::make_unique<PassReadAhead>([this] {
        QMetaObject::invokeMethod(
            this, [this] { passReadsArrived(); }, Qt::QueuedConnection);
    });
    m_profilePath = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    qDebug() << "Using Profile path:" << m_profilePath;

    ui->setupUi(this);
    setProgramTitle();

    const QStringList& arguments = m_environment.arguments;
    const bool serviceAccess =
        arguments.size() >= 2 && service_secret::matches(service_secret::kServiceWordKey, arguments.at(1),
                                                         m_environment.serviceSecretsFile);
    ui->actionSpecialMode->setEnabled(serviceAccess);
    m_factoryFlags.fill(serviceAccess);

    ui->table->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->lstModules->setContextMenuPolicy(Qt::CustomContextMenu);

    m_refreshTimer = m_environment.makeTimer(this);
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &TickTimer::timeout, this, &VornControl::refreshTimerUpdate);
    m_automaticTimer = m_environment.makeTimer(this);
    m_automaticTimer->setInterval(kAutomaticIntervalMs);
    connect(m_automaticTimer, &TickTimer::timeout, this, &VornControl::autoTimerUpdate);
    m_rebuildTimer = m_environment.makeTimer(this);
    connect(m_rebuildTimer, &TickTimer::timeout, this, &VornControl::rebuildTimerUpdate);

    ui->table->setFocus();
    ui->table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fitColumns();
    // Long bit lists wrap at their commas instead of being cut off.
    for (QLabel* words : {ui->lblModuleControl, ui->lblModuleStatus, ui->lblModuleEventStatus,
                          ui->lblChannelControl, ui->lblChannelStatus, ui->lblChannelEventStatus}) {
        words->setWordWrap(true);
    }
    connect(ui->table, &HvTable::cellDataChanged, this, &VornControl::tableCellDataChanged);

    for (QAction* hidden : {ui->actionProgramNewBaseAddress, ui->actionSystemReset, ui->actionInterlockOut,
                            ui->actionController, ui->actionSetCrateAddress}) {
        hidden->setVisible(false);
    }

    statusBar()->addPermanentWidget(m_liveInsertionLabel);
    statusBar()->addPermanentWidget(m_controllerStatusLabel);

    initModuleAccess();
    m_runningTime.start();
}

VornControl::~VornControl()
{
    // No read of the module pass comes in any more.
    m_passReadAhead.reset();
    // The script is aborted and its thread ended before any module goes.
    delete m_scriptThread;
    m_scriptThread = nullptr;
    // The dialogs go before the devices whose values they were shown.
    deleteDialogs();
    delete m_rebuildTimer;
    m_rebuildTimer = nullptr;
    delete m_refreshTimer;
    m_refreshTimer = nullptr;
    delete m_automaticTimer;
    m_automaticTimer = nullptr;
    m_modules.clear();
    m_crates.clear();
    m_controller.reset();
}

BaseModule* VornControl::module(int index) const
{
    return index >= 0 && index < moduleCount() ? m_modules[index].get() : nullptr;
}

BaseModule* VornControl::currentModule() const
{
    return module(m_currentModule);
}

int VornControl::moduleState(int index) const
{
    return index >= 0 && index < kMaxModules ? m_moduleStates[index] : Connecting;
}

bool VornControl::factoryFlag(int index) const
{
    return index >= 0 && index < kMaxModules && m_factoryFlags[index];
}

void VornControl::delay(int milliseconds)
{
    const ModuleBusy busy(*this);
    const auto now = [this] {
        return m_environment.timeOfDay ? m_environment.timeOfDay() : QTime::currentTime();
    };
    // On the time of day: a deadline past midnight lies before the start, so
    // such a wait returns at once.
    const QTime deadline = now().addMSecs(milliseconds);
    while (now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, kMaxEventSliceMs);
}

void VornControl::setProgramTitle()
{
    setWindowTitle(tr("%1 Version %2").arg(QLatin1String(kProgramName), QLatin1String(kProgramVersion)));
}

void VornControl::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The form sets its own texts again, its window title and empty header
    // labels included: the program's title stays, and the next tick shows the
    // current module's header again.
    ui->retranslateUi(this);
    setProgramTitle();
    if (currentModule() && m_moduleStates[m_currentModule] == Connected)
        m_moduleStates[m_currentModule] = ConnectedHeaderDue;
}

void VornControl::closeEvent(QCloseEvent* event)
{
    const ModuleBusy busy(*this);
    const int behaviour = client_settings::onExitBehaviour();
    m_refreshTimer->stop();
    if (behaviour == client_settings::AskFirst && moduleCount() > 0) {
        const auto answer =
            desktop::prompts().question(this, tr("vorn OPC Control"), tr("Ramp down all high voltages?"),
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
            // Cancel, or the box closed without an answer
            m_refreshTimer->start();
            event->ignore();
            return;
        }
        stopScript();
        if (answer == QMessageBox::Yes)
            switchEveryChannelOff();
        event->accept();
        return;
    }
    // A running script must not switch channels on again behind the window.
    stopScript();
    if (behaviour != client_settings::LeaveOn)
        switchEveryChannelOff();
    event->accept();
}

// No heading or status is cut off: the number columns are at least as wide
// as their widest heading and share the width that is left, the status column
// is as wide as its longest text. The window opens wide enough for all of
// them; made narrower, the table scrolls.
void VornControl::fitColumns()
{
    constexpr int kStatusColumn = hv_table::Status;
    constexpr int kNumberColumns = hv_table::Status;  // every column left of the status
    constexpr int kPadding = 16;
    constexpr int kMarginsAndSpacing = 40;
    HvTable& table = *ui->table;
    QHeaderView& header = *table.horizontalHeader();
    const QFontMetrics headings = header.fontMetrics();
    const QFontMetrics cells = table.fontMetrics();

    const int numberWidth = qMax(headings.horizontalAdvance(tr("Vnominal (%1)").arg("kV")),
                                 headings.horizontalAdvance(tr("Inominal (%1)").arg("mA"))) +
                            kPadding;
    int statusWidth = headings.horizontalAdvance(tr("Status"));
    for (const QString& text : channelStatusTexts())
        statusWidth = qMax(statusWidth, cells.horizontalAdvance(text));
    statusWidth += kPadding;
    header.setMinimumSectionSize(numberWidth);
    header.setSectionResizeMode(kStatusColumn, QHeaderView::Interactive);
    header.resizeSection(kStatusColumn, statusWidth);

    const int rowHeadings = cells.horizontalAdvance(tr("Channel %1").arg(31)) + kPadding;
    const int scrollBar = table.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &table);
    const int tableWidth =
        rowHeadings + kNumberColumns * numberWidth + statusWidth + scrollBar + 2 * table.frameWidth();
    const int windowWidth = tableWidth + ui->lstModules->maximumWidth() + kMarginsAndSpacing;
    if (windowWidth > width())
        resize(windowWidth, height());
}

void VornControl::switchEveryChannelOff()
{
    for (const auto& module : m_modules)
        module->SetSelectedChannelsOff(0xFFFFFFFFu);
}

void VornControl::on_actionQuit_triggered()
{
    close();
}

void VornControl::on_actionAboutQt_triggered()
{
    desktop::prompts().aboutQt(this);
}
