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

// Drives a real, shown HvTable with simulated mouse and key events and reads back its items, its
// signal cellDataChanged and the cell it remembers as being edited, which editRow() and
// editColumn() give as -1 when there is none. That remembered cell links the editing tests:
// setCellText() skips it while its editor is open and must write to it again once the editor is
// gone. The last test needs no table and checks channelMaskOf() by itself.
class HvTableTest : public ::testing::Test {
protected:
    // The size is set before the texts, because setCellText() ignores cells outside the table.
    // Each text names its own cell, so row 3, column 0 holds "r3c0" and a wrong or missing write
    // can be told apart.
    void SetUp() override
    {
        table_.setColumnCount(7);
        table_.setChannelCount(4);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 7; ++column)
                table_.setCellText(row, column, QString("r%1c%2").arg(row).arg(column), Qt::white);
        table_.resize(900, 300);
        table_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table_));
    }

    QPoint cellCentre(int row, int column)
    {
        return table_.visualRect(table_.model()->index(row, column)).center();
    }
    void doubleClick(int row, int column)
    {
        const QPoint at = cellCentre(row, column);
        QTest::mouseClick(table_.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table_.viewport(), Qt::LeftButton, {}, at);
    }
    // The open editor, if any cell has one.
    QLineEdit* editor()
    {
        // indexWidget() also returns the editor that a delegate has opened, so asking each cell
        // finds it without access to the view's internals.
        for (int row = 0; row < table_.rowCount(); ++row)
            for (int column = 0; column < table_.columnCount(); ++column)
                if (QWidget* widget = table_.indexWidget(table_.model()->index(row, column)))
                    return qobject_cast<QLineEdit*>(widget);
        return nullptr;
    }
    bool editing() { return editor() != nullptr; }

    HvTable table_;
};

TEST_F(HvTableTest, ChannelCountGivesNamedRowsOfTwentyPixels)
{
    table_.setChannelCount(3);
    ASSERT_EQ(table_.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(table_.verticalHeaderItem(row)->text(), QString("Channel %1").arg(row));
        // 20 pixels, unless the font needs more.
        EXPECT_EQ(table_.rowHeight(row), qMax(20, table_.verticalHeader()->minimumSectionSize()));
    }
    table_.setChannelCount(0);
    EXPECT_EQ(table_.rowCount(), 0);
    table_.setChannelCount(-2);
    EXPECT_EQ(table_.rowCount(), 0);
}

