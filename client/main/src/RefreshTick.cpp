// The 125 ms refresh tick: connection states of every module, the current
// module's header, its words once per pass over the table, and one table row.
#include <QDebug>
#include <QLabel>
#include <QScopedValueRollback>

#include <limits>
#include <optional>
#include <utility>

#include "client/dialogs/service/DialogCrate.h"
#include "client/dialogs/service/DialogOverview.h"
#include "client/dialogs/service/DialogStatistic.h"
#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/device/BaseModule.h"
#include "client/device/PassReadAhead.h"
#include "client/device/RefreshSnapshot.h"
#include "client/device/StatusBits.h"
#include "client/main/ChannelStatusCell.h"
#include "client/main/VornControl.h"
#include "ui_VornControl.h"

namespace {

const QColor kNumberColour(Qt::white);

using namespace hv_table;

bool hasNoCurrentRamp(int deviceClass)
{
    return deviceClass == 21 || deviceClass == 29;
}

QString hex4(quint32 word)
{
    return QStringLiteral("0x%1").arg(word, 4, 16, QLatin1Char('0'));
}

// A bit list with a break opportunity (a zero-width space) after each comma,
// so that its label can wrap a long list.
void showBitNames(QLabel* label, QString names)
{
    label->setText(names.replace(QLatin1Char(','), QStringLiteral(",\u200B")));
}

}  // namespace

void VornControl::refreshTimerUpdate()
{
    // A dialog's slot may run a sequence that waits: no rebuild meanwhile.
    const ModuleBusy busy(*this);
    updateCrates();
    advanceConnectionStates();
    BaseModule* module = currentModule();
    if (!module) {
        watchServerWithoutModules();
        return;
    }

    const int serialNumber = module->GetModuleSerialNumber();
    int& state = m_moduleStates[m_currentModule];
    if (state == Lost) {
        ui->lblConnect->setText(tr("<font color=\"red\">Can not connect to Module!"));
        ui->table->setEnabled(false);
        updateServerStatus();
        return;
    }
    if (state == ConnectedHeaderDue) {
        state = Connected;
        showModuleHeader(*module, serialNumber);
        if (m_factoryFlags[m_currentModule]) {
            m_factoryFlags[m_currentModule] = false;
            on_actionFactorySettings_triggered();
        }
    }

    const int rows = ui->table->rowCount();
    // The module's words and this tick's table row, in one request.
    const RefreshSnapshot rowReads({module}, OpcModule::RefreshPass::Row,
                                   m_rowCounter < rows ? m_rowCounter : 0);
    const quint32 control = module->GetModuleControl() & 0xFFFFu;
    emit updateModuleControl(serialNumber, control);
    const quint32 status = module->GetModuleStatus() & 0xFFFFu;
    emit updateModuleStatus(serialNumber, status);
    const int deviceClass = module->deviceClass();

    if (m_rowCounter >= rows || (status & module_status::kSpecialMode)) {
        // The table's rows wait with the pass: no row is drawn ahead of it.
        if (!(status & module_status::kSpecialMode) && passWaitsForItsReads(*module))
            return;
        runModulePass(*module, serialNumber, rows, control, status, deviceClass);
        if (status & module_status::kSpecialMode)
            return;
    }
    if (m_rowCounter < rows)
        drawRow(*module, serialNumber, m_rowCounter, deviceClass);
    ++m_rowCounter;
}

void VornControl::updateCrates()
{
    if (!m_crateDialog || !m_crateDialog->isVisible())
        return;
    if (++m_crateTicks < 1000 / kRefreshIntervalMs)
        return;
    m_crateTicks = 0;
    for (const auto& crate : m_crates) {
        const int serialNumber = crate->GetCrateSerialNumber();
        emit updateCrateSupply5V(serialNumber, crate->GetCrateSupply5V());
        emit updateCrateSupply24V(serialNumber, crate->GetCrateSupply24V());
        emit updateCrateBattery24V(serialNumber, crate->GetCrateBattery24V());
        emit updateCrateTemperatureBackPlane(serialNumber, crate->GetCrateTemperatureBackPlane());
        emit updateCrateTemperaturePowerSupply(serialNumber, crate->GetCrateTemperaturePowerSupply());
        emit updateCrateStatus(serialNumber, crate->GetCrateStatus());
        emit updateCratePowerOn(serialNumber, crate->GetCratePowerOn());
    }
}

