/*
 * Shows and edits the control, status and event words of a module, together with its channel and
 * group event words and its restart time. The 16-bit words use lists that pair single bits with
 * boxes, while the channel and group words use rows of 32 numbered boxes. The update slots redraw
 * a word only when it differs from the kept copy, so edits survive repeated reports. A set button
 * composes its word from the boxes, keeps it and emits it; a clear button only emits a request,
 * and its effect shows with a later report.
 */
#include "client/dialogs/module/DialogModuleControl.h"
#include "client/device/StatusBits.h"

#include "BitBoxes.h"
#include "FormLayouts.h"
#include "ui_DialogModuleControl.h"

using bitboxes::BitBox;

namespace {

// Bit 3 of the status word has no box.
QVector<BitBox> statusBoxes(const Ui::DialogModuleControl& ui)
{
    return {{15, ui.chk_isKILLena}, {14, ui.chk_isTEMPgd}, {13, ui.chk_isSPLYgd}, {12, ui.chk_isMODgd},
            {11, ui.chk_isEVNTact}, {10, ui.chk_isSFLPgd}, {9, ui.chk_isnoRAMP},  {8, ui.chk_isnoSERR},
            {7, ui.chk_isCCMPL},    {6, ui.chk_isSPMD},    {5, ui.chk_isIERR},    {4, ui.chk_isSRVC},
            {2, ui.chk_isSTOP},     {1, ui.chk_isILKO},    {0, ui.chk_isADJ}};
}

QVector<BitBox> eventStatusBoxes(const Ui::DialogModuleControl& ui)
{
    // These six bits are the same ones that eventMaskBoxes offers, so each event shown has its
    // mask box.
    return {{14, ui.chk_ETEMPngd}, {13, ui.chk_ESPLYngd}, {10, ui.chk_ESFLPngd},
            {5, ui.chk_EIERR},     {4, ui.chk_ESRVC},     {1, ui.chk_ERSTA}};
}

QVector<BitBox> eventMaskBoxes(const Ui::DialogModuleControl& ui)
{
    return {{14, ui.chk_METEMPngd}, {13, ui.chk_MESPLYngd}, {10, ui.chk_MESFLPngd},
            {5, ui.chk_MEIERR},     {4, ui.chk_MESRVC},     {1, ui.chk_MERSTA}};
}

QVector<BitBox> controlBoxes(const Ui::DialogModuleControl& ui)
{
    // Bits 13, 11, 7, 5 and 4 have no box and are carried through by compose.
    return {{15, ui.chk_doSVSV},  {14, ui.chk_setKILLena}, {12, ui.chk_setADJ}, {10, ui.chk_setILVL2},
            {9, ui.chk_setILVL1}, {8, ui.chk_setILVL0},    {6, ui.chk_doCLEAR}, {3, ui.chk_setAON},
            {2, ui.chk_setSTOP},  {1, ui.chk_doRCSV},      {0, ui.chk_setSPMD}};
}

}  // namespace

// Both flags are shared by all instances of the dialog. They hold the state last applied to the
// boxes and are flipped before the next use.
bool DialogModuleControl::selectAllChannels = false;
bool DialogModuleControl::selectAllGroups = false;

DialogModuleControl::DialogModuleControl(QWidget* parent) : QDialog(parent), ui_(new Ui::DialogModuleControl)
{
    ui_->setupUi(this);
    refreshLayouts(this);
    // The lookups need the widgets that setupUi creates. One digit means no padding: chk_ECS0 to
    // chk_ECS31.
    eventChannelStatusBoxes_ = bitboxes::numbered(this, QStringLiteral("chk_ECS"), 1);
    eventChannelMaskBoxes_ = bitboxes::numbered(this, QStringLiteral("chk_ECM"), 1);
    eventGroupStatusBoxes_ = bitboxes::numbered(this, QStringLiteral("chk_EGS"), 1);
    eventGroupMaskBoxes_ = bitboxes::numbered(this, QStringLiteral("chk_EGM"), 1);
    // Stays disabled until a status report has the stop bit set.
    ui_->btnSetRestartTime->setEnabled(false);
}

DialogModuleControl::~DialogModuleControl()
{
    delete ui_;
}

void DialogModuleControl::setChannelNumber(int channelNumber)
{
    // Concerns the mask boxes alone; the channel status boxes are not enabled here.
    bitboxes::enableChannelBlocks(eventChannelMaskBoxes_, channelNumber);
}

void DialogModuleControl::updateModuleControl(int, quint32 control)
{
    if (bitboxes::keepIfChanged(keptControl_, control))
        bitboxes::show(controlBoxes(*ui_), keptControl_);
}

void DialogModuleControl::updateModuleStatus(int, quint32 status)
{
    if (bitboxes::keepIfChanged(keptStatus_, status))
        bitboxes::show(statusBoxes(*ui_), keptStatus_);
    // Set on every report and not only on a change. The restart time can be sent only while the
    // stop bit is set.
    ui_->btnSetRestartTime->setEnabled(keptStatus_ & module_status::kStop);
}