TEST_F(HvTableTest, CellsAndHeadersAreRightAlignedAndOnlyNonWhiteColoursShow)
{
    table_.setColumnHeader(0, "Vset (V)");
    EXPECT_EQ(table_.horizontalHeaderItem(0)->text(), QString("Vset (V)"));
    EXPECT_EQ(table_.horizontalHeaderItem(0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));

    table_.setCellText(1, 6, "On", Qt::green);
    table_.setCellText(1, 0, "12.0", Qt::white);
    EXPECT_EQ(table_.item(1, 6)->background().color(), QColor(Qt::green));
    // White counts as no colour: the item keeps an empty brush, so alternating row colours can
    // show through.
    EXPECT_EQ(table_.item(1, 0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(table_.item(1, 0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(HvTableTest, CellsOutsideTheTableAreLeftOut)
{
    // Each call misses the 4 by 7 table by one: rows end at 3, columns at 6, and both start at 0.
    // The table must not grow to take them in.
    table_.setCellText(4, 0, "x", Qt::white);
    table_.setCellText(0, 7, "x", Qt::white);
    table_.setCellText(-1, 0, "x", Qt::white);
    EXPECT_EQ(table_.rowCount(), 4);
    EXPECT_EQ(table_.columnCount(), 7);
}

TEST_F(HvTableTest, OnlyTheSetValueColumnsOpenAnEditor)
{
    for (int column : {1, 2, 4, 5, 6}) {
        doubleClick(1, column);
        EXPECT_FALSE(editing()) << "column " << column;
        EXPECT_EQ(table_.editRow(), -1);
        // F2 edits the current cell, which the double click has just set, so both ways to open an
        // editor are tried on the same cell.
        QTest::keyClick(&table_, Qt::Key_F2);
        EXPECT_FALSE(editing()) << "F2 in column " << column;
        EXPECT_EQ(table_.editColumn(), -1);
    }
    for (int column : {0, 3}) {
        doubleClick(2, column);
        EXPECT_TRUE(editing()) << "column " << column;
        EXPECT_EQ(table_.editRow(), 2);
        EXPECT_EQ(table_.editColumn(), column);
        QTest::keyClick(editor(), Qt::Key_Escape);
        EXPECT_FALSE(editing());
    }
    table_.setCurrentCell(1, 3);
    QTest::keyClick(&table_, Qt::Key_F2);
    EXPECT_TRUE(editing());
    EXPECT_EQ(table_.editRow(), 1);
}

// The whole of row 3 is rewritten while its column 0 is open: the edited item keeps "r3c0" and its
// neighbours change.
TEST_F(HvTableTest, RowRewritesLeaveTheCellUnderEditAlone)
{
    doubleClick(3, 0);
    ASSERT_TRUE(editing());
    for (int column = 0; column < 7; ++column)
        table_.setCellText(3, column, QString("new%1").arg(column), Qt::white);
    EXPECT_EQ(table_.item(3, 0)->text(), QString("r3c0"));
    EXPECT_EQ(table_.item(3, 1)->text(), QString("new1"));
    EXPECT_EQ(table_.item(3, 6)->text(), QString("new6"));
}

// The remembered cell must not outlive its editor, or that set value would
// never be refreshed again: a double click may open no editor at all, and the
// view drops an open one without closing it when its row or the items go.
TEST_F(HvTableTest, ACellWithoutAnOpenEditorIsRefreshed)
{
    const auto doubleClickBelowTheRows = [](HvTable& t) {
        // Makes (2, 0) the current cell, so a table that remembered the current cell on any double
        // click would keep it, although the click hits no row and opens no editor.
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
    // Two channels leave rows 0 and 1, so row 2 goes together with its open editor.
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
        c.act(table_);
        ASSERT_FALSE(editing()) << c.how;
        // Were the cell still remembered, this write would be skipped and the case's name would
        // not appear in it.
        table_.setCellText(2, 0, c.how, Qt::white);
        ASSERT_NE(table_.item(2, 0), nullptr) << c.how;
        EXPECT_EQ(table_.item(2, 0)->text(), QString(c.how));
    }
}

TEST_F(HvTableTest, ACommittedEditIsReportedOnceAndThenRefreshedAgain)
{
    QSignalSpy changed(&table_, &HvTable::cellDataChanged);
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
    EXPECT_EQ(table_.editRow(), -1);
    table_.setCellText(2, 0, "3.0", Qt::white);
    EXPECT_EQ(table_.item(2, 0)->text(), QString("3.0"));
}

TEST_F(HvTableTest, EscapeReportsNothingAndRestoresRefreshing)
{
    QSignalSpy changed(&table_, &HvTable::cellDataChanged);
    doubleClick(1, 3);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "99");
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(table_.editRow(), -1);
    table_.setCellText(1, 3, "0.5", Qt::white);
    EXPECT_EQ(table_.item(1, 3)->text(), QString("0.5"));
}

TEST_F(HvTableTest, SelectedRowsListEveryCellAndMakeTheChannelMask)
{
    EXPECT_FALSE(table_.hasMultipleSelection());
    // Arguments are top, left, bottom, right: two cells in row 0, then two in row 2.
    // selectedRows() gives one entry per cell, hence {0, 0, 2, 2}, and in the mask a repeated row
    // sets the same bit again: 1 + 4 = 0x5.
    table_.setRangeSelected(QTableWidgetSelectionRange(0, 1, 0, 2), true);
    table_.setRangeSelected(QTableWidgetSelectionRange(2, 0, 2, 1), true);
    QList<int> rows = table_.selectedRows();
    EXPECT_TRUE(table_.hasMultipleSelection());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{0, 0, 2, 2}));
    EXPECT_EQ(channelMaskOf(rows), 0x5u);

    table_.clearSelection();
    table_.setRangeSelected(QTableWidgetSelectionRange(3, 4, 3, 4), true);
    EXPECT_FALSE(table_.hasMultipleSelection());
    EXPECT_EQ(channelMaskOf(table_.selectedRows()), 0x8u);
}

// Bit n stands for row n, so {31, 0} gives 0x80000000 + 1. Rows 32, 40 and -1 have no bit in a
// 32-bit mask, and shifting by such a count is undefined in C++, so only row 1 counts, giving 0x2.
TEST(ChannelMask, RowsOutsideThirtyTwoChannelsAreLeftOut)
{
    EXPECT_EQ(channelMaskOf({}), 0u);
    EXPECT_EQ(channelMaskOf({31, 0}), 0x80000001u);
    EXPECT_EQ(channelMaskOf({32, 40, -1, 1}), 0x2u);
}

}  // namespace