bool VornControl::statisticTakesOneSweep() const
{
    return m_statisticDialog && m_statisticDialog->isOnceMode();
}

bool VornControl::sweepWanted() const
{
    return (m_overviewDialog && m_overviewDialog->isVisible()) || statisticTakesOneSweep();
}

// The module pass's values are read on the read-ahead thread, for the
// module and, when wanted, the sweep over all; the pass runs on the tick that
// finds them in (at once when they come in while the refresh runs). The first
// pass over a module just chosen, and modules read item by item, read on
// this thread as the pass goes.
bool VornControl::passWaitsForItsReads(BaseModule& module)
{
    if (std::exchange(m_passReadsNow, false))
        return false;
    const bool sweep = sweepWanted();
    const PassReadAhead::Key key{&module, sweep};
    if (auto read = m_passReadAhead->take(key, std::chrono::milliseconds(kRefreshIntervalMs))) {
        m_passSnapshot = std::make_unique<RefreshSnapshot>(std::move(*read));
        return false;
    }
    if (m_passReadAhead->underWay())
        return true;
    RefreshReads reads;
    addRefreshReads(reads, {&module}, OpcModule::RefreshPass::Module);
    if (sweep)
        addRefreshReads(reads, allModules(), OpcModule::RefreshPass::Sweep);
    if (reads.empty())
        return false;
    m_passReadAhead->start(key, std::move(reads));
    return true;
}

void VornControl::passReadsArrived()
{
    if (m_passReadAhead && m_passReadAhead->waiting() && m_refreshTimer->isActive())
        refreshTimerUpdate();
}

std::vector<BaseModule*> VornControl::allModules() const
{
    std::vector<BaseModule*> modules;
    for (const auto& listed : m_modules)
        modules.push_back(listed.get());
    return modules;
}

// Every channel of every module, each with its own serial number and units.
void VornControl::sweepAllModules(bool alreadyRead)
{
    const QScopedValueRollback<bool> sweeping(m_sweeping, true);
    std::optional<RefreshSnapshot> snapshot;
    if (!alreadyRead)
        snapshot.emplace(allModules(), OpcModule::RefreshPass::Sweep);
    for (const auto& listed : m_modules) {
        BaseModule& module = *listed;
        const int serialNumber = module.GetModuleSerialNumber();
        const int channels = module.GetModuleChannelNumber();
        emit updateModuleTemperature(serialNumber, module.GetModuleTemperature());
        for (int channel = 0; channel < channels; ++channel) {
            const QString voltageUnit = module.voltageUnit(channel);
            emit updateChannelVoltageMeasure(serialNumber, channel, module.GetChannelVoltageMeasure(channel),
                                             voltageUnit);
            emit updateChannelCurrentMeasure(serialNumber, channel, module.GetChannelCurrentMeasure(channel),
                                             module.currentUnit(channel));
            emit updateChannelVoltage(serialNumber, channel, module.GetChannelVoltageSet(channel),
                                      voltageUnit);
            emit updateChannelStatus(serialNumber, channel, module.GetChannelStatus(channel));
        }
    }
    emit updateAllModulesComplete();
}

void VornControl::advanceConnectionStates()
{
    const RefreshSnapshot snapshot(allModules(), OpcModule::RefreshPass::States);
    for (int index = 0; index < moduleCount(); ++index) {
        BaseModule& module = *m_modules[index];
        const int serialNumber = module.GetModuleSerialNumber();
        int& state = m_moduleStates[index];
        if (state == Connecting || state == Lost) {
            // A module never seen connected stays "Connecting...", never "Not connected".
            if (state == Connecting)
                setModuleListText(index, QStringLiteral("Connecting..."));
            if (module.connected() && serialNumber != 0) {
                setModuleListText(index, QString::number(serialNumber));
                state = ConnectedHeaderDue;
            }
        } else if (!module.connected()) {
            setModuleListText(index, QStringLiteral("Not connected"));
            state = Lost;
        }
    }
}

