/*
 * Mirrors a module's interlock words in check boxes and lets the user edit the control word. For
 * each word there is a kept 16-bit copy and an array of boxes indexed by bit number, and showWord
 * brings both up to date from a readback. The button goes the other way: it builds a word from the
 * control boxes and sends it to the module whose control word arrived last.
 */
#include "client/dialogs/service/DialogInterlockOut.h"

#include "ui_DialogInterlockOut.h"

namespace {

// The boxes follow channels 0 to 11 of the two channel words.
constexpr int kShownChannels = 12;

// Takes `value` as the new `kept` word when it differs (a value with bits above
// bit 15 always does) and sets every box from its bit.
void showWord(quint16& kept, quint32 value, const std::array<QCheckBox*, 16>& boxes)
{
    // An unchanged word leaves the boxes alone, so ticks the user has set but not yet sent survive
    // repeated readbacks of the same control word. A changed word overwrites them.
    if (value == kept)
        return;
    kept = quint16(value);
    for (int bit = 0; bit < 16; ++bit)
        if (boxes[bit])
            boxes[bit]->setChecked(kept & (1u << bit));
}

}  // namespace

DialogInterlockOut::DialogInterlockOut(QWidget* parent) : QDialog(parent), ui_(new Ui::DialogInterlockOut)
{
    ui_->setupUi(this);

    // The index is the bit number in the word, here and in the two tables that follow. setupUi has
    // to run first, since it creates the boxes.
    statusBoxes_[15] = ui_->chkIsIlkEna;
    statusBoxes_[14] = ui_->chkIsIlkAct;
    statusBoxes_[13] = ui_->chkIsIlkStby;
    statusBoxes_[3] = ui_->chkIsIlkTestLoops3;
    statusBoxes_[2] = ui_->chkIsIlkTestLoops2;
    statusBoxes_[1] = ui_->chkIsIlkTestLoops1;
    statusBoxes_[0] = ui_->chkIsIlkTestLoops0;

    lastTriggerBoxes_[14] = ui_->chkIsIlkTest;
    lastTriggerBoxes_[9] = ui_->chkIsIlkIBnds;
    lastTriggerBoxes_[8] = ui_->chkIsIlkVlim;
    lastTriggerBoxes_[7] = ui_->chkIsIlkVBnds;
    lastTriggerBoxes_[6] = ui_->chkIsIlkIlim;
    lastTriggerBoxes_[5] = ui_->chkIsIlkIset;
    lastTriggerBoxes_[4] = ui_->chkChannel4;
    lastTriggerBoxes_[3] = ui_->chkChannel3;
    lastTriggerBoxes_[2] = ui_->chkChannel2;
    lastTriggerBoxes_[1] = ui_->chkChannel1;
    lastTriggerBoxes_[0] = ui_->chkChannel0;

    controlBoxes_[15] = ui_->chkSetIlkEna;
    controlBoxes_[14] = ui_->chkClrIlkRegs;
    controlBoxes_[9] = ui_->chkSetIlkIbnds;
    controlBoxes_[8] = ui_->chkSetlIlkVlim;
    controlBoxes_[7] = ui_->chkSetIlkVbnds;
    controlBoxes_[6] = ui_->chkSetIlkIlim;
    controlBoxes_[5] = ui_->chkSetIlkIset;
    controlBoxes_[3] = ui_->chkDoIlkTestLoops3;
    controlBoxes_[2] = ui_->chkDoIlkTestLoops2;
    controlBoxes_[1] = ui_->chkDoIlkTestLoops1;
    controlBoxes_[0] = ui_->chkDoIlkTestLoops0;

    for (int channel = 0; channel < kShownChannels; ++channel) {
        // Looked up by object name, so the boxes in the form must be called chk_ICAA0 to
        // chk_ICAA11 and chk_ICET0 to chk_ICET11. A name that is not found gives null, and
        // showWord skips it.
        channelsActiveBoxes_[channel] = findChild<QCheckBox*>(QStringLiteral("chk_ICAA%1").arg(channel));
        channelsTriggeredBoxes_[channel] = findChild<QCheckBox*>(QStringLiteral("chk_ICET%1").arg(channel));
    }
}

DialogInterlockOut::~DialogInterlockOut()
{
    delete ui_;
}

void DialogInterlockOut::updateInterlockStatus(int, quint32 status)
{
    showWord(status_, status, statusBoxes_);
}

void DialogInterlockOut::updateInterlockControl(int serialNumber, quint32 control)
{
    // Remembered as the target for the next click on the set button.
    serialNumber_ = serialNumber;
    showWord(control_, control, controlBoxes_);
}

void DialogInterlockOut::updateInterlockCount(int, quint32 count)
{
    ui_->txtInterlockCount->setText(QString::number(count));
}

void DialogInterlockOut::updateInterlockLastTrigger(int, quint32 lastTrigger)
{
    showWord(lastTrigger_, lastTrigger, lastTriggerBoxes_);
}

void DialogInterlockOut::updateInterlockChannelActualActive(int, quint32 channelActive)
{
    showWord(channelsActive_, channelActive, channelsActiveBoxes_);
}

void DialogInterlockOut::updateInterlockChannelEverTriggered(int, quint32 channelTriggered)
{
    showWord(channelsTriggered_, channelTriggered, channelsTriggeredBoxes_);
}

void DialogInterlockOut::on_btnSetInterlockControl_clicked()
{
    // Bits without a box (4 and 10 to 13) keep their value from the kept word.
    quint16 word = control_;
    // With a kept word of 0x0410 and only box 15 ticked, bits 4 and 10 have no box and stay, bit
    // 15 is added, and 0x8410 is sent.
    for (int bit = 0; bit < 16; ++bit) {
        if (!controlBoxes_[bit])
            continue;
        if (controlBoxes_[bit]->isChecked())
            word |= quint16(1u << bit);
        else
            word &= quint16(~(1u << bit));
    }
    // Kept before the signal goes out, so a readback of the same word counts as unchanged in
    // showWord.
    control_ = word;
    emit setInterlockControl(serialNumber_, word);
}

void DialogInterlockOut::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}
