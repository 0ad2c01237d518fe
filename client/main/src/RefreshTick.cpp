// The 125 ms refresh tick: connection states of every module, the current
// module's header, its words once per pass over the table, and one table row.
#include <QDebug>
#include <QLabel>

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "client/dialogs/service/DialogCrate.h"
#include "client/dialogs/service/DialogOverview.h"
#include "client/dialogs/service/DialogStatistic.h"
#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/device/BaseModule.h"
#include "client/device/DeviceCalls.h"
#include "client/device/RefreshSnapshot.h"
#include "client/device/StatusBits.h"
#include "client/main/ChannelStatusCell.h"
#include "client/main/VornControl.h"
#include "ui_VornControl.h"

namespace {

const QColor kNumberColour(Qt::white);

using namespace hv_table;

// For these device classes runModulePass() shows dashes in place of a current ramp speed.
bool hasNoCurrentRamp(int deviceClass)
{
    return deviceClass == 21 || deviceClass == 29;
}

// Pads to four lower-case digits but does not cut: 0x1F gives "0x001f", and a wider word keeps its
// extra digits.
QString hex4(quint32 word)
{
    return QStringLiteral("0x%1").arg(word, 4, 16, QLatin1Char('0'));
}

// A bit list with a break opportunity (a zero-width space) after each comma,
// so that its label can wrap a long list.
void showBitNames(QLabel* label, QString names)
{
    // The names come in by value, so the replacement in place does not touch the caller's string.
    label->setText(names.replace(QLatin1Char(','), QStringLiteral(",\u200B")));
}

}  // namespace

