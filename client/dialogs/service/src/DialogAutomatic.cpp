/*
 * Holds the operator's settings for voltage stepping but steps nothing itself: the accessors read
 * the widgets at each call, and the start/stop state and interval leave as signals.
 */
#include "client/dialogs/service/DialogAutomatic.h"

#include "ui_DialogAutomatic.h"

DialogAutomatic::DialogAutomatic(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DialogAutomatic>())
{
    ui_->setupUi(this);
}

DialogAutomatic::~DialogAutomatic() = default;

double DialogAutomatic::upperLimit() const
{
    return ui_->sbUpper->value();
}

double DialogAutomatic::lowerLimit() const
{
    return ui_->sbLower->value();
}

double DialogAutomatic::increment() const
{
    return ui_->sbIncrement->value();
}

int DialogAutomatic::scope() const
{
    if (ui_->chkChannel->isChecked())
        return 0;
    if (ui_->chkModule->isChecked())
        return 1;
    if (ui_->chkSystem->isChecked())
        return 2;
    // Reached when none of the three boxes above is checked; with several checked, the earliest
    // test wins.
    return 3;
}

void DialogAutomatic::log(QString message)
{
    ui_->txtLog->append(message);
}

void DialogAutomatic::on_btnStartStop_clicked()
{
    running_ = !running_;
    // The caption names what the next click will do, the opposite of the current state.
    ui_->btnStartStop->setText(running_ ? tr("Stop") : tr("Start"));
    emit automaticTimerEnabled(running_);
}

void DialogAutomatic::on_sbInterval_valueChanged(int seconds)
{
    // The box counts seconds, the signal milliseconds: 5 becomes 5000.
    emit automaticTimerIntervalChanged(seconds * 1000);
}
