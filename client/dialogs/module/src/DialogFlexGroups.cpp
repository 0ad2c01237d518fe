/*
 * Edits one of the 32 groups of a module, made of a member word with one bit per channel and a
 * type word whose fields depend on the kind of group. Showing the window, changing the group
 * number and a running timer each emit getFlexGroupData; the answer arrives in
 * updateModuleFlexGroups, which redraws only what differs from the kept words. showType spreads
 * the kept type word over the tab of its kind, and buildType collects the current tab into it
 * again before on_btnSet_clicked sends it. Both need the class from setModuleInfo, which decides
 * the half of the type word that holds the master channel or the timeout.
 */
#include "client/dialogs/module/DialogFlexGroups.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QTimer>

#include "BitBoxes.h"
#include "FormLayouts.h"
#include "client/device/StatusBits.h"
#include "desktop/Prompts.h"
#include "ui_DialogFlexGroups.h"

namespace {

using Form = Ui_DialogFlexGroups;
using RadioOfForm = QRadioButton* Form::*;

constexpr int highHalfClass = 29;  // master channel and timeout in the high half
constexpr int groupCount = 32;
constexpr int pollIntervalMs = 1000;
constexpr int helpPaneWidth = 300;

// Fields of the low half of the type word, each as a mask in place and a shift down to bit 0. For
// example 0xA150 holds kind 2, action 2, the flag set and code 5.
constexpr quint16 kindMask = 0xC000;
constexpr int kindShift = 14;
constexpr quint16 codeMask = 0x00F0;
constexpr int codeShift = 4;
constexpr quint16 flagBit = 0x0100;  // permanent (Set) or MOD0 (Monitoring)
constexpr int flagShift = 8;
constexpr quint16 actionMask = 0x3000;
constexpr int actionShift = 12;
constexpr quint16 masterMask = 0x000F;
constexpr quint16 highMasterMask = 0x001F;
// Overlaps the flag, the code and the master channel, so these bits have a meaning only together
// with the kind.
constexpr quint16 timeoutMask = 0x0FFF;

// Pairs a field value with a button. The button is a pointer to a member of the form class, so the
// tables can be compile-time constants and work with any instance of the form.
struct CodedRadio {
    int code;
    RadioOfForm radio;
};

// The first entry also stands for every code without a button of its own.
constexpr CodedRadio copyRadios[] = {
    {1, &Form::chkCopyVset},    {2, &Form::chkCopyIset},     {4, &Form::chkCopyVIlkMax},
    {5, &Form::chkCopyIIlkMax}, {6, &Form::chkCopyVIlkMin},  {7, &Form::chkCopyIIlkMin},
    {10, &Form::chkCopySetON},  {11, &Form::chkCopySetEMCY}, {15, &Form::chkCopyAll}};

// Status and monitor groups name a channel status bit by its number.
namespace st = channel_status_bit;

// kOn has to stay in front: selectCode falls back to the first entry for a status bit that has no
// button here.
constexpr CodedRadio statusRadios[] = {{st::kOn, &Form::chk_StatIsON},
                                       {st::kRamping, &Form::chk_StatIsRAMP},
                                       {st::kConstantCurrent, &Form::chk_StatIsCC},
                                       {st::kConstantVoltage, &Form::chk_StatIsCV},
                                       {st::kCurrentBounds, &Form::chk_StatIsIBND},
                                       {st::kVoltageBounds, &Form::chk_StatIsVBND},
                                       {st::kInhibit, &Form::chk_StatIsEINH},
                                       {st::kTrip, &Form::chk_StatIsTRIP},
                                       {st::kCurrentLimit, &Form::chk_StatIsILIM},
                                       {st::kVoltageLimit, &Form::chk_StatIsVLIM}};

// The same ten bits in the same order as statusRadios, on the buttons of the monitoring tab.
constexpr CodedRadio monitorRadios[] = {{st::kOn, &Form::chk_isON},
                                        {st::kRamping, &Form::chk_isRAMP},
                                        {st::kConstantCurrent, &Form::chk_isCC},
                                        {st::kConstantVoltage, &Form::chk_isCV},
                                        {st::kCurrentBounds, &Form::chk_isIBND},
                                        {st::kVoltageBounds, &Form::chk_isVBND},
                                        {st::kInhibit, &Form::chk_isEINH},
                                        {st::kTrip, &Form::chk_isTRIP},
                                        {st::kCurrentLimit, &Form::chk_isILIM},
                                        {st::kVoltageLimit, &Form::chk_isVLIM}};

// Action code = index.
constexpr RadioOfForm monitorActions[] = {&Form::chkMonNoAction, &Form::chkMonRampDown,
                                          &Form::chkMonSwitchOffGroup, &Form::chkMonSwitchOffModule};
// Indexed by the same two-bit action code as monitorActions, on the buttons of the timeout tab.
constexpr RadioOfForm timeoutActions[] = {&Form::chkNoAction, &Form::chkRampDown, &Form::chkSwitchOffGroup,
                                          &Form::chkSwitchOffModule};

template <std::size_t N>
void selectCode(const Form& ui, const CodedRadio (&radios)[N], int code)
{
    // Starts with the fallback and replaces it on a match: copy code 3 has no entry, so
    // chkCopyVset is selected.
    RadioOfForm chosen = radios[0].radio;
    for (const CodedRadio& r : radios)
        if (r.code == code)
            chosen = r.radio;
    (ui.*chosen)->setChecked(true);
}

// The code of the selected button, or `kept` when none is selected.
template <std::size_t N>
int selectedCode(const Form& ui, const CodedRadio (&radios)[N], int kept)
{
    // A code that was shown through the fallback is read back as the code of the first entry, so
    // copy code 3 becomes 1 when the group is set. `kept` matters only while no button is
    // selected.
    for (const CodedRadio& r : radios)
        if ((ui.*(r.radio))->isChecked())
            return r.code;
    return kept;
}

// No action, ramp down and switch off group by their buttons; anything else,
// none selected included, switches off the module.
int selectedAction(const Form& ui, const RadioOfForm (&actions)[4])
{
    for (int code = 0; code < 3; ++code)
        if ((ui.*actions[code])->isChecked())
            return code;
    return 3;
}

// Replaces one field and leaves the rest: withField(0xA150, codeMask, codeShift, 7) gives 0xA170.
// The mask is applied after the shift, so a value that is too large loses its upper bits instead
// of spilling into the next field.
quint16 withField(quint16 word, quint16 mask, int shift, int value)
{
    return quint16((word & ~mask) | ((quint32(value) << shift) & mask));
}

}  // namespace

