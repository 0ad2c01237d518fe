#pragma once
// Check boxes that stand for the bits of a device word, and the kept copy of
// a word that the update slots compare against before they touch a widget.

#include <QVector>
#include <QtGlobal>

class QCheckBox;
class QWidget;

namespace bitboxes {

// A named box and the bit of its word.
struct BitBox {
    int bit;
    QCheckBox* box;
};

// Checks each box exactly while its bit is set in `word`.
void show(const QVector<BitBox>& boxes, quint32 word);
// `word` with the bit of each box replaced by the box's state, enabled or not;
// the bits without a box keep their values.
quint32 compose(const QVector<BitBox>& boxes, quint32 word);

// Numbered boxes: the box at index n stands for bit n.
void show(const QVector<QCheckBox*>& boxes, quint32 word);
quint32 compose(const QVector<QCheckBox*>& boxes);

// The boxes `prefix`0 to `prefix`31 below `root`, numbers written with at least
// `digits` digits.
QVector<QCheckBox*> numbered(const QWidget* root, const QString& prefix, int digits);

// How many leading channel boxes a module with `channels` channels uses: they
// come in blocks (0-3, 4-7, 8-11, 12-15, 16-23, 24-31), the last one only for
// exactly 32 channels.
int channelBoxesInUse(int channels);
// Enables the channel boxes in use; never disables one.
void enableChannelBlocks(const QVector<QCheckBox*>& boxes, int channels);

// Takes `value` into `kept` when it differs from it, compared as 32-bit
// numbers (a 16-bit kept word stores the low half). Returns whether it did.
inline bool keepIfChanged(quint16& kept, quint32 value)
{
    if (value == kept)
        return false;
    kept = quint16(value);
    return true;
}
inline bool keepIfChanged(quint32& kept, quint32 value)
{
    if (value == kept)
        return false;
    kept = value;
    return true;
}

}  // namespace bitboxes
