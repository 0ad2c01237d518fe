/*
 * Shows the status, event status, event mask and control words of one channel as check boxes and
 * sends the edited mask and control words back. Each word has a list that pairs bits with boxes,
 * and the two editable words use theirs for showing as well as for composing. Reports pass through
 * keepIfChanged, so an unchanged report does not overwrite boxes that were edited but not yet
 * sent. The set buttons start from the kept word, change only the bits with a box, and keep the
 * result before emitting it. The nominal values and the module words are stored without touching a
 * widget.
 */
#include "client/dialogs/module/DialogChannelControl.h"

#include "BitBoxes.h"
#include "client/device/StatusBits.h"
#include "ui_DialogChannelControl.h"

using bitboxes::BitBox;

namespace {

namespace st = channel_status_bit;
namespace ctl = channel_control_bit;

// Bits 9, 8, 1 and 0 of the status, event status and event mask words have no box.
QVector<BitBox> statusBoxes(const Ui::DialogChannelControl& ui)
{
    // Every entry carries its own bit number, so the order of the list does not matter. The list
    // is built anew on each call and only points to the boxes, which the form owns.
    return {{st::kVoltageLimit, ui.chk_isVLIM},
            {st::kCurrentLimit, ui.chk_isILIM},
            {st::kTrip, ui.chk_isTRIP},
            {st::kInhibit, ui.chk_isEINH},
            {st::kVoltageBounds, ui.chk_isVBNDs},
            {st::kCurrentBounds, ui.chk_isIBNDs},
            {st::kConstantVoltage, ui.chk_isCV},
            {st::kConstantCurrent, ui.chk_isCC},
            {st::kEmergency, ui.chk_isEMCY},
            {st::kRamping, ui.chk_isRAMP},
            {st::kOn, ui.chk_isON},
            {st::kInputError, ui.chk_isIERR}};
}

QVector<BitBox> eventStatusBoxes(const Ui::DialogChannelControl& ui)
{
    // The same twelve bits as in the status word, on a separate set of boxes.
    return {{st::kVoltageLimit, ui.chk_EVLIM},   {st::kCurrentLimit, ui.chk_EILIM},
            {st::kTrip, ui.chk_ETRIP},           {st::kInhibit, ui.chk_EEINH},
            {st::kVoltageBounds, ui.chk_EVBNDs}, {st::kCurrentBounds, ui.chk_EIBNDs},
            {st::kConstantVoltage, ui.chk_ECV},  {st::kConstantCurrent, ui.chk_ECC},
            {st::kEmergency, ui.chk_EEMCY},      {st::kRamping, ui.chk_EEOR},
            {st::kOn, ui.chk_EON2OFF},           {st::kInputError, ui.chk_EIERR}};
}

QVector<BitBox> eventMaskBoxes(const Ui::DialogChannelControl& ui)
{
    // The same twelve bits again. This list is read back by on_btnSetMask_clicked, so a bit
    // missing here could be neither shown nor edited.
    return {{st::kVoltageLimit, ui.chk_MEVLIM},   {st::kCurrentLimit, ui.chk_MEILIM},
            {st::kTrip, ui.chk_METRIP},           {st::kInhibit, ui.chk_MEEINH},
            {st::kVoltageBounds, ui.chk_MEVBNDs}, {st::kCurrentBounds, ui.chk_MEIBNDs},
            {st::kConstantVoltage, ui.chk_MECV},  {st::kConstantCurrent, ui.chk_MECC},
            {st::kEmergency, ui.chk_MEEMCY},      {st::kRamping, ui.chk_MEEOR},
            {st::kOn, ui.chk_MEON2OFF},           {st::kInputError, ui.chk_MEIERR}};
}

// The two bounds boxes are disabled: they go out as last reported.
QVector<BitBox> controlBoxes(const Ui::DialogChannelControl& ui)
{
    return {{ctl::kEmergency, ui.chk_setEMCY},
            {ctl::kOn, ui.chk_setON},
            {ctl::kVoltageBounds, ui.chk_setAVBND},
            {ctl::kCurrentBounds, ui.chk_setAIBND},
            {ctl::kRippleMeasurement, ui.setRippleMeasurementOn},
            {ctl::kVoltageMeasurement, ui.setVoltageMeasurementOn}};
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
    // Frees only the structure of pointers; the widgets are children of the dialog and go with it.
    delete ui_;
}

void DialogChannelControl::updateChannelControl(int serialNumber, int channel, quint32 control)
{
    // keptChannel_ is the address of every signal this dialog sends. The title is renewed together
    // with it, not on each report.
    if (channel != keptChannel_) {
        keptChannel_ = channel;
        setWindowTitle(tr("%1: Channel %2 Status / Control").arg(serialNumber).arg(channel));
    }
    // The word is redrawn as a whole: a change in one bit also resets the other control boxes to
    // their reported state, unsent edits included.
    if (bitboxes::keepIfChanged(keptControl_, control))
        bitboxes::show(controlBoxes(*ui_), keptControl_);
}

void DialogChannelControl::updateChannelStatus(int, int, quint32 status)
{
    // The boxes are set from the kept word, which keepIfChanged has already updated by then.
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
    // A change reported from elsewhere replaces mask edits that have not been sent; a repeated
    // report of the same mask does not.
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
    // The result is ignored because no box depends on this word; the call serves only to store it.
    bitboxes::keepIfChanged(keptModuleControl_, control);
}

void DialogChannelControl::updateModuleStatus(int, quint32 status)
{
    bitboxes::keepIfChanged(keptModuleStatus_, status);
}

void DialogChannelControl::on_btnSetMask_clicked()
{
    // Bits 9, 8, 1 and 0 come from the kept mask. With 0x0303 kept, all boxes checked give 0xFFFF
    // and none checked gives 0x0303.
    keptEventMask_ = quint16(bitboxes::compose(eventMaskBoxes(*ui_), keptEventMask_));
    emit setChannelEventMask(quint16(keptChannel_), keptEventMask_);
}

void DialogChannelControl::on_btnClearEvents_clicked()
{
    // Only a request. The event boxes stay as they are until updateChannelEventStatus brings a
    // changed word.
    emit clearChannelEvents(quint16(keptChannel_));
}

void DialogChannelControl::on_btnSetControl_clicked()
{
    // The bits without a box go out as last kept. Storing the composed word first makes a report
    // that echoes it a no-op.
    keptControl_ = quint16(bitboxes::compose(controlBoxes(*ui_), keptControl_));
    emit setChannelControl(quint16(keptChannel_), keptControl_);
}

void DialogChannelControl::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}
