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
    return {{15, ui.chk_doSVSV},  {14, ui.chk_setKILLena}, {12, ui.chk_setADJ}, {10, ui.chk_setILVL2},
            {9, ui.chk_setILVL1}, {8, ui.chk_setILVL0},    {6, ui.chk_doCLEAR}, {3, ui.chk_setAON},
            {2, ui.chk_setSTOP},  {1, ui.chk_doRCSV},      {0, ui.chk_setSPMD}};
}

}  // namespace

bool DialogModuleControl::selectAllChannels = false;
bool DialogModuleControl::selectAllGroups = false;

DialogModuleControl::DialogModuleControl(QWidget* parent) : QDialog(parent), ui(new Ui::DialogModuleControl)
{
    ui->setupUi(this);
    refreshLayouts(this);
    eventChannelStatusBoxes = bitboxes::numbered(this, QStringLiteral("chk_ECS"), 1);
    eventChannelMaskBoxes = bitboxes::numbered(this, QStringLiteral("chk_ECM"), 1);
    eventGroupStatusBoxes = bitboxes::numbered(this, QStringLiteral("chk_EGS"), 1);
    eventGroupMaskBoxes = bitboxes::numbered(this, QStringLiteral("chk_EGM"), 1);
    ui->btnSetRestartTime->setEnabled(false);
}

DialogModuleControl::~DialogModuleControl()
{
    delete ui;
}

void DialogModuleControl::setChannelNumber(int channelNumber)
{
    bitboxes::enableChannelBlocks(eventChannelMaskBoxes, channelNumber);
}

void DialogModuleControl::updateModuleControl(int, quint32 control)
{
    if (bitboxes::keepIfChanged(keptControl, control))
        bitboxes::show(controlBoxes(*ui), keptControl);
}

void DialogModuleControl::updateModuleStatus(int, quint32 status)
{
    if (bitboxes::keepIfChanged(keptStatus, status))
        bitboxes::show(statusBoxes(*ui), keptStatus);
    ui->btnSetRestartTime->setEnabled(keptStatus & module_status::kStop);
}

void DialogModuleControl::updateModuleEventStatus(int, quint32 eventStatus)
{
    if (bitboxes::keepIfChanged(keptEventStatus, eventStatus))
        bitboxes::show(eventStatusBoxes(*ui), keptEventStatus);
}

void DialogModuleControl::updateModuleEventMask(int, quint32 eventMask)
{
    if (bitboxes::keepIfChanged(keptEventMask, eventMask))
        bitboxes::show(eventMaskBoxes(*ui), keptEventMask);
}

void DialogModuleControl::updateModuleRestartTime(int, quint32 restartTime)
{
    if (!bitboxes::keepIfChanged(keptRestartTime, restartTime))
        return;
    ui->spbRestartTime->setValue(int(qMin<quint32>(restartTime, quint32(ui->spbRestartTime->maximum()))));
}

void DialogModuleControl::updateModuleEventChannelStatus(int, quint32 status)
{
    if (bitboxes::keepIfChanged(keptEventChannelStatus, status))
        bitboxes::show(eventChannelStatusBoxes, keptEventChannelStatus);
}

void DialogModuleControl::updateModuleEventChannelMask(int, quint32 mask)
{
    if (bitboxes::keepIfChanged(keptEventChannelMask, mask))
        bitboxes::show(eventChannelMaskBoxes, keptEventChannelMask);
}

void DialogModuleControl::updateModuleEventGroupStatus(int, quint32 status)
{
    if (bitboxes::keepIfChanged(keptEventGroupStatus, status))
        bitboxes::show(eventGroupStatusBoxes, keptEventGroupStatus);
}

void DialogModuleControl::updateModuleEventGroupMask(int, quint32 mask)
{
    if (bitboxes::keepIfChanged(keptEventGroupMask, mask))
        bitboxes::show(eventGroupMaskBoxes, keptEventGroupMask);
}

void DialogModuleControl::on_btnSetEGM_clicked()
{
    keptEventGroupMask = bitboxes::compose(eventGroupMaskBoxes);
    emit setModuleEventGroupMask(keptEventGroupMask);
}

void DialogModuleControl::on_btnSelectEGM_clicked()
{
    selectAllGroups = !selectAllGroups;
    for (QCheckBox* box : eventGroupMaskBoxes)
        box->setChecked(selectAllGroups);
    ui->btnSelectEGM->setText(selectAllGroups ? tr("Unselect All") : tr("Select All"));
}

void DialogModuleControl::on_btnClearEGS_clicked()
{
    emit clearModuleEventGroupStatus();
}

void DialogModuleControl::on_btnSetECM_clicked()
{
    keptEventChannelMask = bitboxes::compose(eventChannelMaskBoxes);
    emit setModuleEventChannelMask(keptEventChannelMask);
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
    for (int n = 0; n < eventChannelMaskBoxes.size(); ++n) {
        QCheckBox* box = eventChannelMaskBoxes[n];
        if (n < 4 || box->isEnabled())
            box->setChecked(selectAllChannels);
    }
    ui->btnSelectECM->setText(selectAllChannels ? tr("Unselect All") : tr("Select All"));
}

void DialogModuleControl::on_btnSetRestartTime_clicked()
{
    emit setRestartTime(quint32(ui->spbRestartTime->value()));
}

void DialogModuleControl::on_btnSetControl_clicked()
{
    keptControl = quint16(bitboxes::compose(controlBoxes(*ui), keptControl));
    emit setModuleControl(keptControl);
}

void DialogModuleControl::on_btnSetMask_clicked()
{
    keptEventMask = quint16(bitboxes::compose(eventMaskBoxes(*ui), keptEventMask));
    emit setModuleEventMask(keptEventMask);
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
    ui->retranslateUi(this);
    refreshLayouts(this);
}
