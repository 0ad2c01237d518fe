/*
 * Transfers a HEX file to a module line by line, either to write and then verify it or only to
 * compare it. The work is a state machine stepped by the module's readbacks and a timer: enter
 * special mode, prepare and wait, enter it again, run the pass, and after writing also verify and
 * post-flash. updateModuleStatus handles the two entries into special mode, timeout the two waits,
 * and stepTransfer the rest. A command is repeated or a phase held until the module reads back
 * what is expected, so without updates the transfer stands still.
 */
#include "client/dialogs/service/DialogSpecial.h"
#include "client/device/StatusBits.h"

#include <QCloseEvent>
#include <QtDebug>
#include <climits>

#include "client/dialogs/service/HexLineAddress.h"
#include "desktop/TickTimer.h"
#include "desktop/Prompts.h"
#include "ui_DialogSpecial.h"

namespace {

// SpecialControlCommand codes.
constexpr quint32 kStandby = 1;
constexpr quint32 kWrite = 3;
constexpr quint32 kCompare = 4;
constexpr quint32 kVerify = 5;
constexpr quint32 kPostFlash = 6;
constexpr quint32 kEndSpecial = 7;
constexpr quint32 kSync = 11;
constexpr quint32 kLiveInsertion = 12;
constexpr quint32 kFpgaUpdate = 13;
constexpr quint32 kPrepare = 14;

// SpecialControlStatus values.
constexpr quint32 kWaiting = 0x81;
constexpr quint32 kLineDone = 0x84;
constexpr quint32 kChecksumError = 0x92;
constexpr quint32 kCompareError = 0x96;

constexpr int kTickMs = 1000;
// At one tick per second the preparation waits 5 seconds and the post-flash 20.
constexpr int kPrepareTicks = 5;
constexpr int kPostFlashTicks = 20;
constexpr int kAcknowledgeLimit = 50;
constexpr int kChecksumErrorLimit = 3;

}  // namespace

DialogSpecial::DialogSpecial(QWidget* parent, TickTimer* timer)
    : QDialog(parent), ui_(new Ui::DialogSpecial), timer_(timer ? timer : new TickTimer)
{
    ui_->setupUi(this);
    ui_->progressBar->setValue(0);
    ui_->chkS19ModeWrite->setChecked(true);
    // The dialog takes ownership, also of a timer passed in by the caller.
    timer_->setParent(this);
    connect(timer_, &TickTimer::timeout, this, &DialogSpecial::timeout);
    // The name field starts without a textChanged signal, so the button's first state is set here.
    updateSendEnabled();
}

DialogSpecial::~DialogSpecial()
{
    delete ui_;
}

bool DialogSpecial::writeMode() const
{
    return ui_->chkS19ModeWrite->isChecked();
}

void DialogSpecial::updateModuleControl(int, quint32 control)
{
    moduleControl_ = quint16(control);
}

void DialogSpecial::updateModuleStatus(int, quint32 status)
{
    moduleStatus_ = quint16(status);
    ui_->btnLiveInsertion->setEnabled(moduleStatus_ & module_status::kSpecialMode);
    ui_->lblModuleControlStatus->setText(
        QString::asprintf("ModuleControl = 0x%04X, ModuleStatus = 0x%04X", moduleControl_, moduleStatus_));

    // State 2 first, so that a state that has just become 3 is not taken for 4.
    if (state_ == RequestingSpecialMode) {
        // Sent again at each status update until the module reports special mode, in case an
        // earlier request was not taken up.
        requestSpecialMode();
        if (status & module_status::kSpecialMode)
            state_ = Preparing;
    } else if (state_ == RequestingSpecialModeAgain) {
        requestSpecialMode();
        if (status & module_status::kSpecialMode)
            state_ = StartingPass;
    }
}

void DialogSpecial::updateModuleSpecialControlStatus(int, quint32 control, quint32 status)
{
    ui_->lblSpecialControlStatus->setText(
        QString::asprintf("SpecialControl = 0x%08X, SpecialStatus = 0x%08X", control, status));
    // The transfer is stepped first, with the control value as read, before End Special is
    // handled.
    stepTransfer(control, status);
    // A module that reads back End Special is let out of special mode.
    if (control == kEndSpecial) {
        // Takes back both bits that requestSpecialMode sets and leaves the others. This repeats as
        // long as End Special is read back.
        moduleControl_ &= quint16(~(module_control::kSpecialMode | module_control::kStop));
        emit setModuleControl(moduleControl_);
    }
}

