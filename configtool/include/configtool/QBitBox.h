#pragma once
// A group box of sixteen check boxes that edits a 16-bit mask, one bit per box.

#include <QGroupBox>

class QCheckBox;
class QGridLayout;
class QSignalMapper;

class QBitBox : public QGroupBox {
    Q_OBJECT
public:
    explicit QBitBox(QWidget* parent = nullptr);

    void setBitText(int bit, const QString& text);
    int bitCount() const { return kBits; }
    bool isBitChecked(int bit) const;
    // A programmatic change emits nothing: only a click reports the mask.
    void setBitChecked(int bit, bool checked);

signals:
    void valueChanged(int value);

public slots:
    void clicked(int checkBox);

private:
    static constexpr int kBits = 16;
    static bool isBit(int bit) { return bit >= 0 && bit < kBits; }

    QGridLayout* layout_;
    QSignalMapper* mapper_;
    QCheckBox* boxes_[kBits];
};
