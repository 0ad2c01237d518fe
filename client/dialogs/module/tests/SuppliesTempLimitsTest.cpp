/*
 * Feeds one value through each update function of the supplies dialog and reads it back from the
 * numeric display. The table joins function, display, label and text, so a value sent to the wrong
 * display or a label over the wrong column shows up as a failure. One dialog serves all cases, and
 * the serial number changes with every call.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLocale>

#include "FormAccess.h"
#include "client/dialogs/module/DialogSuppliesTempLimits.h"

using formaccess::child;

namespace {

TEST(SuppliesTempLimits, EachValueGoesToTheDisplayUnderItsLabelWhateverTheSerialNumber)
{
    const struct {
        void (DialogSuppliesTempLimits::*update)(int, float);
        const char* display;
        const char* label;
        const char* text;
        float value;
    } cases[] = {
        {&DialogSuppliesTempLimits::updateModuleSupplyP5, "lcdP5", "label", "Vcc +5 (V)", 5.02f},
        {&DialogSuppliesTempLimits::updateModuleSupplyP12, "lcdP12", "label_2", "Vcc +12 / +24 (V)", 23.9f},
        {&DialogSuppliesTempLimits::updateModuleSupplyN12, "lcdN12", "label_3", "Vcc -12 (V)", -11.75f},
        {&DialogSuppliesTempLimits::updateModuleVoltageHardwareLimit, "lcdVmax", "label_4",
         "Vmax (% of Vnominal)", 102.0f},
        {&DialogSuppliesTempLimits::updateModuleCurrentHardwareLimit, "lcdImax", "label_5",
         "Imax (% of Inominal)", 98.5f},
        {&DialogSuppliesTempLimits::updateModuleTemperature, "lcdTemp", "label_6", "Temperature (\u00b0C)",
         36.5f},
    };
    DialogSuppliesTempLimits dialog;
    EXPECT_EQ(dialog.windowTitle(), "Supplies, Temperature and Limits");
    auto* grid = child<QGridLayout>(&dialog, "gridLayout");
    int serial = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        auto* display = child<QLCDNumber>(&dialog, c.display);
        auto* label = child<QLabel>(&dialog, c.label);
        // The texts are decoded as UTF-8 because the degree sign takes two bytes there.
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        // The spans are not checked, so a single variable takes all four of them.
        int row, column, labelRow, labelColumn, span;
        grid->getItemPosition(grid->indexOf(display), &row, &column, &span, &span);
        grid->getItemPosition(grid->indexOf(label), &labelRow, &labelColumn, &span, &span);
        EXPECT_EQ(row, labelRow + 1);
        EXPECT_EQ(column, labelColumn);
        EXPECT_EQ(display->segmentStyle(), QLCDNumber::Flat);
        EXPECT_EQ(display->digitCount(), 5);

        (dialog.*c.update)(serial++, c.value);
        // A float such as 23.9f is really about 23.8999996, so the comparison allows for rounding
        // on the way to the display.
        EXPECT_NEAR(display->value(), c.value, 1e-4);
        // Wipes the display behind the dialog's back. If the dialog skipped values it had already
        // shown, the 0 would remain and the second check would fail.
        display->display(0);
        (dialog.*c.update)(serial++, c.value);  // the same value again is shown again
        EXPECT_NEAR(display->value(), c.value, 1e-4);
    }
    EXPECT_EQ(child<QLCDNumber>(&dialog, "lcdTemp")->locale(), QLocale(QLocale::German, QLocale::Germany));
}

}  // namespace
