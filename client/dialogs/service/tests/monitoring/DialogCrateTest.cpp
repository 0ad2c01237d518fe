#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "client/dialogs/service/DialogCrate.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

class CrateTest : public ::testing::Test {
protected:
    QString field(const char* name) { return formWidget<QLineEdit>(dialog_, name)->text(); }
    QPushButton* power() { return formWidget<QPushButton>(dialog_, "btnPowerOn"); }
    QListWidget* list() { return formWidget<QListWidget>(dialog_, "crateList"); }

    // One second's reports of a crate, in the main window's order.
    void report(int serial, float base, int status, bool on)
    {
        dialog_.updateSupply5V(serial, base);
        dialog_.updateSupply24V(serial, base + 1);
        dialog_.updateBattery24V(serial, base + 2);
        dialog_.updateTemperatureBackPlane(serial, base + 3);
        dialog_.updateTemperaturePowerSupply(serial, base + 4);
        dialog_.updateStatus(serial, status);
        dialog_.updatePowerOn(serial, on);
    }

    DialogCrate dialog_;
    QSignalSpy requests_{&dialog_, &DialogCrate::setPowerOn};
};

TEST_F(CrateTest, AnEmptyDialogRequestsPowerForSerialNumberZero)
{
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(power()->text(), "On");
    power()->click();
    ASSERT_EQ(requests_.size(), 1);
    EXPECT_EQ(requests_[0][0].toInt(), 0);
    EXPECT_TRUE(requests_[0][1].toBool());
    EXPECT_EQ(power()->text(), "Off");
}

TEST_F(CrateTest, TheFirstReportListsTheCrateAndTheRestAreShown)
{
    report(0, 5.1f, 3, true);
    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(list()->item(0)->text(), "0");
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(field("txtSupply5"), "");  // the report that introduced the crate
    EXPECT_EQ(field("txtSupply24"), "6.1");
    EXPECT_EQ(field("txtBattery24"), "7.1");
    EXPECT_EQ(field("txtTempBackPlane"), "8.1");
    EXPECT_EQ(field("txtTempPowerSupply"), "9.1");
    EXPECT_EQ(field("txtStatus"), "3");
    EXPECT_EQ(power()->text(), "Off");
    EXPECT_EQ(field("txtFan1"), "");
    EXPECT_EQ(field("txtFan2"), "");

    dialog_.updateSupply5V(0, 1234567.0f);
    EXPECT_EQ(field("txtSupply5"), "1.23457e+06");
}

TEST_F(CrateTest, OnlyTheSelectedCrateFillsTheFieldsAndGetsThePowerRequest)
{
    report(700100, 5.0f, 1, false);
    report(700200, 50.0f, 2, true);  // second crate: listed, not selected
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(list()->item(1)->text(), "700200");
    EXPECT_EQ(field("txtSupply24"), "6");
    EXPECT_EQ(field("txtStatus"), "1");
    EXPECT_EQ(power()->text(), "On");  // the other crate's power state is not taken

    list()->setCurrentRow(1);
    report(700200, 50.0f, 2, true);
    EXPECT_EQ(field("txtSupply5"), "50");
    EXPECT_EQ(field("txtStatus"), "2");
    EXPECT_EQ(power()->text(), "Off");

    power()->click();
    ASSERT_EQ(requests_.size(), 1);
    EXPECT_EQ(requests_[0][0].toInt(), 700200);
    EXPECT_FALSE(requests_[0][1].toBool());
    EXPECT_EQ(power()->text(), "On");

    // A report of the crate that is not selected leaves the state as it is.
    dialog_.updatePowerOn(700100, true);
    EXPECT_EQ(power()->text(), "On");
}

TEST_F(CrateTest, ClearStatusDoesNothing)
{
    report(1, 5.0f, 7, false);
    report(1, 5.0f, 7, false);
    formWidget<QPushButton>(dialog_, "btnClear")->click();
    EXPECT_EQ(field("txtStatus"), "7");
    EXPECT_TRUE(requests_.isEmpty());
}

}  // namespace