void VornControl::showModuleHeader(BaseModule& module, int serialNumber)
{
    const QString modelName = module.firmwareName();
    ui->lblModuleType->setText(modelName);
    ui->lblSerial->setText(tr("%1").arg(serialNumber));
    ui->lblFirmware->setText(module.GetModuleFirmwareRelease());
    const quint32 decoder = module.GetModuleDecoderRelease();
    ui->lblVmeDec->setText(tr("%1.%2 / %3.%4")
                               .arg((decoder >> 24) & 0xFF)
                               .arg((decoder >> 16) & 0xFF)
                               .arg((decoder >> 8) & 0xFF)
                               .arg(decoder & 0xFF));
    ui->lblConnect->setText(
        tr("Connected to %1 sn. %2 at %3").arg(modelName).arg(serialNumber).arg(module.GetModuleAddress()));
    ui->table->setEnabled(true);
    ui->table->setChannelCount(module.GetModuleChannelNumber());
    statusBar()->clearMessage();
}

void VornControl::runModulePass(BaseModule& module, int serialNumber, int rows, quint32 control,
                                quint32 status, int deviceClass)
{
    // What was read ahead for this pass (the sweep's values with it when it
    // sweeps), or a read on this thread now.
    const std::unique_ptr<RefreshSnapshot> readAhead = std::move(m_passSnapshot);
    const bool sweepRead = readAhead && readAhead->complete();
    std::optional<RefreshSnapshot> readNow;
    if (!sweepRead)
        readNow.emplace(std::vector<BaseModule*>{&module}, OpcModule::RefreshPass::Module);
    m_rowCounter = 0;
    updateServerStatus();
    m_liveInsertionLabel->setText(m_controller->liveInsertionMode()
                                      ? QStringLiteral("<font color=\"green\">Live Insertion active.")
                                      : QString());

    showColumnHeaders(module.voltageUnit(0), module.currentUnit(0));

    emit updateModuleSupplyP5(serialNumber, module.GetModuleSupplyP5());
    emit updateModuleSupplyP12(serialNumber, module.GetModuleSupplyP12());
    emit updateModuleSupplyN12(serialNumber, module.GetModuleSupplyN12());
    emit updateModuleTemperature(serialNumber, module.GetModuleTemperature());
    emit updateModuleVoltageHardwareLimit(serialNumber, module.GetModuleVoltageLimit());
    emit updateModuleCurrentHardwareLimit(serialNumber, module.GetModuleCurrentLimit());

    ui->lblVRampSpeed->setText(tr("%1 %/s").arg(double(module.GetModuleVoltageRampSpeed())));
    ui->lblIRampSpeed->setText(hasNoCurrentRamp(deviceClass)
                                   ? QStringLiteral("-----")
                                   : tr("%1 %/s").arg(double(module.GetModuleCurrentRampSpeed())));

    const quint32 eventStatus = module.GetModuleEventStatus();
    const quint32 eventMask = module.GetModuleEventMask();
    const quint32 restartTime = module.GetModuleRestartTime();
    const HvxModuleStatusBits bits;
    showBitNames(ui->lblModuleControl, bits.controlText(control));
    showBitNames(ui->lblModuleStatus, bits.statusText(status));
    showBitNames(ui->lblModuleEventStatus, bits.eventStatusText(eventStatus));
    ui->lblModuleEventMask->setText(hex4(eventMask));
    emit updateModuleControl(serialNumber, control);
    emit updateModuleStatus(serialNumber, status);
    emit updateModuleEventStatus(serialNumber, eventStatus);
    emit updateModuleEventMask(serialNumber, eventMask);
    emit updateModuleRestartTime(serialNumber, restartTime);
    emit updateModuleEventChannelStatus(serialNumber, module.GetModuleEventChannelStatus());
    emit updateModuleEventChannelMask(serialNumber, module.GetModuleEventChannelMask());
    emit updateModuleEventGroupStatus(serialNumber, module.GetModuleEventGroupStatus());
    emit updateModuleEventGroupMask(serialNumber, module.GetModuleEventGroupMask());

    if (status & module_status::kSpecialMode) {
        const quint32 command = module.GetModuleSpecialControlCommand();
        const quint32 specialStatus = module.GetModuleSpecialControlStatus();
        qDebug().noquote() << QString::asprintf(
            "%lld: SpecialControlCommand = %08X, SpecialControlStatus = %08X",
            static_cast<long long>(runningMs()), command, specialStatus);
        emit updateModuleSpecialControlStatus(serialNumber, command, specialStatus);
        return;
    }
    if (status & module_status::kStop) {
        for (int channel = 0; channel < rows; ++channel) {
            emit updateChannelVoltageHardwareNominal(serialNumber, channel,
                                                     module.GetChannelVoltageHardwareNominal(channel),
                                                     module.voltageUnit(channel));
            emit updateChannelCurrentHardwareNominal(serialNumber, channel,
                                                     module.GetChannelCurrentHardwareNominal(channel),
                                                     module.currentUnit(channel));
        }
    }
    emit updateInterlockStatus(serialNumber, module.GetModuleIlkOutStatus());
    emit updateInterlockControl(serialNumber, module.GetModuleIlkOutControl());
    emit updateInterlockCount(serialNumber, module.GetModuleIlkOutCount());
    emit updateInterlockLastTrigger(serialNumber, module.GetModuleIlkOutLastTrigger());
    emit updateInterlockChannelActualActive(serialNumber, module.GetModuleIlkOutChnActualActive());
    emit updateInterlockChannelEverTriggered(serialNumber, module.GetModuleIlkOutChnEverTriggered());
    if (sweepWanted())
        sweepAllModules(sweepRead);
}

