/*
 * Holds the user's choice of settings source and the unit and precision for voltage and current.
 * The widgets are the only storage: setters write to them and getters read them back, so what is
 * read can differ from what was set.
 */
#include "client/dialogs/service/DialogSettings.h"

#include "ui_DialogSettings.h"

namespace {
void selectEntry(QComboBox* list, const QString& text)
{
    // Case counts, since mV and MV are different units. A text not in the list leaves the
    // selection as it was.
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        list->setCurrentIndex(index);
}
}  // namespace

DialogSettings::DialogSettings(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DialogSettings>())
{
    ui_->setupUi(this);
}

DialogSettings::~DialogSettings() = default;

// Ticks one of two opposite boxes; useOpcSettings looks at the first alone.
void DialogSettings::setUseOpcSettings(bool on)
{
    (on ? ui_->chkUseOpcSettings : ui_->chkUseOwnSettings)->setChecked(true);
}

bool DialogSettings::useOpcSettings() const
{
    return ui_->chkUseOpcSettings->isChecked();
}

void DialogSettings::setVoltageUnit(const QString& unit)
{
    selectEntry(ui_->lstVoltageUnit, unit);
}

QString DialogSettings::voltageUnit() const
{
    return ui_->lstVoltageUnit->currentText();
}

// The spin box clamps to its range, so voltagePrecision can return a limit instead of the number
// given.
void DialogSettings::setVoltagePrecision(int digits)
{
    ui_->sbVoltagePrecision->setValue(digits);
}

int DialogSettings::voltagePrecision() const
{
    return ui_->sbVoltagePrecision->value();
}

void DialogSettings::setCurrentUnit(const QString& unit)
{
    selectEntry(ui_->lstCurrentUnit, unit);
}

QString DialogSettings::currentUnit() const
{
    return ui_->lstCurrentUnit->currentText();
}

void DialogSettings::setCurrentPrecision(int digits)
{
    ui_->sbCurrentPrecision->setValue(digits);
}

int DialogSettings::currentPrecision() const
{
    return ui_->sbCurrentPrecision->value();
}