// Shared by all instances of the dialog. Holds what the next click on the member selection button
// does, not what the last one did.
bool DialogFlexGroups::selectMembers = true;

DialogFlexGroups::DialogFlexGroups(QWidget* parent)
    : QDialog(parent), ui_(new Ui::DialogFlexGroups), timer_(new QTimer)
{
    ui_->setupUi(this);
    refreshLayouts(this);
    // Has to follow setupUi, which creates the boxes. Two digits give the names chkChannel00 to
    // chkChannel31.
    memberBoxes_ = bitboxes::numbered(this, QStringLiteral("chkChannel"), 2);
    // Only prepared here; showEvent starts the timer and closeEvent stops it.
    timer_->setInterval(pollIntervalMs);
    connect(timer_, &QTimer::timeout, this, &DialogFlexGroups::timeout);
    ui_->txtHelp->hide();
}

DialogFlexGroups::~DialogFlexGroups()
{
    // The timer was created without a parent, so the dialog has to delete it itself.
    delete timer_;
    delete ui_;
}

void DialogFlexGroups::setModuleInfo(int deviceClass, int channelNumber)
{
    this->deviceClass_ = deviceClass;
    // The timeout fills the whole high half for the one class, up to 65535, and otherwise the low
    // twelve bits, up to 4095. The limit keeps buildType from cutting off digits the user has
    // entered.
    ui_->spbTimeout->setMaximum(deviceClass == highHalfClass ? 0xFFFF : timeoutMask);
    bitboxes::enableChannelBlocks(memberBoxes_, channelNumber);
    // Kept at 0 or above: a maximum below the minimum would drag the minimum down.
    ui_->spbMasterChannel->setMaximum(qMax(channelNumber - 1, 0));
}