void DialogSpecial::updateDeviceClass(quint16 dc)
{
    deviceClass_ = dc;
    if (dc == kPagedDeviceClass) {
        ui_->btnLiveInsertion->setEnabled(false);
        ui_->btnSync->setEnabled(false);
    } else {
        ui_->btnStandby->setEnabled(true);
        ui_->btnSync->setEnabled(true);
    }
}

void DialogSpecial::setHexFilename(QString filename)
{
    ui_->txtFileName->setText(filename);
}

void DialogSpecial::on_txtFileName_textChanged(QString)
{
    updateSendEnabled();
}

void DialogSpecial::on_btnSelectFile_clicked()
{
    const QString name = desktop::prompts().getOpenFileName(
        this, tr("Open HEX file"), ui_->txtFileName->text(), tr("Motorola HEX files (*.hex)"));
    ui_->txtFileName->setText(name);
}

// The command buttons send a single command and leave state_ alone; the answer shows in the status
// label.
void DialogSpecial::on_btnLiveInsertion_clicked()
{
    emit setSpecialControl(kLiveInsertion);
}
void DialogSpecial::on_btnSync_clicked()
{
    emit setSpecialControl(kSync);
}
void DialogSpecial::on_btnStandby_clicked()
{
    emit setSpecialControl(kStandby);
}
void DialogSpecial::on_btnPostFlash_clicked()
{
    emit setSpecialControl(kPostFlash);
}
// Leaving special mode takes two steps: this command, and the control word that
// updateModuleSpecialControlStatus sends once the command is read back.
void DialogSpecial::on_btnEndSpecial_clicked()
{
    emit setSpecialControl(kEndSpecial);
}
void DialogSpecial::on_btnFpgaUpdate_clicked()
{
    emit setSpecialControl(kFpgaUpdate);
}
void DialogSpecial::on_btnSetSpecial_clicked()
{
    requestSpecialMode();
}

// Only opens the file and sets the state. The first word to the module goes out with the next call
// of updateModuleStatus.
void DialogSpecial::on_btnSendHexFile_clicked()
{
    if (transferRunning())
        return;
    const QString name = ui_->txtFileName->text();
    if (name.isEmpty()) {
        desktop::prompts().information(this, tr("vorn OPC Control"), tr("Please select a HEX file first!"),
                                       QMessageBox::Ok);
        return;
    }
    heldLine_.clear();
    acknowledgeCount_ = 0;
    repeat_ = false;
    checksumErrors_ = 0;
    // Counts as done so that the first waiting status reads line one instead of expecting an
    // answer to a line not yet sent.
    lineDone_ = true;
    state_ = Opening;
    // A QFile must be closed before it gets another name.
    file_.close();
    file_.setFileName(name);
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Text)) {
        state_ = Idle;
        desktop::prompts().warning(this, tr("vorn OPC Control"), tr("Can not open HEX file %1!").arg(name),
                                   QMessageBox::Ok);
        return;
    }
    state_ = RequestingSpecialMode;
    // Locks the file name and the mode until the transfer ends, because writeMode() is asked again
    // in later phases.
    setFileControlsEnabled(false);
}

void DialogSpecial::timeout()
{
    if (state_ == PostFlashing) {
        ++postFlashTicks_;
        // The test for equality is enough, since the timer stops at this tick and the count starts
        // from 0 with each wait.
        if (postFlashTicks_ == kPostFlashTicks) {
            state_ = Idle;
            setFileControlsEnabled(true);
            timer_->stop();
            emit setSpecialControl(kEndSpecial);
        }
        ui_->progressBar->setValue(postFlashTicks_);
    } else if (state_ == Preparing) {
        ++waitTicks_;
        if (waitTicks_ == kPrepareTicks) {
            timer_->stop();
            state_ = RequestingSpecialModeAgain;
            // The pass command goes out here for the first time; startPass repeats it until it is
            // read back.
            emit setSpecialControl(writeMode() ? kWrite : kCompare);
        }
        ui_->progressBar->setValue(waitTicks_);
    }
}

