// Requests of the dialogs and the channel table, applied to the current module.
// With no module in the list every request returns at once.
#include <QDebug>
#include <QStatusBar>

#include "CommandPrompts.h"

#include "client/device/BaseModule.h"
#include "client/device/StatusBits.h"
#include "client/main/HvTable.h"
#include "client/main/UserNumber.h"
#include "client/main/VornControl.h"

#include "client/device/DeviceCalls.h"
#include "ui_VornControl.h"

namespace {

// setSpecialControl compares the code it is given with these values to decide whether polling
// starts, stops or moves on to the next module.
constexpr quint32 kGroupCount = 32;

// Special control codes that change the polling.
constexpr quint32 kWriteCode = 3, kCompareCode = 4, kEndSpecialModeCode = 7;
constexpr quint32 kLiveInsertionCode = 12, kWaitingCode = 14;

// The cast turns a negative number into a very large one, so a single comparison checks both ends:
// 0 and 31 pass, 32 fails, and -1 becomes 4294967295 and fails.
bool validGroup(int groupNumber)
{
    return static_cast<quint32>(groupNumber) < kGroupCount;
}

}  // namespace

// An edited set value passes three gates before it is sent: it must be a number in a set column,
// the server must be answering, and the channel's range must contain it. The row serves as the
// channel number.
void VornControl::tableCellDataChanged(int row, int column, QString text)
{
    BaseModule* module = currentModule();
    if (!module)
        return;
    const std::optional<float> value = userSetValue(text);
    if (!value || (column != hv_table::VSet && column != hv_table::ISet))
        return;
    const bool voltage = column == hv_table::VSet;
    // The count is taken before the range is read, so a call cut short during that reading shows
    // up as a changed count in the second check below.
    const quint64 cutShortBefore = device_calls::callsCutShort();
    if (notSentWhileServerSilent(cutShortBefore))
        return;
    // Refused as the channel's prompt would refuse it: a slip (5 for 0.5)
    // must not ramp the channel to full scale.
    const command_prompts::SetValueRange range = command_prompts::channelSetRange(*module, row, voltage);
    // Asked again before the range is used: limits read while calls were cut short cannot be
    // relied on, and the operator would be told "out of range" when the server was silent.
    if (notSentWhileServerSilent(cutShortBefore))
        return;
    if (!range.contains(*value)) {
        const QString unit = voltage ? module->voltageUnit(row) : module->currentUnit(row);
        // The unit fills both places marked %3, so five arguments serve six places. The L forms
        // write the numbers in the locale's style.
        statusBar()->showMessage(tr("Channel %1: %L2 %3 is out of range (%L4...%L5 %3), nothing was sent.")
                                     .arg(row)
                                     .arg(double(*value))
                                     .arg(unit)
                                     .arg(range.lower)
                                     .arg(range.upper));
        return;
    }
    // An earlier refusal is cleared before the write, not after it, because a write that is not
    // sent puts its own message in the status bar and that one has to stay.
    statusBar()->clearMessage();
    if (voltage)
        module->SetChannelVoltageSet(row, *value);
    else
        module->SetChannelCurrentSet(row, *value);
}

void VornControl::clearChannelEvents(quint16 channel)
{
    if (BaseModule* module = currentModule())
        module->ClearChannelEventStatus(channel);
}

// The word is passed on whole; nothing here merges it with the bits the channel has now.
void VornControl::setChannelControl(quint16 channel, quint16 control)
{
    if (BaseModule* module = currentModule())
        module->SetChannelControl(channel, control);
}

void VornControl::setChannelEventMask(quint16 channel, quint16 eventmask)
{
    if (BaseModule* module = currentModule())
        module->SetChannelEventMask(channel, eventmask);
}

void VornControl::clearModuleEvents()
{
    if (BaseModule* module = currentModule())
        module->ClearModuleEventStatus();
}

void VornControl::setModuleControl(quint16 control)
{
    if (BaseModule* module = currentModule())
        module->SetModuleControl(control);
}

void VornControl::setModuleEventMask(quint16 eventmask)
{
    if (BaseModule* module = currentModule())
        module->SetModuleEventMask(eventmask);
}

void VornControl::setRestartTime(quint32 restartTime)
{
    if (BaseModule* module = currentModule())
        module->SetModuleRestartTime(restartTime);
}

void VornControl::setModuleEventChannelMask(quint32 mask)
{
    if (BaseModule* module = currentModule())
        module->SetModuleEventChannelMask(mask);
}

void VornControl::clearModuleEventChannelStatus()
{
    if (BaseModule* module = currentModule())
        module->ClearModuleEventChannelStatus();
}

