/*
 * Runs two service jobs on a module and logs their progress: a walking-bit test of its two event
 * masks and a reset to factory settings. Both share state_, so starting one drops the other. The
 * clicks only send the first word; further steps are taken when the module's words come back
 * through the update slots. updateModuleEventMask drives the first half of the test and the whole
 * reset, updateModuleEventChannelMask the second half of the test.
 */
#include "client/dialogs/service/DialogFactory.h"
#include "client/device/StatusBits.h"

#include "ui_DialogFactory.h"

namespace {
constexpr quint32 kLastEventMaskBit = 0x8000;
constexpr int kMaskBits = 32;

// Pads to four hex digits without cutting wider masks: 0x8 gives 0008, 0x10000 gives 10000.
QString hex4(quint32 mask)
{
    return QStringLiteral("%1").arg(mask, 4, 16, QLatin1Char('0'));
}
}  // namespace

DialogFactory::DialogFactory(QWidget* parent) : QDialog(parent), ui_(new Ui::DialogFactory)
{
    ui_->setupUi(this);
}

DialogFactory::~DialogFactory()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui_;
}

void DialogFactory::log(const QString& line)
{
    ui_->txtLog->append(line);
}

// The reset click sets the stop bit in the kept control word itself, while the status bit has to
// come from the module, so both are required.
bool DialogFactory::moduleInStop() const
{
    return (moduleControl_ & module_control::kStop) && (moduleStatus_ & module_status::kStop);
}

void DialogFactory::updateModuleControl(int, quint32 control)
{
    moduleControl_ = quint16(control);
}

void DialogFactory::updateModuleStatus(int, quint32 status)
{
    moduleStatus_ = quint16(status);
}

// The argument is a count of channels; lastChannelPassed takes it as the length of the walk.
void DialogFactory::setChannelNumber(int channelNumber)
{
    channelCount_ = channelNumber;
}

void DialogFactory::on_btnVmeTest_clicked()
{
    state_ = TestingEventMask;
    log(tr("Starting Test..."));
    expectedMask_ = 1;
    emit setModuleEventMask(1);
}

void DialogFactory::on_btnFactoryReset_clicked()
{
    state_ = WaitingForStop;
    log(tr("Setting Module to Mode STOP..."));
    moduleControl_ |= module_control::kStop;
    emit setModuleControl(moduleControl_);
}

void DialogFactory::updateModuleEventMask(int, quint32 eventMask)
{
    if (state_ == TestingEventMask) {
        // A mask that does not match is ignored and the same bit stays expected, so a late
        // readback of the previous bit does not end the test.
        if (eventMask == expectedMask_) {
            log(tr("Module EventMask 0x%1 passed").arg(hex4(eventMask)));
            expectedMask_ <<= 1;
            // After bit 0x8000 the expected mask is 0x10000, which the cast cuts to 0, so the last
            // write clears the event mask.
            emit setModuleEventMask(quint16(expectedMask_));
        }
        if (expectedMask_ > kLastEventMaskBit) {
            expectedMask_ = 1;
            emit setModuleEventChannelMask(1);
            state_ = TestingEventChannelMask;
        }
    }

    switch (state_) {
    case WaitingForStop:
        if (moduleInStop()) {
            log(tr("\nModule is now in Mode STOP."));
            log(tr("Resetting Module to Factory settings ..."));
            // The main window runs the whole reset inside this call.
            emit storeFactorySettings();
            // Changed after the call because the nominal value slots log only in WaitingForStop,
            // and so still log what arrives during the reset.
            state_ = ResetStored;
        }
        break;
    case ResetStored:
        if (moduleInStop())
            state_ = Finishing;
        break;
    case Finishing:
        state_ = Idle;
        break;
    default:
        break;
    }
}

// With 8 channels the walk is over when the mask has moved from 0x80 to 0x100. The case of 32 is
// separate because shifting a 32-bit word by 32 is undefined. Without channels the test ends at
// the next channel mask update.
bool DialogFactory::lastChannelPassed() const
{
    const int channels = qMin(channelCount_, kMaskBits);
    if (channels <= 0)
        return true;
    // The walking bit has moved past bit channels - 1 (out of the word for 32 channels).
    const quint32 beyondLast = channels == kMaskBits ? 0 : quint32(1) << channels;
    return expectedMask_ == beyondLast;
}

void DialogFactory::updateModuleEventChannelMask(int, quint32 eventMask)
{
    if (state_ != TestingEventChannelMask)
        return;
    if (eventMask == expectedMask_) {
        log(tr("Module EventChannelMask 0x%1 passed").arg(hex4(eventMask)));
        expectedMask_ <<= 1;
        emit setModuleEventChannelMask(expectedMask_);
    }
    if (lastChannelPassed()) {
        log(tr("Test finished!"));
        state_ = Idle;
    }
}

void DialogFactory::updateChannelVoltageNominal(int, int channel, float vnominal, QString unit)
{
    if (state_ != WaitingForStop)
        return;
    log(tr("Channel %1: Voltage Hardware Nominal %2 %3")
            .arg(QString::number(channel), QString::number(vnominal, 'g', 6), unit));
}

void DialogFactory::updateChannelCurrentNominal(int, int channel, float inominal, QString unit)
{
    if (state_ != WaitingForStop)
        return;
    log(tr("Channel %1: Current Hardware Nominal %2 %3")
            .arg(QString::number(channel), QString::number(inominal, 'g', 6), unit));
}

void DialogFactory::factoryResetDone()
{
    log(tr("\nReset to Factory Settings done!"));
}

void DialogFactory::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}

// Each showing starts afresh: an unfinished job is dropped, and stop bits kept from earlier cannot
// satisfy moduleInStop. The channel count is kept.
void DialogFactory::showEvent(QShowEvent* event)
{
    state_ = Idle;
    moduleControl_ = 0;
    moduleStatus_ = 0;
    ui_->txtLog->clear();
    QDialog::showEvent(event);
}