// Without a unit (no module shown yet) the headings name only the quantity.
void VornControl::showColumnHeaders(const QString& voltageUnit, const QString& currentUnit)
{
    const auto heading = [](const QString& quantity, const QString& unit) {
        return unit.isEmpty() ? quantity : tr("%1 (%2)").arg(quantity, unit);
    };
    HvTable& table = *ui->table;
    table.setColumnHeader(VSet, heading(tr("Vset"), voltageUnit));
    table.setColumnHeader(VMeas, heading(tr("Vmeas"), voltageUnit));
    table.setColumnHeader(VNominal, heading(tr("Vnominal"), voltageUnit));
    table.setColumnHeader(ISet, heading(tr("Iset"), currentUnit));
    table.setColumnHeader(IMeas, heading(tr("Imeas"), currentUnit));
    table.setColumnHeader(INominal, heading(tr("Inominal"), currentUnit));
    table.setColumnHeader(Status, tr("Status"));
}

void VornControl::forgetShownModule()
{
    if (m_passReadAhead)
        m_passReadAhead->forget();
    // The new module is shown on the next tick, whole: that pass reads at once.
    m_passReadsNow = true;
    ui->table->clearContents();
    showColumnHeaders(QString(), QString());
    for (QLabel* label : {ui->lblConnect, ui->lblModuleType, ui->lblSerial, ui->lblFirmware, ui->lblVmeDec,
                          ui->lblVRampSpeed, ui->lblIRampSpeed, ui->lblModuleControl, ui->lblModuleStatus,
                          ui->lblModuleEventStatus, ui->lblModuleEventMask, ui->lblChannelControl,
                          ui->lblChannelStatus, ui->lblChannelEventStatus, ui->lblChannelEventMask}) {
        label->clear();
    }
    // The next tick runs the module pass, whichever row it had come to and
    // however many channels the new module has.
    m_rowCounter = std::numeric_limits<int>::max();
}

