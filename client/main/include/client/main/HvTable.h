#pragma once
// The channel table of the main window: one row per channel, seven columns
// (voltage set, measured, nominal; current set, measured, nominal; status).
// Only the set-value columns 0 and 3 can be edited; the table remembers the
// cell under edit so that the periodic row rewrites leave it alone, and
// reports a committed edit as cellDataChanged.

#include <QColor>
#include <QList>
#include <QTableWidget>

class HvTableItemDelegate;

// The table's columns, left to right.
namespace hv_table {
enum Column : int { VSet = 0, VMeas, VNominal, ISet, IMeas, INominal, Status };
}  // namespace hv_table

class HvTable : public QTableWidget {
    Q_OBJECT
public:
    explicit HvTable(QWidget* parent = nullptr);
    ~HvTable() override;

    void setChannelCount(int count);
    void setColumnHeader(int column, const QString& text);
    // Writes the cell unless it is the one under edit or outside the table;
    // white keeps the default background.
    void setCellText(int row, int column, const QString& text, const QColor& colour);
    // Commits the text of an open editor (cellDataChanged) and closes it; the
    // window calls it before the table shows another module, so that a value
    // reaches the module it was typed for.
    void commitEdit();
    bool hasMultipleSelection() const;
    // The row of every selected cell, once per cell, in the selection model's order.
    QList<int> selectedRows() const;

    int editRow() const { return editRow_; }
    int editColumn() const { return editColumn_; }

signals:
    void cellDataChanged(int row, int column, QString data);

public slots:
    void dataEntered(int row, int column, QString text);
    void dataDiscarded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool currentColumnEditable() const;
    void rememberCurrentCell();

    HvTableItemDelegate* delegate_;
    int editRow_ = -1;
    int editColumn_ = -1;
};

// Bit n set for every listed row n below 32 (a module has at most 32 channels).
quint32 channelMaskOf(const QList<int>& rows);