void DialogModuleControl::updateModuleEventStatus(int, quint32 eventStatus)
{
    if (bitboxes::keepIfChanged(keptEventStatus_, eventStatus))
        bitboxes::show(eventStatusBoxes(*ui_), keptEventStatus_);
}

void DialogModuleControl::updateModuleEventMask(int, quint32 eventMask)
{
    if (bitboxes::keepIfChanged(keptEventMask_, eventMask))
        bitboxes::show(eventMaskBoxes(*ui_), keptEventMask_);
}

void DialogModuleControl::updateModuleRestartTime(int, quint32 restartTime)
{
    if (!bitboxes::keepIfChanged(keptRestartTime_, restartTime))
        return;
    // Limited before the conversion to int: a report of 4000000000 would otherwise become negative
    // and show as the minimum instead of the maximum.
    ui_->spbRestartTime->setValue(int(qMin<quint32>(restartTime, quint32(ui_->spbRestartTime->maximum()))));
}

void DialogModuleControl::updateModuleEventChannelStatus(int, quint32 status)
{
    // One bit per box over the full 32 bits, so the numbered form of show is enough and no pair
    // list is needed.
    if (bitboxes::keepIfChanged(keptEventChannelStatus_, status))
        bitboxes::show(eventChannelStatusBoxes_, keptEventChannelStatus_);
}

void DialogModuleControl::updateModuleEventChannelMask(int, quint32 mask)
{
    if (bitboxes::keepIfChanged(keptEventChannelMask_, mask))
        bitboxes::show(eventChannelMaskBoxes_, keptEventChannelMask_);
}

void DialogModuleControl::updateModuleEventGroupStatus(int, quint32 status)
{
    if (bitboxes::keepIfChanged(keptEventGroupStatus_, status))
        bitboxes::show(eventGroupStatusBoxes_, keptEventGroupStatus_);
}

void DialogModuleControl::updateModuleEventGroupMask(int, quint32 mask)
{
    if (bitboxes::keepIfChanged(keptEventGroupMask_, mask))
        bitboxes::show(eventGroupMaskBoxes_, keptEventGroupMask_);
}

void DialogModuleControl::on_btnSetEGM_clicked()
{
    // All 32 bits have a box, so the word is built from 0 and nothing of the old mask has to be
    // carried over.
    keptEventGroupMask_ = bitboxes::compose(eventGroupMaskBoxes_);
    emit setModuleEventGroupMask(keptEventGroupMask_);
}

void DialogModuleControl::on_btnSelectEGM_clicked()
{
    // Flipped first, so the boxes and the button text below both follow the new state. The change
    // stays in the boxes until on_btnSetEGM_clicked sends it.
    selectAllGroups = !selectAllGroups;
    for (QCheckBox* box : eventGroupMaskBoxes_)
        box->setChecked(selectAllGroups);
    ui_->btnSelectEGM->setText(selectAllGroups ? tr("Unselect All") : tr("Select All"));
}

void DialogModuleControl::on_btnClearEGS_clicked()
{
    emit clearModuleEventGroupStatus();
}

void DialogModuleControl::on_btnSetECM_clicked()
{
    // Disabled boxes count too, so a mask bit reported for a channel not in use goes back
    // unchanged.
    keptEventChannelMask_ = bitboxes::compose(eventChannelMaskBoxes_);
    emit setModuleEventChannelMask(keptEventChannelMask_);
}

void DialogModuleControl::on_btnClearECS_clicked()
{
    emit clearModuleEventChannelStatus();
}

void DialogModuleControl::on_btnSelectECM_clicked()
{
    selectAllChannels = !selectAllChannels;
    // The first block of four follows the toggle even while its boxes are
    // disabled; the others only while enabled.
    for (int n = 0; n < eventChannelMaskBoxes_.size(); ++n) {
        QCheckBox* box = eventChannelMaskBoxes_[n];
        if (n < 4 || box->isEnabled())
            box->setChecked(selectAllChannels);
    }
    ui_->btnSelectECM->setText(selectAllChannels ? tr("Unselect All") : tr("Select All"));
}

void DialogModuleControl::on_btnSetRestartTime_clicked()
{
    // The value is not kept here, so the next report is still compared with the last reported
    // time.
    emit setRestartTime(quint32(ui_->spbRestartTime->value()));
}

void DialogModuleControl::on_btnSetControl_clicked()
{
    // With 0x2000 kept and only chk_setSPMD checked the result is 0x2001: bit 13 has no box and
    // survives, while the bits with an unchecked box are cleared.
    keptControl_ = quint16(bitboxes::compose(controlBoxes(*ui_), keptControl_));
    emit setModuleControl(keptControl_);
}

void DialogModuleControl::on_btnSetMask_clicked()
{
    // Only six bits have a box; the other ten go out as last kept.
    keptEventMask_ = quint16(bitboxes::compose(eventMaskBoxes(*ui_), keptEventMask_));
    emit setModuleEventMask(keptEventMask_);
}

void DialogModuleControl::on_btnClearEvents_clicked()
{
    emit clearModuleEvents();
}

void DialogModuleControl::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    ui_->retranslateUi(this);
    refreshLayouts(this);
}
