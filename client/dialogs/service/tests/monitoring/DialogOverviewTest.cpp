#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>

#include "client/dialogs/service/DialogOverview.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

class OverviewTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    QTableWidget* table(const char* name) { return formWidget<QTableWidget>(dialog_, name); }
    QString text(const char* name, int row, int column)
    {
        QTableWidgetItem* item = table(name)->item(row, column);
        return item ? item->text() : QString();
    }
    QColor colour(const char* name, int row, int column)
    {
        QTableWidgetItem* item = table(name)->item(row, column);
        return item ? item->foreground().color() : QColor();
    }
    QString header(int column)
    {
        QTableWidgetItem* item = table("voltageTable")->horizontalHeaderItem(column);
        return item ? item->text() : QString();
    }

    DialogOverview dialog_;
};

TEST_F(OverviewTest, TablesHaveSixteenModuleColumnsAndTwentyFourChannelRows)
{
    EXPECT_EQ(dialog_.windowTitle(), "System Overview");
    EXPECT_EQ(table("voltageTable")->rowCount(), 24);
    EXPECT_EQ(table("voltageTable")->columnCount(), 16);
    EXPECT_EQ(table("currentTable")->rowCount(), 24);
    EXPECT_EQ(table("statusTable")->rowCount(), 1);
    EXPECT_EQ(table("statusTable")->verticalHeaderItem(0)->text(), "Status");
    EXPECT_EQ(header(0), "Module 0");
    EXPECT_EQ(header(15), "Module 15");
    EXPECT_EQ(table("voltageTable")->verticalHeaderItem(23)->text(), "Channel 23");
    EXPECT_EQ(table("currentTable")->verticalHeaderItem(5)->text(), "Channel 5");
    for (const char* name : {"voltageTable", "statusTable", "currentTable"})
        EXPECT_EQ(table(name)->verticalHeader()->width(), 120) << name;
}

TEST_F(OverviewTest, MeasuredVoltageIsMagentaWhenItStraysMoreThanHalfAVolt)
{
    const struct {
        float set, measured;
        const char* text;
        Qt::GlobalColor colour;
    } cases[] = {
        {0.0f, 0.6f, "0.6", Qt::magenta},  // nothing set yet: compared with 0
        {0.0f, 0.5f, "0.5", Qt::green},    // exactly 0.5 stays green
        {1000.0f, 1000.4f, "1,000.4", Qt::green}, {1000.0f, 999.4f, "999.4", Qt::magenta},
        {-500.0f, -500.26f, "-500.3", Qt::green},
    };
    int channel = 0;
    for (const auto& c : cases) {
        if (c.set != 0.0f)
            dialog_.updateChannelVoltage(7, channel, c.set, "V");
        dialog_.updateChannelVoltageMeasure(7, channel, c.measured, "V");
        EXPECT_EQ(text("voltageTable", channel, 0), c.text) << channel;
        EXPECT_EQ(colour("voltageTable", channel, 0), QColor(c.colour)) << channel;
        ++channel;
    }
}

TEST_F(OverviewTest, CurrentsInThousandthsAndTheStatusOfChannelZeroInHex)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    dialog_.updateChannelCurrentMeasure(7, 3, 0.0012f, "mA");
    EXPECT_EQ(text("currentTable", 3, 0), "1,200");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    dialog_.updateChannelCurrentMeasure(7, 4, 2.5f, "mA");
    EXPECT_EQ(text("currentTable", 4, 0), "2,500.000");

    dialog_.updateChannelStatus(7, 0, 8);
    EXPECT_EQ(text("statusTable", 0, 0), "0008");
    EXPECT_EQ(colour("statusTable", 0, 0), QColor(Qt::green));
    dialog_.updateChannelStatus(7, 0, 0x1abcd);
    EXPECT_EQ(text("statusTable", 0, 0), "1ABCD");
    dialog_.updateChannelStatus(7, 1, 0x22);  // only channel 0 has a row
    EXPECT_EQ(text("statusTable", 0, 0), "1ABCD");
}

TEST_F(OverviewTest, EachPassUpdatesTheCellsItFirstMade)
{
    dialog_.updateChannelVoltageMeasure(7, 2, 1000.0f, "V");  // nothing set yet
    dialog_.updateChannelCurrentMeasure(7, 2, 0.5f, "mA");
    dialog_.updateChannelStatus(7, 0, 0x8);
    QTableWidgetItem* voltage = table("voltageTable")->item(2, 0);
    QTableWidgetItem* current = table("currentTable")->item(2, 0);
    QTableWidgetItem* status = table("statusTable")->item(0, 0);
    ASSERT_TRUE(voltage && current && status);
    EXPECT_EQ(colour("voltageTable", 2, 0), QColor(Qt::magenta));

    dialog_.updateChannelVoltage(7, 2, 1000.0f, "V");
    dialog_.updateChannelVoltageMeasure(7, 2, 1000.2f, "V");
    dialog_.updateChannelCurrentMeasure(7, 2, 0.25f, "mA");
    dialog_.updateChannelStatus(7, 0, 0x408);
    EXPECT_EQ(table("voltageTable")->item(2, 0), voltage);
    EXPECT_EQ(table("currentTable")->item(2, 0), current);
    EXPECT_EQ(table("statusTable")->item(0, 0), status);
    EXPECT_EQ(text("voltageTable", 2, 0), "1,000.2");
    EXPECT_EQ(colour("voltageTable", 2, 0), QColor(Qt::green));
    EXPECT_EQ(text("currentTable", 2, 0), "250.000");
    EXPECT_EQ(text("statusTable", 0, 0), "0408");
    EXPECT_EQ(colour("statusTable", 0, 0), QColor(Qt::green));

    dialog_.updateChannelVoltageMeasure(7, 2, 1001.0f, "V");  // strays again
    EXPECT_EQ(text("voltageTable", 2, 0), "1,001.0");
    EXPECT_EQ(colour("voltageTable", 2, 0), QColor(Qt::magenta));
}

TEST_F(OverviewTest, ColumnsGoToSerialNumbersInOrderOfFirstSight)
{
    dialog_.addModule(700001, "can0.QMA_0x10", "K12N0", "3.10");
    dialog_.updateChannelVoltageMeasure(700002, 0, 1.0f, "V");  // second column, no header item
    dialog_.addModule(700001, "again", "K12N0", "3.10");        // same serial: same column

    EXPECT_EQ(header(0), "again");
    EXPECT_EQ(table("voltageTable")->horizontalHeaderItem(0)->toolTip(),
              "Serial number\t700001\nFirmware\tK12N0\nVersion\t3.10");
    EXPECT_EQ(header(1), "Module 1");
    EXPECT_EQ(text("voltageTable", 0, 1), "1.0");

    // Channels 24 and above are shown nowhere, but still take the module's column.
    dialog_.updateChannelCurrentMeasure(700003, 24, 1.0f, "mA");
    dialog_.updateChannelVoltageMeasure(700004, 0, 4.0f, "V");
    EXPECT_EQ(text("voltageTable", 0, 3), "4.0");

    for (int serial = 5; serial <= 16; ++serial)
        dialog_.updateChannelStatus(serial, 0, 1);
    // The 17th module gets no column, no header and no cells.
    dialog_.addModule(99, "late", "K", "1");
    dialog_.updateChannelVoltageMeasure(99, 0, 5.0f, "V");
    dialog_.updateChannelStatus(99, 0, 5);
    for (int column = 0; column < 16; ++column) {
        EXPECT_NE(header(column), "late");
        EXPECT_NE(text("voltageTable", 0, column), "5.0");
    }
}

}  // namespace
