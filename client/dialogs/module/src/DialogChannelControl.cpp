#include "client/dialogs/module/DialogChannelControl.h"

#include "BitBoxes.h"
#include "ui_DialogChannelControl.h"

using bitboxes::BitBox;

namespace {

// Bits 9, 8, 1 and 0 of the status, event status and event mask words have no box.
QVector<BitBox> statusBoxes(const Ui::DialogChannelControl& ui)
{
    return {{15, ui.chk_isVLIM},  {14, ui.chk_isILIM},  {13, ui.chk_isTRIP}, {12, ui.chk_isEINH},
            {11, ui.chk_isVBNDs}, {10, ui.chk_isIBNDs}, {7, ui.chk_isCV},    {6, ui.chk_isCC},
            {5, ui.chk_isEMCY},   {4, ui.chk_isRAMP},   {3, ui.chk_isON},    {2, ui.chk_isIERR}};
}

QVector<BitBox> eventStatusBoxes(const Ui::DialogChannelControl& ui)
{
    return {{15, ui.chk_EVLIM},  {14, ui.chk_EILIM},  {13, ui.chk_ETRIP},  {12, ui.chk_EEINH},
            {11, ui.chk_EVBNDs}, {10, ui.chk_EIBNDs}, {7, ui.chk_ECV},     {6, ui.chk_ECC},
            {5, ui.chk_EEMCY},   {4, ui.chk_EEOR},    {3, ui.chk_EON2OFF}, {2, ui.chk_EIERR}};
}

QVector<BitBox> eventMaskBoxes(const Ui::DialogChannelControl& ui)
{
    return {{15, ui.chk_MEVLIM},  {14, ui.chk_MEILIM},  {13, ui.chk_METRIP},  {12, ui.chk_MEEINH},
            {11, ui.chk_MEVBNDs}, {10, ui.chk_MEIBNDs}, {7, ui.chk_MECV},     {6, ui.chk_MECC},
            {5, ui.chk_MEEMCY},   {4, ui.chk_MEEOR},    {3, ui.chk_MEON2OFF}, {2, ui.chk_MEIERR}};
}

// The two bounds boxes are disabled: they go out as last reported.
QVector<BitBox> controlBoxes(const Ui::DialogChannelControl& ui)
{
    return {{5, ui.chk_setEMCY},
            {3, ui.chk_setON},
            {11, ui.chk_setAVBND},
            {10, ui.chk_setAIBND},
            {2, ui.setRippleMeasurementOn},
            {1, ui.setVoltageMeasurementOn}};
}

}  // namespace

DialogChannelControl::DialogChannelControl(QWidget* parent)
    : QDialog(parent), ui_(new Ui::DialogChannelControl)
{
    ui_->setupUi(this);
    // The form's minimum size of the word columns would let them shrink below
    // their texts; they keep it only as a floor.
    for (QGroupBox* column : {ui_->grpStatus, ui_->grpEventStatus, ui_->grpEventMask, ui_->grpControl})
        column->setMinimumSize(column->minimumSize().expandedTo(column->minimumSizeHint()));
}

DialogChannelControl::~DialogChannelControl()
{
    delete ui_;
}

void DialogChannelControl::updateChannelControl(int serialNumber, int channel, quint32 control)
{
    if (channel != keptChannel_) {
        keptChannel_ = channel;
        setWindowTitle(tr("%1: Channel %2 Status / Control").arg(serialNumber).arg(channel));
    }
    if (bitboxes::keepIfChanged(keptControl_, control))
        bitboxes::show(controlBoxes(*ui_), keptControl_);
}

void DialogChannelControl::updateChannelStatus(int, int, quint32 status)
{
    if (bitboxes::keepIfChanged(keptStatus_, status))
        bitboxes::show(statusBoxes(*ui_), keptStatus_);
}

void DialogChannelControl::updateChannelEventStatus(int, int, quint32 eventStatus)
{
    if (bitboxes::keepIfChanged(keptEventStatus_, eventStatus))
        bitboxes::show(eventStatusBoxes(*ui_), keptEventStatus_);
}

void DialogChannelControl::updateChannelEventMask(int, int, quint32 eventMask)
{
    if (bitboxes::keepIfChanged(keptEventMask_, eventMask))
        bitboxes::show(eventMaskBoxes(*ui_), keptEventMask_);
}

void DialogChannelControl::updateChannelVoltageNominal(int, int, float value, QString unit)
{
    voltageNominal_ = value;
    voltageUnit_ = unit;
}

void DialogChannelControl::updateChannelCurrentNominal(int, int, float value, QString unit)
{
    currentNominal_ = value;
    currentUnit_ = unit;
}

void DialogChannelControl::updateChannelVoltageHardwareNominal(int, int, float value, QString)
{
    voltageHardwareNominal_ = value;
}

void DialogChannelControl::updateChannelCurrentHardwareNominal(int, int, float value, QString)
{
    currentHardwareNominal_ = value;
}

void DialogChannelControl::updateModuleControl(int, quint32 control)
{
    bitboxes::keepIfChanged(keptModuleControl_, control);
}

void DialogChannelControl::updateModuleStatus(int, quint32 status)
{
    bitboxes::keepIfChanged(keptModuleStatus_, status);
}

void DialogChannelControl::on_btnSetMask_clicked()
{
    keptEventMask_ = quint16(bitboxes::compose(eventMaskBoxes(*ui_), keptEventMask_));
    emit setChannelEventMask(quint16(keptChannel_), keptEventMask_);
}

void DialogChannelControl::on_btnClearEvents_clicked()
{
    emit clearChannelEvents(quint16(keptChannel_));
}

void DialogChannelControl::on_btnSetControl_clicked()
{
    keptControl_ = quint16(bitboxes::compose(controlBoxes(*ui_), keptControl_));
    emit setChannelControl(quint16(keptChannel_), keptControl_);
}

void DialogChannelControl::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}