void DialogFlexGroups::updateModuleFlexGroups(int, int groupNumber, quint32 member, quint32 type)
{
    // The cast turns a negative number into a large one, so one comparison rejects both ends of
    // the range. An answer for a group the user has already left is dropped too.
    if (quint32(groupNumber) >= groupCount || groupNumber != ui_->spbGroupNumber->value())
        return;

    const quint16 memberHigh = quint16(member >> 16), memberLow = quint16(member);
    // Members and type are compared separately, so a change in one does not overwrite unsent edits
    // in the other. Without the comparison each poll would reset the boxes while the user is
    // working on them.
    if (memberHigh != keptMemberHigh_ || memberLow != keptMemberLow_) {
        keptMemberHigh_ = memberHigh;
        keptMemberLow_ = memberLow;
        bitboxes::show(memberBoxes_, member);
    }

    const quint16 typeHigh = quint16(type >> 16), typeLow = quint16(type);
    if (typeHigh == keptTypeHigh_ && typeLow == keptTypeLow_)
        return;
    // Kept before the call, because showType reads the word from these two fields.
    keptTypeHigh_ = typeHigh;
    keptTypeLow_ = typeLow;
    showType();
}

// Shows the kept type word on the tab of its kind; the other tabs keep theirs.
void DialogFlexGroups::showType()
{
    // Two bits, so 0 to 3, and at the same time the index of the tab. The default branch below
    // therefore stands for kind 3, the timeout.
    const int kind = (keptTypeLow_ & kindMask) >> kindShift;
    const int code = (keptTypeLow_ & codeMask) >> codeShift;
    const int action = (keptTypeLow_ & actionMask) >> actionShift;
    const bool flag = keptTypeLow_ & flagBit;
    const bool highHalf = deviceClass_ == highHalfClass;
    ui_->tabWidget->setCurrentIndex(kind);
    switch (kind) {
    case 0:
        ui_->chkSetPermanent->setChecked(flag);
        ui_->spbMasterChannel->setValue(highHalf ? keptTypeHigh_ & highMasterMask
                                                 : keptTypeLow_ & masterMask);
        selectCode(*ui_, copyRadios, code);
        break;
    case 1:
        // A status group shows nothing but its code; the flag and action bits have no widget on
        // this tab.
        selectCode(*ui_, statusRadios, code);
        break;
    case 2:
        ui_->chkMonMOD0->setChecked(flag);
        selectCode(*ui_, monitorRadios, code);
        (ui_->*monitorActions[action])->setChecked(true);
        break;
    default:
        // The mask applies to the low half only; the high half is taken whole.
        ui_->spbTimeout->setValue(highHalf ? keptTypeHigh_ : keptTypeLow_ & timeoutMask);
        (ui_->*timeoutActions[action])->setChecked(true);
        break;
    }
}

// Writes the current tab into the kept type word; false for a tab that is not
// one of the four kinds.
bool DialogFlexGroups::buildType()
{
    const bool highHalf = deviceClass_ == highHalfClass;
    const int code = (keptTypeLow_ & codeMask) >> codeShift;
    // Works on copies that are stored only at the end, so an invalid tab leaves the kept type word
    // untouched. Fields that the current tab does not edit carry over from the last known word.
    quint16 low = keptTypeLow_;
    quint16 high = keptTypeHigh_;
    const int kind = ui_->tabWidget->currentIndex();
    switch (kind) {
    case 0:
        // Only the half that holds the master channel for this class is written. showType makes
        // the same choice, and the two have to stay in step.
        if (highHalf)
            high = withField(high, highMasterMask, 0, ui_->spbMasterChannel->value());
        else
            low = withField(low, masterMask, 0, ui_->spbMasterChannel->value());
        low = withField(low, flagBit, flagShift, ui_->chkSetPermanent->isChecked());
        low = withField(low, codeMask, codeShift, selectedCode(*ui_, copyRadios, code));
        break;
    case 1:
        low = withField(low, codeMask, codeShift, selectedCode(*ui_, statusRadios, code));
        break;
    case 2:
        low = withField(low, codeMask, codeShift, selectedCode(*ui_, monitorRadios, code));
        low = withField(low, flagBit, flagShift, ui_->chkMonMOD0->isChecked());
        low = withField(low, actionMask, actionShift, selectedAction(*ui_, monitorActions));
        break;
    case 3:
        // No field is cut out here, because the timeout is all there is in the high half for this
        // class.
        if (highHalf)
            high = quint16(ui_->spbTimeout->value());
        else
            low = withField(low, timeoutMask, 0, ui_->spbTimeout->value());
        low = withField(low, actionMask, actionShift, selectedAction(*ui_, timeoutActions));
        break;
    default:
        return false;
    }
    // The kind comes from the tab and not from the old word, so choosing another tab changes the
    // kind of the group.
    keptTypeLow_ = withField(low, kindMask, kindShift, kind);
    keptTypeHigh_ = high;
    return true;
}