void DialogSpecial::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}

void DialogSpecial::closeEvent(QCloseEvent* event)
{
    // The question comes up only during a transfer. Any answer but Yes keeps the dialog open;
    // after Yes the state machine goes on with the updates it receives.
    if (transferRunning() && desktop::prompts().question(
                                 this, tr("vorn OPC Control"),
                                 tr("Update is running! Close anyway? (Update will continue in background)"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Adds the bits to the last known control word, so the module's other control bits are sent back
// unchanged.
void DialogSpecial::requestSpecialMode()
{
    moduleControl_ |= module_control::kSpecialMode | module_control::kStop;
    emit setModuleControl(moduleControl_);
}

void DialogSpecial::stepTransfer(quint32 control, quint32 status)
{
    switch (state_) {
    case Preparing:
        startPrepareWait();
        break;
    case StartingPass:
        startPass(control);
        break;
    case StartingVerify:
        startVerify(control);
        break;
    case StartingPostFlash:
        startPostFlash(control);
        break;
    // The three passes treat the status alike; they differ in what happens at the end of the file.
    // A status not listed here changes nothing.
    case Writing:
    case Comparing:
    case Verifying:
        switch (status) {
        case kLineDone:
            onLineDone(control);
            break;
        case kWaiting:
            onWaiting();
            break;
        case kChecksumError:
            onChecksumError();
            break;
        case kCompareError:
            onCompareError();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void DialogSpecial::startPrepareWait()
{
    // Prepare stops the main window's polling; any later update starts the wait again.
    emit setSpecialControl(kPrepare);
    waitTicks_ = 0;
    startWaitTimer(kPrepareTicks, tr("Waiting..."));
}

void DialogSpecial::startPass(quint32 control)
{
    const quint32 command = writeMode() ? kWrite : kCompare;
    emit setSpecialControl(command);
    // The pass begins when the command itself is read back. Before that, the status may still
    // belong to an earlier command.
    if (control != command)
        return;
    // Progress is counted in bytes of the file, capped because the bar takes an int.
    ui_->progressBar->setMaximum(int(qMin<qint64>(file_.size(), INT_MAX)));
    ui_->progressBar->setValue(0);
    state_ = command == kWrite ? Writing : Comparing;
}

void DialogSpecial::startVerify(quint32 control)
{
    emit setSpecialControl(kVerify);
    if (control != kVerify)
        return;
    state_ = Verifying;
    // The maximum stays at the file size set by startPass.
    ui_->progressBar->setValue(0);
}

void DialogSpecial::startPostFlash(quint32 control)
{
    // Unlike the two starts above, this sends the command only while it is not yet read back, so
    // it is not sent again once the wait begins.
    if (control != kPostFlash) {
        emit setSpecialControl(kPostFlash);
        return;
    }
    state_ = PostFlashing;
    postFlashTicks_ = 0;
    startWaitTimer(kPostFlashTicks, tr("PostFlash"));
}

// Shared by both waits; the bar counts ticks here and not bytes, and the address field shows the
// phase.
void DialogSpecial::startWaitTimer(int ticks, const QString& phase)
{
    ui_->progressBar->setMaximum(ticks);
    ui_->progressBar->setValue(0);
    ui_->txtAddress->setText(phase);
    timer_->setInterval(kTickMs);
    timer_->start();
}

// The module has finished a line. At the end of the file this closes the pass: writing goes back
// to the start of the file for the verify, the verify leads to post-flash, and a compare is
// complete.
void DialogSpecial::onLineDone(quint32 control)
{
    acknowledgeCount_ = 0;
    if (file_.atEnd()) {
        emit setSpecialControl(kStandby);
        // Lets the first waiting status of the verify pass read line one again.
        lineDone_ = true;
        if (state_ == Writing) {
            file_.seek(0);
            state_ = StartingVerify;
        } else if (state_ == Verifying) {
            file_.close();
            state_ = StartingPostFlash;
        } else {
            // Leave the transfer before the box: refresh ticks run while it is open.
            file_.close();
            state_ = Idle;
            setFileControlsEnabled(true);
            desktop::prompts().information(this, tr("vorn OPC Control"), tr("HEX file compare complete!"),
                                           QMessageBox::Ok);
        }
        return;
    }
    // For the paged class the next line is sent from here, once Standby is read back as the
    // control value. Until then each update asks for Standby again.
    if (deviceClass_ == kPagedDeviceClass) {
        emit setSpecialControl(kStandby);
        if (control == kStandby) {
            if (!repeat_)
                readNextLine();
            sendHeldLine();
        }
    } else if (!lineDone_) {
        emit setSpecialControl(kStandby);
    }
    lineDone_ = true;
}

void DialogSpecial::onWaiting()
{
    ++acknowledgeCount_;
    // The count runs over waiting updates since the last finished line, so the 51st one sends the
    // held line again and starts a new count.
    if (acknowledgeCount_ > kAcknowledgeLimit) {
        emit setSpecialControl(kStandby);
        qDebug("Acknowledge timeout, resuming hex line");
        acknowledgeCount_ = 0;
        repeat_ = true;
    }
    if (repeat_) {
        sendHeldLine();
    } else if (lineDone_) {
        // Reached only when the previous line was reported done. Otherwise the line is still under
        // way and the update is just counted.
        readNextLine();
        sendHeldLine();
    }
}

void DialogSpecial::onChecksumError()
{
    ++checksumErrors_;
    if (checksumErrors_ == kChecksumErrorLimit) {
        // Set before the box opens, because updates still come in while it is shown and must not
        // continue the transfer on a closed file.
        state_ = Failed;
        file_.close();
        desktop::prompts().warning(
            this, tr("vorn OPC Control"),
            tr("%1 Checksum Errors while transmitting HEX File. Giving Up!").arg(checksumErrors_),
            QMessageBox::Ok);
        setFileControlsEnabled(true);
    }
    ++repeatCount_;
    ui_->txtInfo->setText(tr("%1 HEX Lines sent again.").arg(repeatCount_));
    // Marks the held line for another sending; onWaiting or onLineDone does it after Standby.
    repeat_ = true;
    emit setSpecialControl(kStandby);
}

// A mismatch ends the pass at once, without a repeat. State and Standby come before the box, which
// holds up this method until the user answers.
void DialogSpecial::onCompareError()
{
    state_ = Failed;
    file_.close();
    emit setSpecialControl(kStandby);
    desktop::prompts().warning(this, tr("vorn OPC Control"),
                               tr("Compare Error: Programs in Controller and HEX fileare not identical!"),
                               QMessageBox::Ok);
    setFileControlsEnabled(true);
}

// Moves the file on by one line and keeps it in heldLine_, so a repeat needs no step back in the
// file. Must be called before sendHeldLine, except when the same line is to go out again.
void DialogSpecial::readNextLine()
{
    heldLine_ = file_.readLine().trimmed();
    // Verify and compare share one text, as both only check the module's contents.
    const QString phase = state_ == Writing ? tr("Burning: ") : tr("Comparing: ");
    ui_->txtAddress->setText(phase + hexLineAddress(heldLine_, deviceClass_));
    ui_->progressBar->setValue(int(qMin<qint64>(file_.pos(), INT_MAX)));
}

// Sends the current line, new or repeated, and starts its bookkeeping over: no checksum errors, no
// repeat wanted, answer pending.
void DialogSpecial::sendHeldLine()
{
    checksumErrors_ = 0;
    repeat_ = false;
    lineDone_ = false;
    emit sendHexLine(heldLine_);
}

// The send button is not simply switched along: it also depends on the file name and on
// transferRunning, so callers set state_ before they call this.
void DialogSpecial::setFileControlsEnabled(bool enabled)
{
    ui_->btnSelectFile->setEnabled(enabled);
    ui_->grpS19Mode->setEnabled(enabled);
    ui_->txtFileName->setEnabled(enabled);
    updateSendEnabled();
}

void DialogSpecial::updateSendEnabled()
{
    // Never during a transfer: a second start would reopen the file under it.
    ui_->btnSendHexFile->setEnabled(!transferRunning() && !ui_->txtFileName->text().isEmpty());
}