// The devices' lock, held for a tick when it is free within the budget:
// another thread's call (a script's) may hold it for as long as the server
// takes to answer.
class VornControl::TickHold {
public:
    // Without a module, or with a module that has no lock, there is nothing to wait for and free()
    // is true at once.
    explicit TickHold(BaseModule* module) : lock_(module ? module->deviceLock() : nullptr)
    {
        if (!lock_)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallBudgetMs);
        // The lock is tried before the clock is looked at, so a free lock is taken without a
        // sleep. A held one is tried again about every millisecond until the budget is spent, and
        // held_ then stays false.
        while (!(held_ = lock_->try_lock()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TickHold()
    {
        if (held_)
            lock_->unlock();
    }
    // A copy would unlock the same mutex a second time.
    TickHold(const TickHold&) = delete;
    TickHold& operator=(const TickHold&) = delete;
    bool free() const { return !lock_ || held_; }

private:
    std::shared_ptr<std::recursive_mutex> lock_;
    bool held_ = false;
};

// Runs one tick in a fixed order: server check, crates, connection states, the current module's
// header, its words, the module pass when due, and one table row. Each stage returns early when
// its reads were cut short or the server stopped answering, and leaves the row position alone, so
// the next tick takes up the same work. With 16 channels a pass and its rows take at least 16
// ticks, or 2 s at 125 ms, because the tick that runs the pass also draws the first row.
void VornControl::refreshTimerUpdate()
{
    // A dialog's slot may run a sequence that waits: no rebuild meanwhile.
    const ModuleBusy busy(*this);
    const TickHold hold(modules_.empty() ? nullptr : modules_.front().get());
    // When another thread keeps the lock past the budget, this tick is dropped whole and the
    // timer's next one tries again.
    if (!hold.free() || showWhetherServerAnswers())
        return;
    // A read that misses the window's budget on a busy machine gives the
    // failure value: nothing of this tick is shown from it, and the next
    // tick reads again.
    const quint64 cutShortBefore = device_calls::callsCutShort();
    // The counter is compared with its value at the start of the tick, so one late read in an
    // earlier stage is enough to stop the later ones.
    const auto cutShort = [cutShortBefore] { return device_calls::callsCutShort() != cutShortBefore; };
    updateCrates();
    const bool statesRead = pass_->advanceStates(
        moduleList(), [this](int index, const QString& text) { setModuleListText(index, text); });
    // The server is asked about again because the state reads above may be what showed that it no
    // longer answers.
    if (!statesRead || showWhetherServerAnswers())
        return;
    BaseModule* module = currentModule();
    if (!module) {
        watchServerWithoutModules();
        return;
    }

    // Read with the states just now.
    const int serialNumber = pass_->serialNumber(currentModule_);
    // A lost module ends the tick here with its table disabled. showModuleHeader() enables the
    // table again once the module has reconnected and its header is due.
    if (pass_->state(currentModule_) == Lost) {
        ui_->lblConnect->setText(tr("<font color=\"red\">Can not connect to Module!"));
        ui_->table->setEnabled(false);
        updateServerStatus();
        return;
    }
    if (pass_->takeHeaderDue(currentModule_)) {
        showModuleHeader(*module, serialNumber);
        if (factoryFlags_[currentModule_]) {
            // Cleared before the call, so the factory settings are started once even if a tick
            // runs again while the call is still busy.
            factoryFlags_[currentModule_] = false;
            on_actionFactorySettings_triggered();
        }
    }

    // Taken after the header, since showModuleHeader() may just have changed the table's channel
    // count.
    const int rows = ui_->table->rowCount();
    // The module's words and this tick's table row, in one request.
    const int row = pass_->row();
    // A row past the end means a pass is due, and drawing starts at the top after it, so row 0 is
    // read instead: with 8 rows, row 8 asks for row 0 and row 3 asks for row 3.
    const RefreshSnapshot rowReads({module}, BaseModule::RefreshPass::Row, row < rows ? row : 0);
    if (cutShort() || showWhetherServerAnswers())
        return;
    // Only the low 16 bits are used from here on: 0x12345678 becomes 0x5678.
    const quint32 control = module->GetModuleControl() & 0xFFFFu;
    const quint32 status = module->GetModuleStatus() & 0xFFFFu;
    // Checked before the signals go out, so that a failure value is not passed on as a control or
    // status word.
    if (cutShort())
        return;
    emit updateModuleControl(serialNumber, control);
    emit updateModuleStatus(serialNumber, status);
    const int deviceClass = module->deviceClass();

    // A pass is due after the last row, and on every tick that reaches this point while the module
    // is in special mode. Special mode skips the wait for a read ahead, and it ends the tick after
    // the pass without drawing a row.
    if (row >= rows || (status & module_status::kSpecialMode)) {
        // The table's rows wait with the pass: no row is drawn ahead of it.
        if (!(status & module_status::kSpecialMode) &&
            pass_->waitsForReads(*module, sweepWanted(), moduleList()))
            return;
        // False means the pass got no answer in time. The row position has not moved, so the pass
        // is due again on the next tick.
        if (!runModulePass(*module, serialNumber, rows, control, status, deviceClass))
            return;
        if (status & module_status::kSpecialMode)
            return;
    }
    // The position is asked for again, because a pass that has just run has set it back to the
    // top; the local row still holds the old one.
    if (pass_->row() < rows) {
        // A fresh count for the row alone: if one of its reads is cut short, this row is greyed
        // and the rest of the table keeps its colours.
        const quint64 beforeRow = device_calls::callsCutShort();
        drawRow(*module, serialNumber, pass_->row(), deviceClass);
        if (device_calls::callsCutShort() != beforeRow)
            markRowNotCurrent(pass_->row());
    }
    // The position moves on even when the row was marked, so one slow channel does not hold up the
    // others; it is drawn anew after the next pass.
    pass_->nextRow();
    // What this tick drew after the server stopped answering is not current.
    showWhetherServerAnswers();
}

// Returns true while the server is not answering, which callers take as the sign to stop.
// serverAnswering_ remembers the last result, so the work of a change is done once, not on each
// call. Without a controller the server counts as answering.
bool VornControl::showWhetherServerAnswers()
{
    const bool answering = !controller_ || controller_->serverAnswering();
    if (answering) {
        // exchange() gives the previous state: the status line is restored only on the change from
        // not answering to answering.
        if (!std::exchange(serverAnswering_, true))
            updateServerStatus();
        return false;
    }
    // The cells are greyed on the first failed check only; the status text below is set again on
    // each one.
    if (std::exchange(serverAnswering_, false))
        markValuesNotCurrent();
    controllerStatusLabel_->setText(
        tr("<font color=\"red\">vorn OPC Server not answering at %1").arg(serverSocketPath()));
    // Asked again: the answer comes in the background.
    controller_->liveInsertionMode();
    return true;
}

// Each cell is current again once the tick draws it anew.
void VornControl::markValuesNotCurrent()
{
    for (int row = 0; row < ui_->table->rowCount(); ++row)
        markRowNotCurrent(row);
}

// Keeps the old text readable but grey, without its background and with a tooltip that tells why.
// Cells that have no item yet are skipped.
void VornControl::markRowNotCurrent(int row)
{
    HvTable& table = *ui_->table;
    for (int column = 0; column < table.columnCount(); ++column)
        if (QTableWidgetItem* item = table.item(row, column)) {
            item->setForeground(QColor(Qt::gray));
            item->setBackground(QBrush());
            item->setToolTip(tr("Not current: the server does not answer"));
        }
}

// Reads the crates about once a second and only while their dialog is visible, so a closed dialog
// costs no device calls.
void VornControl::updateCrates()
{
    if (!crateDialog_ || !crateDialog_->isVisible())
        return;
    // Counts ticks instead of time: at 125 ms the quotient is 8, so seven calls return here and
    // the eighth reads. The division is whole-numbered, so an interval that does not divide 1000
    // gives a slightly shorter period.
    if (++crateTicks_ < 1000 / kRefreshIntervalMs)
        return;
    crateTicks_ = 0;
    for (const auto& crate : crates_) {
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
    return statisticDialog_ && statisticDialog_->isOnceMode();
}

// A sweep reads all the modules, so it is run only while the overview is visible or the statistic
// dialog is in its once mode. The answer is also part of the key for the read ahead, so a read
// started without the sweep is not asked for when one is wanted.
bool VornControl::sweepWanted() const
{
    return (overviewDialog_ && overviewDialog_->isVisible()) || statisticTakesOneSweep();
}

// Runs a tick as soon as the awaited reads are there instead of waiting for the timer. With the
// timer stopped nothing is run, so an arriving read cannot restart the refresh by itself.
void VornControl::passReadsArrived()
{
    if (pass_->readWaiting() && refreshTimer_->isActive())
        refreshTimerUpdate();
}

// Every channel of every module, each with its own serial number and units.
void VornControl::sweepAllModules(bool alreadyRead)
{
    const ModulePass::Sweep sweeping(*pass_);
    std::optional<RefreshSnapshot> snapshot;
    // When the caller already holds the sweep's values no second request is made. Otherwise the
    // snapshot is taken here, and it stays in scope until the loop below has finished.
    if (!alreadyRead)
        snapshot.emplace(moduleList(), BaseModule::RefreshPass::Sweep);
    for (const auto& listed : modules_) {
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
    // Sent after the last module's values, so a receiver can take it as the end of one complete
    // sweep. It is sent for an empty module list too.
    emit updateAllModulesComplete();
}

// Fills the header labels once per connection or when the header is marked due again. It also sets
// the table's channel count, which the tick reads right afterwards to know how many rows to go
// through.
void VornControl::showModuleHeader(BaseModule& module, int serialNumber)
{
    const QString modelName = module.firmwareName();
    ui_->lblModuleType->setText(modelName);
    ui_->lblSerial->setText(tr("%1").arg(serialNumber));
    ui_->lblFirmware->setText(module.GetModuleFirmwareRelease());
    const quint32 decoder = module.GetModuleDecoderRelease();
    // The release is four bytes in one word, highest first: 0x01020304 is shown as "1.2 / 3.4".
    ui_->lblVmeDec->setText(tr("%1.%2 / %3.%4")
                                .arg((decoder >> 24) & 0xFF)
                                .arg((decoder >> 16) & 0xFF)
                                .arg((decoder >> 8) & 0xFF)
                                .arg(decoder & 0xFF));
    ui_->lblConnect->setText(
        tr("Connected to %1 sn. %2 at %3").arg(modelName).arg(serialNumber).arg(module.GetModuleAddress()));
    // Undoes the disabling done when the module was lost.
    ui_->table->setEnabled(true);
    ui_->table->setChannelCount(module.GetModuleChannelNumber());
    statusBar()->clearMessage();
}

// Shows what is read once per pass: supplies, limits, ramp speeds, event words and interlock
// values, and the sweep when one is wanted. The control and status words come from the caller,
// which has read them in the same tick. Returns false, with nothing shown and the row position
// unchanged, when the reads were cut short.
bool VornControl::runModulePass(BaseModule& module, int serialNumber, int rows, quint32 control,
                                quint32 status, int deviceClass)
{
    const quint64 cutShortBefore = device_calls::callsCutShort();
    // What was read ahead for this pass (the sweep's values with it when it
    // sweeps), or a read on this thread now.
    const std::unique_ptr<RefreshSnapshot> readAhead = pass_->takeReadAhead();
    // Without a read ahead, or with an incomplete one, the module is read here, and the sweep
    // later makes its own request as well.
    const bool sweepRead = readAhead && readAhead->complete();
    std::optional<RefreshSnapshot> readNow;
    if (!sweepRead)
        readNow.emplace(QList<BaseModule*>{&module}, BaseModule::RefreshPass::Module);
    // Run again on the next tick when its read got no answer in time.
    if (device_calls::callsCutShort() != cutShortBefore)
        return false;
    // Placed after the check above on purpose: had the position been reset before a failed read,
    // the next tick would draw rows instead of repeating the pass.
    pass_->rowsFromTheTop();
    updateServerStatus();
    liveInsertionLabel_->setText(controller_->liveInsertionMode()
                                     ? QStringLiteral("<font color=\"green\">Live Insertion active.")
                                     : QString());

    showColumnHeaders(module.voltageUnit(0), module.currentUnit(0));

    emit updateModuleSupplyP5(serialNumber, module.GetModuleSupplyP5());
    emit updateModuleSupplyP12(serialNumber, module.GetModuleSupplyP12());
    emit updateModuleSupplyN12(serialNumber, module.GetModuleSupplyN12());
    emit updateModuleTemperature(serialNumber, module.GetModuleTemperature());
    emit updateModuleVoltageHardwareLimit(serialNumber, module.GetModuleVoltageLimit());
    emit updateModuleCurrentHardwareLimit(serialNumber, module.GetModuleCurrentLimit());

    ui_->lblVRampSpeed->setText(tr("%1 %/s").arg(double(module.GetModuleVoltageRampSpeed())));
    // Dashes tell a class without a current ramp from a module whose ramp speed is 0.
    ui_->lblIRampSpeed->setText(hasNoCurrentRamp(deviceClass)
                                    ? QStringLiteral("-----")
                                    : tr("%1 %/s").arg(double(module.GetModuleCurrentRampSpeed())));

    const quint32 eventStatus = module.GetModuleEventStatus();
    const quint32 eventMask = module.GetModuleEventMask();
    const quint32 restartTime = module.GetModuleRestartTime();
    const HvxModuleStatusBits bits;
    showBitNames(ui_->lblModuleControl, bits.controlText(control));
    showBitNames(ui_->lblModuleStatus, bits.statusText(status));
    showBitNames(ui_->lblModuleEventStatus, bits.eventStatusText(eventStatus));
    ui_->lblModuleEventMask->setText(hex4(eventMask));
    emit updateModuleControl(serialNumber, control);
    emit updateModuleStatus(serialNumber, status);
    emit updateModuleEventStatus(serialNumber, eventStatus);
    emit updateModuleEventMask(serialNumber, eventMask);
    emit updateModuleRestartTime(serialNumber, restartTime);
    emit updateModuleEventChannelStatus(serialNumber, module.GetModuleEventChannelStatus());
    emit updateModuleEventChannelMask(serialNumber, module.GetModuleEventChannelMask());
    emit updateModuleEventGroupStatus(serialNumber, module.GetModuleEventGroupStatus());
    emit updateModuleEventGroupMask(serialNumber, module.GetModuleEventGroupMask());

    // In special mode the pass ends here: the command and status pair is logged and sent, and the
    // interlock values and the sweep are left out. True is still returned, since the reads
    // themselves succeeded.
    if (status & module_status::kSpecialMode) {
        const quint32 command = module.GetModuleSpecialControlCommand();
        const quint32 specialStatus = module.GetModuleSpecialControlStatus();
        qDebug().noquote() << QString::asprintf(
            "%lld: SpecialControlCommand = %08X, SpecialControlStatus = %08X",
            static_cast<long long>(runningMs()), command, specialStatus);
        emit updateModuleSpecialControlStatus(serialNumber, command, specialStatus);
        return true;
    }
    // The hardware nominal values are sent for every channel, but only while the module reports
    // its stop bit.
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
    // sweepRead tells the sweep whether its values came with the read ahead. That snapshot is
    // still held by this method, so it must not be released before this call.
    if (sweepWanted())
        sweepAllModules(sweepRead);
    return true;
}

// Without a unit (no module shown yet) the headings name only the quantity.
void VornControl::showColumnHeaders(const QString& voltageUnit, const QString& currentUnit)
{
    const auto heading = [](const QString& quantity, const QString& unit) {
        return unit.isEmpty() ? quantity : tr("%1 (%2)").arg(quantity, unit);
    };
    HvTable& table = *ui_->table;
    table.setColumnHeader(VSet, heading(tr("Vset"), voltageUnit));
    table.setColumnHeader(VMeas, heading(tr("Vmeas"), voltageUnit));
    table.setColumnHeader(VNominal, heading(tr("Vnominal"), voltageUnit));
    table.setColumnHeader(ISet, heading(tr("Iset"), currentUnit));
    table.setColumnHeader(IMeas, heading(tr("Imeas"), currentUnit));
    table.setColumnHeader(INominal, heading(tr("Inominal"), currentUnit));
    table.setColumnHeader(Status, tr("Status"));
}

// Clears what is shown of the old module, so that none of its values stand under the new module's
// name. The read ahead is dropped as well, since it may belong to the old module.
void VornControl::forgetShownModule()
{
    // The new module is shown on the next tick, whole: that pass reads at once.
    pass_->forgetReads();
    ui_->table->clearContents();
    // Empty units leave the bare quantity in the headings until the next pass supplies the new
    // module's units.
    showColumnHeaders(QString(), QString());
    for (QLabel* label :
         {ui_->lblConnect, ui_->lblModuleType, ui_->lblSerial, ui_->lblFirmware, ui_->lblVmeDec,
          ui_->lblVRampSpeed, ui_->lblIRampSpeed, ui_->lblModuleControl, ui_->lblModuleStatus,
          ui_->lblModuleEventStatus, ui_->lblModuleEventMask, ui_->lblChannelControl, ui_->lblChannelStatus,
          ui_->lblChannelEventStatus, ui_->lblChannelEventMask}) {
        label->clear();
    }
    // The next tick runs the module pass, whichever row it had come to and
    // however many channels the new module has.
    pass_->passDueNext();
}

// Reads one channel, fills its table cells and sends the same values as signals, so the table and
// the dialogs show the same reading. The part after the status cell serves the selected row alone.
void VornControl::drawRow(BaseModule& module, int serialNumber, int row, int deviceClass)
{
    HvTable& table = *ui_->table;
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
    // While the statistic dialog is in once mode, measured values reach it through the sweep only;
    // sending them from here too would add extra samples for the current module. The set voltage
    // above is sent either way.
    if (!oneSweep)
        emit updateChannelVoltageMeasure(serialNumber, row, vMeas, voltageUnit);
    const float iMeas = module.GetChannelCurrentMeasure(row);
    table.setCellText(row, IMeas, module.FormatCurrent(iMeas), kNumberColour);
    if (!oneSweep)
        emit updateChannelCurrentMeasure(serialNumber, row, iMeas, currentUnit);

    // All four words are cut to 16 bits before they are decoded, shown or sent.
    const quint32 control = module.GetChannelControl(row) & 0xFFFFu;
    const quint32 status = module.GetChannelStatus(row) & 0xFFFFu;
    const quint32 eventStatus = module.GetChannelEventStatus(row) & 0xFFFFu;
    const quint32 eventMask = module.GetChannelEventMask(row) & 0xFFFFu;
    const ChannelStatusCell cell = channelStatusCell(deviceClass, control, status);
    table.setCellText(row, Status, cell.text, cell.colour);

    // The labels and signals below belong to the selected channel, so the interlock limits are
    // read for that row only and the other rows cost fewer calls.
    if (row != table.currentRow())
        return;
    const HvxChannelStatusBits bits;
    showBitNames(ui_->lblChannelControl, bits.controlText(control));
    showBitNames(ui_->lblChannelStatus, bits.statusText(status));
    showBitNames(ui_->lblChannelEventStatus, bits.eventStatusText(eventStatus));
    ui_->lblChannelEventMask->setText(hex4(eventMask));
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

// Updates the label on each selection change but announces a channel only when the row differs
// from the last one. The detail labels are not filled here; drawRow() does that when the tick
// comes to the selected row.
void VornControl::on_table_itemSelectionChanged()
{
    const int row = ui_->table->currentRow();
    ui_->lblChannel->setText(tr("Channel %1 selected").arg(row));
    if (row == currentChannel_)
        return;
    // Stored before the module is looked up, so the choice is remembered even when there is no
    // current module to announce it for.
    currentChannel_ = row;
    if (BaseModule* module = currentModule())
        emit currentChannelChanged(module->GetModuleSerialNumber(), row);
}
