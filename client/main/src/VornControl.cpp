#include "client/main/VornControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/device/BaseModule.h"
#include "client/device/DeviceCalls.h"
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
    : QMainWindow(parent), ui_(std::make_unique<Ui::VornControl>()), environment_(std::move(environment)),
      liveInsertionLabel_(new QLabel), controllerStatusLabel_(new QLabel)
{
    // No call of this thread waits on the server longer than a tick's budget.
    device_calls::boundCallsOfThisThread(std::chrono::milliseconds(kCallBudgetMs));
    // A command the server is not asked to carry out says so where the operator looks.
    device_calls::whenWriteNotSent([window = QPointer<VornControl>(this)] {
        if (window)
            window->statusBar()->showMessage(notSentText());
    });
    pass_ = std::make_unique<ModulePass>(std::chrono::milliseconds(kRefreshIntervalMs), [this] {
        QMetaObject::invokeMethod(
            this, [this] { passReadsArrived(); }, Qt::QueuedConnection);
    });
    profilePath_ = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    qDebug() << "Using Profile path:" << profilePath_;

    ui_->setupUi(this);
    setProgramTitle();

    const QStringList& arguments = environment_.arguments;
    const bool serviceAccess =
        arguments.size() >= 2 && service_secret::matches(service_secret::kServiceWordKey, arguments.at(1),
                                                         environment_.serviceSecretsFile);
    ui_->actionSpecialMode->setEnabled(serviceAccess);
    factoryFlags_.fill(serviceAccess);

    ui_->table->setContextMenuPolicy(Qt::CustomContextMenu);
    ui_->lstModules->setContextMenuPolicy(Qt::CustomContextMenu);

    refreshTimer_ = environment_.makeTimer(this);
    refreshTimer_->setInterval(kRefreshIntervalMs);
    connect(refreshTimer_, &TickTimer::timeout, this, &VornControl::refreshTimerUpdate);
    automaticTimer_ = environment_.makeTimer(this);
    automaticTimer_->setInterval(kAutomaticIntervalMs);
    connect(automaticTimer_, &TickTimer::timeout, this, &VornControl::autoTimerUpdate);
    rebuildTimer_ = environment_.makeTimer(this);
    connect(rebuildTimer_, &TickTimer::timeout, this, &VornControl::rebuildTimerUpdate);

    ui_->table->setFocus();
    ui_->table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fitColumns();
    // Long bit lists wrap at their commas instead of being cut off.
    for (QLabel* words : {ui_->lblModuleControl, ui_->lblModuleStatus, ui_->lblModuleEventStatus,
                          ui_->lblChannelControl, ui_->lblChannelStatus, ui_->lblChannelEventStatus}) {
        words->setWordWrap(true);
    }
    connect(ui_->table, &HvTable::cellDataChanged, this, &VornControl::tableCellDataChanged);

    for (QAction* hidden : {ui_->actionProgramNewBaseAddress, ui_->actionSystemReset, ui_->actionInterlockOut,
                            ui_->actionController, ui_->actionSetCrateAddress}) {
        hidden->setVisible(false);
    }

    statusBar()->addPermanentWidget(liveInsertionLabel_);
    statusBar()->addPermanentWidget(controllerStatusLabel_);

    initModuleAccess();
    runningTime_.start();
}

VornControl::~VornControl()
{
    // No read of the module pass comes in any more.
    pass_->stopReading();
    // The script is aborted and its thread ended before any module goes.
    delete scriptThread_;
    scriptThread_ = nullptr;
    // The dialogs go before the devices whose values they were shown.
    deleteDialogs();
    delete rebuildTimer_;
    rebuildTimer_ = nullptr;
    delete refreshTimer_;
    refreshTimer_ = nullptr;
    delete automaticTimer_;
    automaticTimer_ = nullptr;
    modules_.clear();
    crates_.clear();
    controller_.reset();
}

BaseModule* VornControl::module(int index) const
{
    return index >= 0 && index < moduleCount() ? modules_[index].get() : nullptr;
}

BaseModule* VornControl::currentModule() const
{
    return module(currentModule_);
}

int VornControl::moduleState(int index) const
{
    return pass_->state(index);
}

bool VornControl::factoryFlag(int index) const
{
    return index >= 0 && index < kMaxModules && factoryFlags_[index];
}

void VornControl::delay(int milliseconds)
{
    const ModuleBusy busy(*this);
    const auto now = [this] {
        return environment_.timeOfDay ? environment_.timeOfDay() : QTime::currentTime();
    };
    // On the time of day: a deadline past midnight lies before the start, so
    // such a wait returns at once.
    const QTime deadline = now().addMSecs(milliseconds);
    // Events, timers and input go on during the wait; between them the thread
    // sleeps until the next event or the wake-up. The wake-up comes when the
    // wait's time has run on the monotonic clock too, and once that has passed
    // (a time of day set back) every millisecond, until the time of day
    // reaches the deadline.
    const QDeadlineTimer elapsed(std::max(milliseconds, 0), Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (QTime time = now(); time < deadline; time = now()) {
        const qint64 left = std::min<qint64>(time.msecsTo(deadline), elapsed.remainingTime());
        wake.start(static_cast<int>(std::clamp<qint64>(left, 1, kMaxEventSliceMs)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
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
    ui_->retranslateUi(this);
    setProgramTitle();
    if (currentModule())
        pass_->headerDueAgain(currentModule_);
}

void VornControl::closeEvent(QCloseEvent* event)
{
    const ModuleBusy busy(*this);
    const int behaviour = client_settings::onExitBehaviour();
    refreshTimer_->stop();
    if (behaviour == client_settings::AskFirst && moduleCount() > 0) {
        const auto answer =
            desktop::prompts().question(this, tr("vorn OPC Control"), tr("Ramp down all high voltages?"),
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
            // Cancel, or the box closed without an answer
            refreshTimer_->start();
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
    HvTable& table = *ui_->table;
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
    const int windowWidth = tableWidth + ui_->lstModules->maximumWidth() + kMarginsAndSpacing;
    if (windowWidth > width())
        resize(windowWidth, height());
}

void VornControl::switchEveryChannelOff()
{
    for (const auto& module : modules_)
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