void VornControl::drawRow(BaseModule& module, int serialNumber, int row, int deviceClass)
{
    HvTable& table = *ui->table;
    const QString voltageUnit = module.voltageUnit(row);
    const QString currentUnit = module.currentUnit(row);

    const float vNominal = module.GetChannelVoltageNominal(row);
    table.setCellText(row, VNominal, module.FormatVoltage(vNominal), kNumberColour);
    const float iNominal = module.GetChannelCurrentNominal(row);
    table.setCellText(row, INominal, module.FormatCurrent(iNominal), kNumberColour);
    const float vSet = module.GetChannelVoltageSet(row);
    table.setCellText(row, VSet, module.FormatVoltage(vSet), kNumberColour);
    emit updateChannelVoltage(serialNumber, row, vSet, voltageUnit);
    const float iSet = module.GetChannelCurrentSet(row);
    table.setCellText(row, ISet, module.FormatCurrent(iSet), kNumberColour);
    const float vMeas = module.GetChannelVoltageMeasure(row);
    table.setCellText(row, VMeas, module.FormatVoltage(vMeas), kNumberColour);
    const bool oneSweep = statisticTakesOneSweep();
    if (!oneSweep)
        emit updateChannelVoltageMeasure(serialNumber, row, vMeas, voltageUnit);
    const float iMeas = module.GetChannelCurrentMeasure(row);
    table.setCellText(row, IMeas, module.FormatCurrent(iMeas), kNumberColour);
    if (!oneSweep)
        emit updateChannelCurrentMeasure(serialNumber, row, iMeas, currentUnit);

    const quint32 control = module.GetChannelControl(row) & 0xFFFFu;
    const quint32 status = module.GetChannelStatus(row) & 0xFFFFu;
    const quint32 eventStatus = module.GetChannelEventStatus(row) & 0xFFFFu;
    const quint32 eventMask = module.GetChannelEventMask(row) & 0xFFFFu;
    const ChannelStatusCell cell = channelStatusCell(deviceClass, control, status);
    table.setCellText(row, Status, cell.text, cell.colour);

    if (row != table.currentRow())
        return;
    const HvxChannelStatusBits bits;
    showBitNames(ui->lblChannelControl, bits.controlText(control));
    showBitNames(ui->lblChannelStatus, bits.statusText(status));
    showBitNames(ui->lblChannelEventStatus, bits.eventStatusText(eventStatus));
    ui->lblChannelEventMask->setText(hex4(eventMask));
    emit updateChannelControl(serialNumber, row, control);
    emit updateChannelStatus(serialNumber, row, status);
    emit updateChannelEventStatus(serialNumber, row, eventStatus);
    emit updateChannelEventMask(serialNumber, row, eventMask);
    emit updateChannelVoltageNominal(serialNumber, row, vNominal, module.voltageUnit(row));
    emit updateChannelCurrentNominal(serialNumber, row, iNominal, module.currentUnit(row));
    emit updateChannelVoltageInterlockMaxSet(serialNumber, row, module.GetChannelVoltageIlkMaxSet(row),
                                             module.voltageUnit(row));
    emit updateChannelVoltageInterlockMinSet(serialNumber, row, module.GetChannelVoltageIlkMinSet(row),
                                             module.voltageUnit(row));
    emit updateChannelCurrentInterlockMaxSet(serialNumber, row, module.GetChannelCurrentIlkMaxSet(row),
                                             module.currentUnit(row));
    emit updateChannelCurrentInterlockMinSet(serialNumber, row, module.GetChannelCurrentIlkMinSet(row),
                                             module.currentUnit(row));
}

void VornControl::on_table_itemSelectionChanged()
{
    const int row = ui->table->currentRow();
    ui->lblChannel->setText(tr("Channel %1 selected").arg(row));
    if (row == m_currentChannel)
        return;
    m_currentChannel = row;
    if (BaseModule* module = currentModule())
        emit currentChannelChanged(module->GetModuleSerialNumber(), row);
}