void DialogFlexGroups::on_btnSet_clicked()
{
    // Reads disabled boxes as well, so a member bit that was reported for a channel not in use is
    // sent back and not silently cleared.
    const quint32 member = bitboxes::compose(memberBoxes_);
    keptMemberHigh_ = quint16(member >> 16);
    keptMemberLow_ = quint16(member);
    if (!buildType()) {
        desktop::prompts().information(this, tr("vorn OPC Control"),
                                       tr("Error: Invalid Tab selected (How did you do this?!)!"));
        ui_->tabWidget->setCurrentIndex(0);
        return;
    }
    // The high half is widened before the shift, since a 16-bit value would be promoted to a
    // signed int. High 0x0005 and low 0x8150 give 0x00058150.
    emit setFlexGroup(ui_->spbGroupNumber->value(), member, quint32(keptTypeHigh_) << 16 | keptTypeLow_);
}

void DialogFlexGroups::on_btnErase_clicked()
{
    // A group is erased by setting both words to 0. The widgets are not touched here; they follow
    // with the next answer that differs from the kept words.
    emit setFlexGroup(ui_->spbGroupNumber->value(), 0, 0);
}

void DialogFlexGroups::on_btnMemberSelection_clicked()
{
    // Boxes of channels not in use keep their state, so the button cannot add a member the module
    // lacks.
    for (QCheckBox* box : memberBoxes_)
        if (box->isEnabled())
            box->setChecked(selectMembers);
    ui_->btnMemberSelection->setText(selectMembers ? tr("Unselect &All") : tr("Select &All"));
    selectMembers = !selectMembers;
}

// The window widens by the help pane and narrows again, so that the working
// area keeps its width.
void DialogFlexGroups::on_btnHelp_clicked()
{
    if (ui_->txtHelp->isHidden()) {
        // Measured before the pane is shown, because the splitter then shares its width between
        // both parts.
        const int workWidth = ui_->workArea->width();
        ui_->txtHelp->show();
        resize(width() + ui_->splitter->handleWidth() + helpPaneWidth, height());
        ui_->splitter->setSizes({workWidth, helpPaneWidth});
        ui_->btnHelp->setText(tr("&Help <<"));
    } else {
        // The current width and not helpPaneWidth, since the user may have moved the splitter;
        // read before hiding so that the window shrinks by what the pane really took.
        const int paneWidth = ui_->txtHelp->width();
        ui_->txtHelp->hide();
        resize(width() - ui_->splitter->handleWidth() - paneWidth, height());
        ui_->btnHelp->setText(tr("&Help >>"));
    }
}

void DialogFlexGroups::on_spbGroupNumber_valueChanged(int num)
{
    // Asks at once, so the new group does not have to wait for the next tick of the timer.
    emit getFlexGroupData(num);
}

void DialogFlexGroups::timeout()
{
    emit getFlexGroupData(ui_->spbGroupNumber->value());
}

// QDialog's handler, which only places the window over its parent, is not called.
void DialogFlexGroups::showEvent(QShowEvent*)
{
    // Low halves cleared, so the first answer of this opening is shown unless
    // its low halves are 0 and its high halves unchanged.
    keptMemberLow_ = 0;
    keptTypeLow_ = 0;
    // An answer fills only the tab of its own kind, so these defaults are what the status,
    // monitoring and timeout tabs offer until such a group is reported.
    ui_->tabWidget->setCurrentIndex(0);
    ui_->chkNoAction->setChecked(true);
    ui_->chkMonNoAction->setChecked(true);
    ui_->chk_isON->setChecked(true);
    ui_->chk_StatIsON->setChecked(true);
    // The timer fires for the first time only after a full interval, so the first request is made
    // directly.
    emit getFlexGroupData(ui_->spbGroupNumber->value());
    timer_->start();
}

void DialogFlexGroups::closeEvent(QCloseEvent* event)
{
    timer_->stop();
    QDialog::closeEvent(event);
}

void DialogFlexGroups::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    ui_->retranslateUi(this);
    refreshLayouts(this);
}
