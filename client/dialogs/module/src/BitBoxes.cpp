/*
 * Translates between 32-bit words and check boxes in both directions, and finds and enables the
 * numbered boxes of a form. A caller puts a word on the boxes with show and reads the edited state
 * back with compose; both rely on the same pairing of box and bit, so an unedited word comes back
 * unchanged in the bits that have a box.
 */
#include "BitBoxes.h"

#include <QCheckBox>
#include <QWidget>

namespace bitboxes {

void show(const QVector<BitBox>& boxes, quint32 word)
{
    for (const BitBox& b : boxes)
        b.box->setChecked(word & (1u << b.bit));
}

quint32 compose(const QVector<BitBox>& boxes, quint32 word)
{
    for (const BitBox& b : boxes) {
        if (b.box->isChecked())
            word |= 1u << b.bit;
        else
            word &= ~(1u << b.bit);
    }
    return word;
}

void show(const QVector<QCheckBox*>& boxes, quint32 word)
{
    for (int n = 0; n < boxes.size(); ++n)
        boxes[n]->setChecked(word & (1u << n));
}

quint32 compose(const QVector<QCheckBox*>& boxes)
{
    quint32 word = 0;
    for (int n = 0; n < boxes.size(); ++n)
        if (boxes[n]->isChecked())
            word |= 1u << n;
    return word;
}

QVector<QCheckBox*> numbered(const QWidget* root, const QString& prefix, int digits)
{
    QVector<QCheckBox*> boxes;
    for (int n = 0; n < 32; ++n) {
        // The field is padded with zeros: n = 5 gives "05" with two digits and "5" with one, while
        // 10 and above read the same either way.
        const QString name = prefix + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
        auto* box = root->findChild<QCheckBox*>(name);
        // qFatal ends the program, so callers get exactly 32 non-null boxes and may use the index
        // as the bit number.
        if (!box)
            qFatal("form has no check box %s", qPrintable(name));
        boxes.append(box);
    }
    return boxes;
}

int channelBoxesInUse(int channels)
{
    // Rounds down to a full block: 20 channels use 16 boxes, 31 use 24, and fewer than 4 use none.
    if (channels == 32)
        return 32;
    if (channels >= 24)
        return 24;
    if (channels >= 16)
        return 16;
    if (channels >= 12)
        return 12;
    if (channels >= 8)
        return 8;
    if (channels >= 4)
        return 4;
    return 0;
}

void enableChannelBlocks(const QVector<QCheckBox*>& boxes, int channels)
{
    const int inUse = qMin(channelBoxesInUse(channels), int(boxes.size()));
    for (int n = 0; n < inUse; ++n)
        boxes[n]->setEnabled(true);
}

}  // namespace bitboxes
