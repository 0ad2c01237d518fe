/*
 * Asks for a set current and the trip options that go with it, for one channel or, with a negative
 * channel number, for all of them. The caller fills the dialog through the setters and reads the
 * widgets back through the getters. The setters for channel, maximum, limit and unit rebuild the
 * prompt, so they can come in any order, but the maximum belongs before the value because the spin
 * box clamps to its range.
 */
#include "client/dialogs/service/DialogSetCurrent.h"

#include "ui_DialogSetCurrent.h"

DialogSetCurrent::DialogSetCurrent(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DialogSetCurrent>())
{
    ui_->setupUi(this);
    // Matches an unticked box. Setting a box to the state it already has emits no stateChanged, so
    // the slot below would not do this.
    ui_->grpDelayedTrip->setEnabled(false);
    ui_->sbDelay->setEnabled(false);
}

DialogSetCurrent::~DialogSetCurrent() = default;

void DialogSetCurrent::setChannel(int channel)
{
    channel_ = channel;
    updateText();
}

void DialogSetCurrent::setMaximum(double maximum)
{
    ui_->sbValue->setMaximum(maximum);
    updateText();
}

void DialogSetCurrent::setLimit(double limit)
{
    limit_ = limit;
    updateText();
}

void DialogSetCurrent::setUnit(const QString& unit)
{
    unit_ = unit;
    updateText();
    ui_->lblUnit->setText(unit);
}

void DialogSetCurrent::setValue(double current)
{
    ui_->sbValue->setValue(current);
}

void DialogSetCurrent::setDelayedTrip(bool on)
{
    ui_->chkDelayedTrip->setChecked(on);
}

// Ticks the wanted choice instead of unticking the other; rampDown() relies on the two excluding
// each other.
void DialogSetCurrent::setRampDown(bool rampDown)
{
    if (rampDown)
        ui_->chkRampDown->setChecked(true);
    else
        ui_->chkShutDown->setChecked(true);
}

void DialogSetCurrent::setDelay(int ms)
{
    ui_->sbDelay->setValue(ms);
}

double DialogSetCurrent::value() const
{
    return ui_->sbValue->value();
}

bool DialogSetCurrent::delayedTrip() const
{
    return ui_->chkDelayedTrip->isChecked();
}

bool DialogSetCurrent::rampDown() const
{
    return ui_->chkRampDown->isChecked();
}

int DialogSetCurrent::delay() const
{
    return ui_->sbDelay->value();
}

void DialogSetCurrent::on_chkDelayedTrip_stateChanged(int state)
{
    ui_->grpDelayedTrip->setEnabled(state != 0);
    ui_->sbDelay->setEnabled(state != 0);
}

void DialogSetCurrent::updateText()
{
    // Taken from the spin box, so the prompt states the range that can really be entered.
    const double maximum = ui_->sbValue->maximum();
    QString prompt;
    QString note;
    if (channel_ < 0) {
        prompt = tr("Input a Set current (0...%L1 %2) for all channels:").arg(maximum).arg(unit_);
        // With a maximum of 10 and a limit of 5, the note says that some channels allow only 5. A
        // single channel gets no note.
        if (maximum > limit_)
            note = tr("Note: some channels will only allow %L1 %2.").arg(limit_).arg(unit_);
    } else {
        prompt = tr("Input a Set current (0...%L1 %2) for channel %3:")
                     .arg(maximum)
                     .arg(unit_, QString::number(channel_));
    }
    ui_->labelText->setText(prompt);
    ui_->labelNote->setText(note);
}
