// The CAN-line bit box: only the user's clicks report the mask.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include "configtool/QBitBox.h"

namespace {

// The tests index this list by bit number, which holds only while the check boxes are found in bit
// order.
QList<QCheckBox*> boxes(QBitBox& box)
{
    return box.findChildren<QCheckBox*>();
}

}  // namespace

TEST(QBitBox, ClicksEmitTheMaskOfAllBoxes)
{
    QBitBox box;
    QSignalSpy spy(&box, &QBitBox::valueChanged);
    ASSERT_EQ(boxes(box).size(), 16);
    // Sets bit 0 without a signal, so three clicks give three signals, yet the bit counts in each
    // mask: the click on box 3 reports 0x0001 + 0x0008 = 0x0009.
    box.setBitChecked(0, true);
    QTest::mouseClick(boxes(box)[3], Qt::LeftButton);
    QTest::mouseClick(boxes(box)[15], Qt::LeftButton);
    // A second click on box 3 clears it again, so 0x8009 drops to 0x8001.
    QTest::mouseClick(boxes(box)[3], Qt::LeftButton);
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy[0][0].toInt(), 0x0009);
    EXPECT_EQ(spy[1][0].toInt(), 0x8009);
    EXPECT_EQ(spy[2][0].toInt(), 0x8001);
}

TEST(QBitBox, TheSpaceBarCountsAsAClick)
{
    QBitBox box;
    QSignalSpy spy(&box, &QBitBox::valueChanged);
    QTest::keyClick(boxes(box)[2], Qt::Key_Space);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 4);
}

TEST(QBitBox, SettersEmitNothingAndIgnoreBitsOutOfRange)
{
    QBitBox box;
    QSignalSpy spy(&box, &QBitBox::valueChanged);
    box.setBitChecked(5, true);
    // 16 and -1 lie just outside the valid range 0 to 15, one on each side.
    box.setBitChecked(16, true);
    box.setBitChecked(-1, true);
    box.setBitText(17, "CAN17");
    box.setBitText(1, "CAN1");
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_TRUE(box.isBitChecked(5));
    EXPECT_FALSE(box.isBitChecked(16));
    EXPECT_FALSE(box.isBitChecked(-1));
    EXPECT_EQ(box.bitCount(), 16);
    EXPECT_EQ(boxes(box)[1]->text(), "CAN1");
    EXPECT_EQ(boxes(box)[0]->text(), "Bit 0");
    EXPECT_EQ(box.title(), "BitBox");
}
