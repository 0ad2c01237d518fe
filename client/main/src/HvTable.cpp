/*
 * Shows channel values in a table and lets the user edit only the VSet and ISet columns. A double
 * click or F2 stores the cell's position in editRow_ and editColumn_ before the base class opens
 * an editor, and setCellText leaves that cell alone while the editor is there. Finished input
 * arrives from the delegate through dataEntered and leaves as cellDataChanged; a closing editor
 * resets the position to -1.
 */
#include "client/main/HvTable.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "client/device/BaseModule.h"
#include "client/main/HvTableItemDelegate.h"

namespace {
constexpr int kRowHeight = 20;
constexpr Qt::Alignment kCellAlignment = Qt::AlignRight | Qt::AlignVCenter;
}  // namespace

HvTable::HvTable(QWidget* parent) : QTableWidget(parent), delegate_(new HvTableItemDelegate)
{
    // Item views do not take ownership of a delegate, so the table becomes its parent and deletes
    // it.
    delegate_->setParent(this);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    connect(delegate_, &HvTableItemDelegate::dataEntered, this, &HvTable::dataEntered);
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this, &HvTable::dataDiscarded);
}

// The base class closes an open editor as it goes; the delegate must not
// report that to a table that is no longer whole.
HvTable::~HvTable()
{
    delegate_->disconnect(this);
}

void HvTable::setChannelCount(int count)
{
    setRowCount(qMax(count, 0));
    for (int row = 0; row < count; ++row) {
        setVerticalHeaderItem(row, new QTableWidgetItem(tr("Channel %1").arg(row)));
        setRowHeight(row, kRowHeight);
    }
}

void HvTable::setColumnHeader(int column, const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, item);
}

void HvTable::setCellText(int row, int column, const QString& text, const QColor& colour)
{
    if (row == editRow_ && column == editColumn_) {
        if (indexWidget(model()->index(row, column)))
            return;
        // No editor there: a double click beside the cells opens none, and the
        // view drops an open one unannounced when its row or the items go.
        dataDiscarded();
    }
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(kCellAlignment);
    // Each write puts a fresh item in the cell, so skipping white leaves the default background
    // and drops an earlier colour.
    if (colour != QColor(Qt::white))
        item->setBackground(colour);
    setItem(row, column, item);
}

void HvTable::commitEdit()
{
    // A position of -1 gives an invalid index and so no editor. commitData runs the delegate's
    // setModelData, which emits dataEntered, so it has to come before the editor closes.
    if (QWidget* editor = indexWidget(model()->index(editRow_, editColumn_))) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    dataDiscarded();
}

bool HvTable::hasMultipleSelection() const
{
    return selectedIndexes().size() > 1;
}

QList<int> HvTable::selectedRows() const
{
    QList<int> rows;
    // One entry per selected cell: a row repeats when several of its cells are selected, which
    // channelMaskOf absorbs.
    for (const QModelIndex& index : selectedIndexes())
        rows.append(index.row());
    return rows;
}

void HvTable::dataEntered(int row, int column, QString text)
{
    emit cellDataChanged(row, column, text);
}

void HvTable::dataDiscarded()
{
    editRow_ = -1;
    editColumn_ = -1;
}

bool HvTable::currentColumnEditable() const
{
    const int column = currentColumn();
    return column == hv_table::VSet || column == hv_table::ISet;
}

void HvTable::rememberCurrentCell()
{
    editRow_ = currentRow();
    editColumn_ = currentColumn();
}

void HvTable::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        dataDiscarded();
        break;
    case Qt::Key_F2:
        // Returning without the base class keeps F2 from opening an editor in other columns.
        if (!currentColumnEditable())
            return;
        rememberCurrentCell();
        break;
    default:
        break;
    }
    QTableWidget::keyPressEvent(event);
}

void HvTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!currentColumnEditable())
        return;
    rememberCurrentCell();
    QTableWidget::mouseDoubleClickEvent(event);
}

quint32 channelMaskOf(const QList<int>& rows)
{
    quint32 mask = 0;
    for (int row : rows) {
        // Rows outside the limit, -1 included, set no bit. With both rows inside it, 0, 2 and 2
        // give 1 | 4 = 5.
        if (row >= 0 && row < BaseModule::kMaxChannels)
            mask |= 1u << row;
    }
    return mask;
}