void VornControl::setModuleEventGroupMask(quint32 mask)
{
    if (BaseModule* module = currentModule())
        module->SetModuleEventGroupMask(mask);
}

void VornControl::clearModuleEventGroupStatus()
{
    if (BaseModule* module = currentModule())
        module->ClearModuleEventGroupStatus();
}

// The answer comes through the signal, not a return value. For a group outside 0 to 31 no signal
// is emitted, so a caller must not wait for one.
void VornControl::getFlexGroupData(int groupNumber)
{
    BaseModule* module = currentModule();
    if (!module || !validGroup(groupNumber))
        return;
    const quint32 type = module->GetModuleFlexGroupType(groupNumber);
    const quint32 member = module->GetModuleFlexGroupMemberList(groupNumber);
    emit updateModuleFlexGroups(module->GetModuleSerialNumber(), groupNumber, member, type);
}

void VornControl::setFlexGroup(int groupNumber, quint32 member, quint32 type)
{
    BaseModule* module = currentModule();
    if (!module || !validGroup(groupNumber))
        return;
    module->SetModuleFlexGroup(groupNumber, member, type);
}

// Sends the code and adjusts polling around it: codes that need polling start the timer before the
// command goes out, and codes that end or move it act only after the command was sent to the
// module current until then.
void VornControl::setSpecialControl(quint32 control)
{
    BaseModule* module = currentModule();
    if (!module)
        return;
    // Brings polling back after a waiting code, or a live insertion with one module, has stopped
    // it.
    if (control == kWriteCode || control == kCompareCode || control == kEndSpecialModeCode)
        refreshTimer_->start();
    // The code is logged in hexadecimal, so live insertion (12) appears as C and waiting (14) as
    // E.
    qDebug().noquote() << QString::asprintf("%lld: Send SpecialControlCommand %X",
                                            static_cast<long long>(runningMs()), control);
    module->SetModuleSpecialControlCommand(control);
    if (control == kWaitingCode) {
        refreshTimer_->stop();
    } else if (control == kLiveInsertionCode) {
        // Live insertion goes from module to module; with one module polling
        // stops. Only the current module moves on, not the list's selection;
        // the header and table show the module that is now current.
        if (moduleCount() == 1) {
            refreshTimer_->stop();
        } else {
            // Must come before the index changes: a committed edit arrives in
            // tableCellDataChanged, which writes to whatever module is current at that moment.
            ui_->table->commitEdit();  // to the module it was typed for
            // Wraps from the last module to the first: with three modules, index 2 gives (2 + 1) %
            // 3 = 0. The count is not zero here, since a current module was found above.
            currentModule_ = (currentModule_ + 1) % moduleCount();
            forgetShownModule();
            pass_->headerDueAgain(currentModule_);
        }
    }
}

void VornControl::sendHexLine(QByteArray line)
{
    BaseModule* module = currentModule();
    if (!module)
        return;
    qDebug().noquote() << QString::asprintf("%lld: Sending Hex Line %s", static_cast<long long>(runningMs()),
                                            line.constData());
    module->SendHexLine(line);
}

// The request goes to the current module, whatever serial number comes with it.
void VornControl::setInterlockOutControl(int /*serialNumber*/, quint32 control)
{
    if (BaseModule* module = currentModule())
        module->SetModuleIlkOutControl(control);
}

// The nominal value is written only while the module's status, read anew for each request, has the
// stop bit set. Otherwise the request is dropped without a message.
void VornControl::setChannelVoltageNominal(int channel, float value)
{
    BaseModule* module = currentModule();
    if (module && (module->GetModuleStatus() & module_status::kStop))
        module->SetChannelVoltageNominal(channel, value);
}

void VornControl::setChannelCurrentNominal(int channel, float value)
{
    BaseModule* module = currentModule();
    if (module && (module->GetModuleStatus() & module_status::kStop))
        module->SetChannelCurrentNominal(channel, value);
}

// Ticks of this timer run autoTimerUpdate, which makes a voltage step only while the
// automatic-control dialog exists.
void VornControl::autoTimerEnabled(bool enabled)
{
    if (enabled)
        automaticTimer_->start();
    else
        automaticTimer_->stop();
    qDebug() << "autoTimer enabled" << enabled;
}

void VornControl::autoTimerIntervalChanged(int interval)
{
    // Noted before the interval changes, so that a running timer is started again with the new
    // interval and a stopped one stays stopped. Changing the interval must not begin voltage
    // stepping.
    const bool running = automaticTimer_->isActive();
    automaticTimer_->setInterval(interval);
    if (running)
        automaticTimer_->start();
    qDebug() << "autoTimer interval" << interval;
}
