#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "client/dialogs/service/DialogSettings.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

TEST(DialogSettings, OwnSettingsArePresetAndReadBack)
{
    DialogSettings dialog;
    EXPECT_TRUE(dialog.useOpcSettings());
    EXPECT_EQ(dialog.voltageUnit(), "V");
    EXPECT_EQ(dialog.currentUnit(), "nA");
    EXPECT_EQ(dialog.voltagePrecision(), 3);
    EXPECT_EQ(dialog.currentPrecision(), 3);

    dialog.setUseOpcSettings(false);
    dialog.setVoltageUnit("kV");
    dialog.setCurrentUnit(QString::fromUtf8("µA"));
    dialog.setVoltagePrecision(0);
    dialog.setCurrentPrecision(99);
    EXPECT_FALSE(dialog.useOpcSettings());
    EXPECT_TRUE(formWidget<QRadioButton>(dialog, "chkUseOwnSettings")->isChecked());
    EXPECT_EQ(dialog.voltageUnit(), "kV");
    EXPECT_EQ(dialog.currentUnit(), QString::fromUtf8("µA"));
    EXPECT_EQ(dialog.voltagePrecision(), 0);
    EXPECT_EQ(dialog.currentPrecision(), 99);

    dialog.setUseOpcSettings(true);
    EXPECT_TRUE(dialog.useOpcSettings());
}

TEST(DialogSettings, UnitListsHoldTheModuleUnitsAndIgnoreOthers)
{
    DialogSettings dialog;
    auto entries = [&](const char* name) {
        QStringList texts;
        auto* list = formWidget<QComboBox>(dialog, name);
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    EXPECT_EQ(entries("lstVoltageUnit"), QStringList({"V", "kV"}));
    EXPECT_EQ(entries("lstCurrentUnit"), QStringList({"nA", QString::fromUtf8("µA"), "mA", "A"}));

    // Unknown texts (as a server may publish them) leave the selection alone.
    for (const char* unit : {"uA", "ma", "", "kv"}) {
        dialog.setVoltageUnit(unit);
        dialog.setCurrentUnit(unit);
        EXPECT_EQ(dialog.voltageUnit(), "V") << unit;
        EXPECT_EQ(dialog.currentUnit(), "nA") << unit;
    }
    dialog.setVoltagePrecision(100);
    EXPECT_EQ(dialog.voltagePrecision(), 99);
    dialog.setCurrentPrecision(-1);
    EXPECT_EQ(dialog.currentPrecision(), 0);
}

TEST(DialogSettings, ModuleChoiceCannotBeMadeAndCancelRejects)
{
    DialogSettings dialog;
    EXPECT_FALSE(formWidget<QGroupBox>(dialog, "grpModuleSettings")->isEnabled());
    EXPECT_FALSE(formWidget<QRadioButton>(dialog, "chkThisModule")->isChecked());
    EXPECT_FALSE(formWidget<QRadioButton>(dialog, "chkAllModules")->isChecked());

    auto* buttons = formWidget<QDialogButtonBox>(dialog, "buttonBox");
    dialog.show();
    buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.show();
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
