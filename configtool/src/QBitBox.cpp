/*
 * Shows a group of check boxes, eight to a row, and reports their joint state as a bit mask
 * whenever one is clicked.
 */
#include "configtool/QBitBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSignalMapper>

QBitBox::QBitBox(QWidget* parent)
    : QGroupBox(parent), layout_(new QGridLayout), mapper_(new QSignalMapper(this))
{
    for (int i = 0; i < kBits; ++i) {
        boxes_[i] = new QCheckBox(tr("Bit %1").arg(i), this);
        layout_->addWidget(boxes_[i], i / 8, i % 8);
        // Only clicks are connected, so setBitChecked() changes a box without emitting
        // valueChanged.
        connect(boxes_[i], &QCheckBox::clicked, mapper_, qOverload<>(&QSignalMapper::map));
        mapper_->setMapping(boxes_[i], i);
    }
    connect(mapper_, &QSignalMapper::mappedInt, this, &QBitBox::clicked);
    setTitle("BitBox");
    setLayout(layout_);
}

void QBitBox::setBitText(int bit, const QString& text)
{
    if (isBit(bit))
        boxes_[bit]->setText(text);
}

bool QBitBox::isBitChecked(int bit) const
{
    // A bit outside the range reads as unchecked.
    return isBit(bit) && boxes_[bit]->isChecked();
}

void QBitBox::setBitChecked(int bit, bool checked)
{
    if (isBit(bit))
        boxes_[bit]->setChecked(checked);
}

void QBitBox::clicked(int)
{
    // The mask is rebuilt from all boxes, whichever was clicked: bits 0 and 3 checked give 9.
    int mask = 0;
    for (int i = 0; i < kBits; ++i) {
        if (boxes_[i]->isChecked())
            mask |= 1 << i;
    }
    emit valueChanged(mask);
}
