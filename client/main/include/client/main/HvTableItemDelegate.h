#pragma once
// Item delegate of the channel table: reports a committed edit with its cell
// and text, and an edit abandoned with Escape.

#include <QItemDelegate>

class HvTableItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit HvTableItemDelegate(QObject* parent = nullptr);

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    void dataEntered(int row, int column, QString data) const;
    void dataDiscarded() const;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};
