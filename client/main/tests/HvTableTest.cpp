// The channel table: rows, headers, the protected cell under edit, which
// cells can be edited, committed and abandoned edits, and the selection.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "QtPrinters.h"
#include "client/main/HvTable.h"

namespace {

class HvTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.setColumnCount(7);
        table.setChannelCount(4);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 7; ++column)
                table.setCellText(row, column, QString("r%1c%2").arg(row).arg(column), Qt::white);
        table.resize(900, 300);
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    }

    QPoint cellCentre(int row, int column)
    {
        return table.visualRect(table.model()->index(row, column)).center();
    }
    void doubleClick(int row, int column)
    {
        const QPoint at = cellCentre(row, column);
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
    }
    // The open editor, if any cell has one.
    QLineEdit* editor()
    {
        for (int row = 0; row < table.rowCount(); ++row)
            for (int column = 0; column < table.columnCount(); ++column)
                if (QWidget* widget = table.indexWidget(table.model()->index(row, column)))
                    return qobject_cast<QLineEdit*>(widget);
        return nullptr;
    }
    bool editing() { return editor() != nullptr; }

    HvTable table;
};

TEST_F(HvTableTest, ChannelCountGivesNamedRowsOfTwentyPixels)
{
    table.setChannelCount(3);
    ASSERT_EQ(table.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(table.verticalHeaderItem(row)->text(), QString("Channel %1").arg(row));
        // 20 pixels, unless the font needs more.
        EXPECT_EQ(table.rowHeight(row), qMax(20, table.verticalHeader()->minimumSectionSize()));
    }
    table.setChannelCount(0);
    EXPECT_EQ(table.rowCount(), 0);
    table.setChannelCount(-2);
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(HvTableTest, CellsAndHeadersAreRightAlignedAndOnlyNonWhiteColoursShow)
{
    table.setColumnHeader(0, "Vset (V)");
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString("Vset (V)"));
    EXPECT_EQ(table.horizontalHeaderItem(0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));

    table.setCellText(1, 6, "On", Qt::green);
    table.setCellText(1, 0, "12.0", Qt::white);
    EXPECT_EQ(table.item(1, 6)->background().color(), QColor(Qt::green));
    EXPECT_EQ(table.item(1, 0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(table.item(1, 0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(HvTableTest, CellsOutsideTheTableAreLeftOut)
{
    table.setCellText(4, 0, "x", Qt::white);
    table.setCellText(0, 7, "x", Qt::white);
    table.setCellText(-1, 0, "x", Qt::white);
    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.columnCount(), 7);
}

TEST_F(HvTableTest, OnlyTheSetValueColumnsOpenAnEditor)
{
    for (int column : {1, 2, 4, 5, 6}) {
        doubleClick(1, column);
        EXPECT_FALSE(editing()) << "column " << column;
        EXPECT_EQ(table.editRow(), -1);
        QTest::keyClick(&table, Qt::Key_F2);
        EXPECT_FALSE(editing()) << "F2 in column " << column;
        EXPECT_EQ(table.editColumn(), -1);
    }
    for (int column : {0, 3}) {
        doubleClick(2, column);
        EXPECT_TRUE(editing()) << "column " << column;
        EXPECT_EQ(table.editRow(), 2);
        EXPECT_EQ(table.editColumn(), column);
        QTest::keyClick(editor(), Qt::Key_Escape);
        EXPECT_FALSE(editing());
    }
    table.setCurrentCell(1, 3);
    QTest::keyClick(&table, Qt::Key_F2);
    EXPECT_TRUE(editing());
    EXPECT_EQ(table.editRow(), 1);
}

TEST_F(HvTableTest, RowRewritesLeaveTheCellUnderEditAlone)
{
    doubleClick(3, 0);
    ASSERT_TRUE(editing());
    for (int column = 0; column < 7; ++column)
        table.setCellText(3, column, QString("new%1").arg(column), Qt::white);
    EXPECT_EQ(table.item(3, 0)->text(), QString("r3c0"));
    EXPECT_EQ(table.item(3, 1)->text(), QString("new1"));
    EXPECT_EQ(table.item(3, 6)->text(), QString("new6"));
}

// The remembered cell must not outlive its editor, or that set value would
// never be refreshed again: a double click may open no editor at all, and the
// view drops an open one without closing it when its row or the items go.
TEST_F(HvTableTest, ACellWithoutAnOpenEditorIsRefreshed)
{
    const auto doubleClickBelowTheRows = [](HvTable& t) {
        t.setCurrentCell(2, 0);
        const QPoint below(t.visualRect(t.model()->index(3, 0)).center().x(), t.viewport()->height() - 5);
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, below);
    };
    const auto clearTable = [](HvTable& t) {  // as a rebuild of the module list does
        t.clear();
        t.setRowCount(0);
        t.setChannelCount(4);
    };
    const auto fewerRows = [](HvTable& t) {  // a module with fewer channels, then this one again
        t.setChannelCount(2);
        t.setChannelCount(4);
    };
    const struct {
        const char* how;
        bool editorFirst;
        std::function<void(HvTable&)> act;
    } cases[] = {
        {"double click below the rows", false, doubleClickBelowTheRows},
        {"table cleared", true, clearTable},
        {"row removed", true, fewerRows},
    };
    for (const auto& c : cases) {
        if (c.editorFirst) {
            doubleClick(2, 0);
            ASSERT_TRUE(editing()) << c.how;
        }
        c.act(table);
        ASSERT_FALSE(editing()) << c.how;
        table.setCellText(2, 0, c.how, Qt::white);
        ASSERT_NE(table.item(2, 0), nullptr) << c.how;
        EXPECT_EQ(table.item(2, 0)->text(), QString(c.how));
    }
}

TEST_F(HvTableTest, ACommittedEditIsReportedOnceAndThenRefreshedAgain)
{
    QSignalSpy changed(&table, &HvTable::cellDataChanged);
    doubleClick(2, 0);
    ASSERT_NE(editor(), nullptr);
    editor()->selectAll();
    QTest::keyClicks(editor(), "12.5");
    QTest::keyClick(editor(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits in a queued call

    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 2);
    EXPECT_EQ(changed[0][1].toInt(), 0);
    EXPECT_EQ(changed[0][2].toString(), QString("12.5"));
    EXPECT_EQ(table.editRow(), -1);
    table.setCellText(2, 0, "3.0", Qt::white);
    EXPECT_EQ(table.item(2, 0)->text(), QString("3.0"));
}

TEST_F(HvTableTest, EscapeReportsNothingAndRestoresRefreshing)
{
    QSignalSpy changed(&table, &HvTable::cellDataChanged);
    doubleClick(1, 3);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "99");
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(table.editRow(), -1);
    table.setCellText(1, 3, "0.5", Qt::white);
    EXPECT_EQ(table.item(1, 3)->text(), QString("0.5"));
}

TEST_F(HvTableTest, SelectedRowsListEveryCellAndMakeTheChannelMask)
{
    EXPECT_FALSE(table.hasMultipleSelection());
    table.setRangeSelected(QTableWidgetSelectionRange(0, 1, 0, 2), true);
    table.setRangeSelected(QTableWidgetSelectionRange(2, 0, 2, 1), true);
    QList<int> rows = table.selectedRows();
    EXPECT_TRUE(table.hasMultipleSelection());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{0, 0, 2, 2}));
    EXPECT_EQ(channelMaskOf(rows), 0x5u);

    table.clearSelection();
    table.setRangeSelected(QTableWidgetSelectionRange(3, 4, 3, 4), true);
    EXPECT_FALSE(table.hasMultipleSelection());
    EXPECT_EQ(channelMaskOf(table.selectedRows()), 0x8u);
}

TEST(ChannelMask, RowsOutsideThirtyTwoChannelsAreLeftOut)
{
    EXPECT_EQ(channelMaskOf({}), 0u);
    EXPECT_EQ(channelMaskOf({31, 0}), 0x80000001u);
    EXPECT_EQ(channelMaskOf({32, 40, -1, 1}), 0x2u);
}

}  // namespace
