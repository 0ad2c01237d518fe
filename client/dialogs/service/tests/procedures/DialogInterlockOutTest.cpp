/*
 * Checks how the interlock dialog turns reported words into check boxes and the boxes back into a
 * control word. The table kWords ties each update method to the bits and box names it controls,
 * and one test walks through it bit by bit. The others cover the word sent by the Set button, what
 * a repeated word does to boxes the user has changed, and the count field. The fixture collects
 * each sent word together with its serial number.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "client/dialogs/service/DialogInterlockOut.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

using Update = void (DialogInterlockOut::*)(int, quint32);

// The boxes each word sets, by bit; every other box of the form stays as it is.
using BitBoxes = std::vector<std::pair<int, QString>>;
// The word's name serves failure messages only; update is the dialog method that the test calls
// with each bit of boxes in turn.
struct WordBoxes {
    const char* word;
    Update update;
    BitBoxes boxes;
};

// Bit and channel number are the same here: the prefix "chk_ICAA" gives bit 0 with "chk_ICAA0" up
// to bit 11 with "chk_ICAA11".
BitBoxes channelBoxes(const QString& prefix)
{
    BitBoxes boxes;
    for (int channel = 0; channel < 12; ++channel)
        boxes.push_back({channel, prefix + QString::number(channel)});
    return boxes;
}

// The names are looked up as object names of the form, so they must match it letter for letter,
// uneven spellings such as "chkSetlIlkVlim" included.
const WordBoxes kWords[] = {
    {"status",
     &DialogInterlockOut::updateInterlockStatus,
     {{15, "chkIsIlkEna"},
      {14, "chkIsIlkAct"},
      {13, "chkIsIlkStby"},
      {3, "chkIsIlkTestLoops3"},
      {2, "chkIsIlkTestLoops2"},
      {1, "chkIsIlkTestLoops1"},
      {0, "chkIsIlkTestLoops0"}}},
    {"last trigger",
     &DialogInterlockOut::updateInterlockLastTrigger,
     {{14, "chkIsIlkTest"},
      {9, "chkIsIlkIBnds"},
      {8, "chkIsIlkVlim"},
      {7, "chkIsIlkVBnds"},
      {6, "chkIsIlkIlim"},
      {5, "chkIsIlkIset"},
      {4, "chkChannel4"},
      {3, "chkChannel3"},
      {2, "chkChannel2"},
      {1, "chkChannel1"},
      {0, "chkChannel0"}}},
    {"control",
     &DialogInterlockOut::updateInterlockControl,
     {{15, "chkSetIlkEna"},
      {14, "chkClrIlkRegs"},
      {9, "chkSetIlkIbnds"},
      {8, "chkSetlIlkVlim"},
      {7, "chkSetIlkVbnds"},
      {6, "chkSetIlkIlim"},
      {5, "chkSetIlkIset"},
      {3, "chkDoIlkTestLoops3"},
      {2, "chkDoIlkTestLoops2"},
      {1, "chkDoIlkTestLoops1"},
      {0, "chkDoIlkTestLoops0"}}},
    // Channels 12 to 15 have boxes that no update sets.
    {"channels active", &DialogInterlockOut::updateInterlockChannelActualActive, channelBoxes("chk_ICAA")},
    {"channels triggered", &DialogInterlockOut::updateInterlockChannelEverTriggered,
     channelBoxes("chk_ICET")},
};

class DialogInterlockOutTest : public ::testing::Test {
protected:
    QCheckBox* box(const QString& name) { return formWidget<QCheckBox>(dialog_, name); }
    // Searches the whole dialog, so a box checked in the wrong group shows up too. Sorting makes
    // the result independent of the order of the child widgets.
    QStringList checkedBoxes()
    {
        QStringList checked;
        for (QCheckBox* b : dialog_.findChildren<QCheckBox*>())
            if (b->isChecked())
                checked.append(b->objectName());
        checked.sort();
        return checked;
    }
    void setInterlockControl() { formWidget<QPushButton>(dialog_, "btnSetInterlockControl")->click(); }

    DialogInterlockOut dialog_;
    QList<std::pair<int, quint32>> sent_;

    void SetUp() override
    {
        QObject::connect(&dialog_, &DialogInterlockOut::setInterlockControl,
                         [this](int serialNumber, quint32 control) {
                             sent_.append({serialNumber, control});
                         });
    }
};

TEST_F(DialogInterlockOutTest, EachWordSetsOnlyTheBoxesOfItsBits)
{
    for (const WordBoxes& word : kWords) {
        for (const auto& [bit, name] : word.boxes) {
            (dialog_.*word.update)(9, 1u << bit);
            // Comparing the full list also proves that the box of the previous bit was cleared
            // again.
            EXPECT_EQ(checkedBoxes(), QStringList{name}) << word.word << " bit " << bit;
        }
        // The bits without a box of their own check nothing.
        quint32 others = 0xFFFF;
        // Leaves the bits without a box. For the control word, with boxes on bits 0 to 3, 5 to 9,
        // 14 and 15, 0xFFFF shrinks to 0x3C10.
        for (const auto& [bit, name] : word.boxes)
            others &= ~(1u << bit);
        (dialog_.*word.update)(9, others);
        EXPECT_TRUE(checkedBoxes().isEmpty()) << word.word;
        (dialog_.*word.update)(9, 0);
    }
}

TEST_F(DialogInterlockOutTest, SetBuildsTheControlWordFromTheBoxes)
{
    // Before any update: serial number 0 and only the checked boxes' bits.
    box("chkSetIlkEna")->setChecked(true);
    box("chkDoIlkTestLoops2")->setChecked(true);
    setInterlockControl();
    ASSERT_EQ(sent_.size(), 1);
    // Bit 15 and bit 2 give 0x8000 + 0x0004 = 0x8004.
    EXPECT_EQ(sent_[0], (std::pair<int, quint32>{0, 0x8004}));

    // Bits 4 and 10 to 13 of a reported word survive; the boxed bits follow the boxes.
    dialog_.updateInterlockControl(321, 0x3C10 | 0x0021);
    // 0x0021 is bits 5 and 0, hence these two boxes.
    EXPECT_TRUE(box("chkSetIlkIset")->isChecked());
    EXPECT_TRUE(box("chkDoIlkTestLoops0")->isChecked());
    box("chkSetIlkIset")->setChecked(false);
    box("chkSetlIlkVlim")->setChecked(true);
    box("chkClrIlkRegs")->setChecked(true);
    setInterlockControl();
    // Bit 5 was unchecked, bits 8 and 14 were checked and bit 0 stayed: 0x4000 + 0x0100 + 0x0001 =
    // 0x4101. With the kept 0x3C10 the word sent is 0x7D11.
    EXPECT_EQ(sent_.last(), (std::pair<int, quint32>{321, 0x3C10 | 0x4101}));

    // The word sent is kept: the same word reported back keeps the boxes as the
    // user left them, a different one (0 over OPC) sets them all again.
    box("chkSetIlkEna")->setChecked(true);
    // Exactly the word just sent, so the update counts as unchanged and the box checked a moment
    // ago survives.
    dialog_.updateInterlockControl(321, 0x7D11);
    EXPECT_TRUE(box("chkSetIlkEna")->isChecked());
    dialog_.updateInterlockControl(654, 0);
    EXPECT_TRUE(checkedBoxes().isEmpty());
    setInterlockControl();
    // The serial number comes from the latest update, and the kept bits went with the reported 0:
    // nothing of 0x3C10 is left.
    EXPECT_EQ(sent_.last(), (std::pair<int, quint32>{654, 0u}));
}

TEST_F(DialogInterlockOutTest, SameWordKeepsTheUsersBoxesAndHighBitsSetThemAgain)
{
    dialog_.updateInterlockStatus(1, 0x0001);
    box("chkIsIlkTestLoops0")->setChecked(false);
    dialog_.updateInterlockStatus(1, 0x0001);
    EXPECT_FALSE(box("chkIsIlkTestLoops0")->isChecked());

    // Bit 16 lies above the sixteen bits that have boxes. A word that carries it is applied at
    // each report, even when it repeats the last one, so the user's change is lost.
    dialog_.updateInterlockLastTrigger(1, 0x10001);
    EXPECT_TRUE(box("chkChannel0")->isChecked());
    box("chkChannel0")->setChecked(false);
    dialog_.updateInterlockLastTrigger(1, 0x10001);
    EXPECT_TRUE(box("chkChannel0")->isChecked());
}

TEST_F(DialogInterlockOutTest, CountIsShownInDecimalOnEveryUpdate)
{
    auto* count = formWidget<QLineEdit>(dialog_, "txtInterlockCount");
    EXPECT_TRUE(count->text().isEmpty());
    dialog_.updateInterlockCount(1, 0);
    EXPECT_EQ(count->text(), "0");
    // A foreign text in the field shows that the count is written even when it equals the last
    // one.
    count->setText("x");
    dialog_.updateInterlockCount(1, 0);
    EXPECT_EQ(count->text(), "0");
    dialog_.updateInterlockCount(1, 4294967295u);
    // The largest 32-bit value shows that the count is formatted as unsigned; as a signed number
    // it would read -1.
    EXPECT_EQ(count->text(), "4294967295");
}

}  // namespace
