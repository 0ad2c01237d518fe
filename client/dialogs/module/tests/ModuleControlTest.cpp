/*
 * Drives the module dialog as a device and an operator would: update calls play the device's
 * reports, clicks on widgets found by object name play the operator, and signal spies catch what
 * the dialog sends. Tables pair each status or control bit with its box, so the same loops check
 * layout, display and sending. The select-all flags are shared by all dialogs of the program, so
 * the fixture resets them before each test. Many cases build a further dialog, because kept words
 * and enabled boxes carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

#include "FormAccess.h"
#include "client/dialogs/module/DialogModuleControl.h"

using formaccess::checkedAmong;
using formaccess::child;

namespace {

// First argument of every report in these tests; no expectation depends on its value.
constexpr int serial = 4711;

// A box of a word column, top to bottom; bit -1 marks a "reserved" box.
struct Row {
    int bit;
    const char* box;
};

// Ties one group box to the update function that fills it. The order of rows matters: a row's
// index is the position its box must have in the group's layout.
struct WordColumn {
    const char* group;
    void (DialogModuleControl::*update)(int, quint32);
    bool operatorSets;  // named boxes enabled
    std::vector<Row> rows;
};

const std::vector<WordColumn>& wordColumns()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // The index is not always 15 minus the bit: in grpStatus bit 3 has no row, so bit 2 stands at
    // index 12 and the reserved box comes last.
    static const std::vector<WordColumn> columns = {
        {"grpStatus",
         &DialogModuleControl::updateModuleStatus,
         false,
         {{15, "chk_isKILLena"},
          {14, "chk_isTEMPgd"},
          {13, "chk_isSPLYgd"},
          {12, "chk_isMODgd"},
          {11, "chk_isEVNTact"},
          {10, "chk_isSFLPgd"},
          {9, "chk_isnoRAMP"},
          {8, "chk_isnoSERR"},
          {7, "chk_isCCMPL"},
          {6, "chk_isSPMD"},
          {5, "chk_isIERR"},
          {4, "chk_isSRVC"},
          {2, "chk_isSTOP"},
          {1, "chk_isILKO"},
          {0, "chk_isADJ"},
          {-1, "checkBox_16"}}},
        {"grpEventStatus",
         &DialogModuleControl::updateModuleEventStatus,
         false,
         {{-1, "chk_isKILLena_2"},
          {14, "chk_ETEMPngd"},
          {13, "chk_ESPLYngd"},
          {-1, "chk_isMODgd_2"},
          {-1, "chk_isEVNTact_2"},
          {10, "chk_ESFLPngd"},
          {-1, "chk_isnoRAMP_2"},
          {-1, "chk_isnoSERR_2"},
          {-1, "chk_isCCMPL_2"},
          {-1, "chk_isSPMD_2"},
          {5, "chk_EIERR"},
          {4, "chk_ESRVC"},
          {-1, "chk_isSTOP_2"},
          {-1, "chk_isILKO_2"},
          {1, "chk_ERSTA"},
          {-1, "checkBox_18"}}},
        {"grpEventMask",
         &DialogModuleControl::updateModuleEventMask,
         true,
         {{-1, "chk_isKILLena_3"},
          {14, "chk_METEMPngd"},
          {13, "chk_MESPLYngd"},
          {-1, "chk_isMODgd_3"},
          {-1, "chk_isEVNTact_3"},
          {10, "chk_MESFLPngd"},
          {-1, "chk_isnoRAMP_3"},
          {-1, "chk_isnoSERR_3"},
          {-1, "chk_isCCMPL_3"},
          {-1, "chk_isSPMD_3"},
          {5, "chk_MEIERR"},
          {4, "chk_MESRVC"},
          {-1, "chk_isSTOP_3"},
          {-1, "chk_isILKO_3"},
          {1, "chk_MERSTA"},
          {-1, "checkBox_19"}}},
        {"grpControl",
         &DialogModuleControl::updateModuleControl,
         true,
         {{15, "chk_doSVSV"},
          {14, "chk_setKILLena"},
          {-1, "checkBox_14"},
          {12, "chk_setADJ"},
          {-1, "checkBox_12"},
          {10, "chk_setILVL2"},
          {9, "chk_setILVL1"},
          {8, "chk_setILVL0"},
          {-1, "checkBox_8"},
          {6, "chk_doCLEAR"},
          {-1, "checkBox_6"},
          {-1, "checkBox_5"},
          {3, "chk_setAON"},
          {2, "chk_setSTOP"},
          {1, "chk_doRCSV"},
          {0, "chk_setSPMD"}}},
    };
    return columns;
}

QStringList boxNames(const WordColumn& column)
{
    QStringList names;
    for (const Row& row : column.rows)
        names << row.box;
    return names;
}

// The dialog with access to the program-wide select-all flags, so that every
// test starts from their state at program start whatever ran before it.
class ModuleControlDialog : public DialogModuleControl {
public:
    // The flags are static members of the dialog, so this works without an instance and affects
    // every dialog at once.
    static void resetSelectAll()
    {
        selectAllChannels = false;
        selectAllGroups = false;
    }
};

class ModuleControlTest : public ::testing::Test {
protected:
    // The body runs after dialog_ has been built, so the reset falls between its construction and
    // the first click of the test.
    ModuleControlTest() { ModuleControlDialog::resetSelectAll(); }

    QCheckBox* box(const QString& name) { return child<QCheckBox>(&dialog_, name); }
    QPushButton* button(const QString& name) { return child<QPushButton>(&dialog_, name); }
    // Gives the names for 0 to 31 without padding, such as chk_ECM0 and chk_ECM31. The index in
    // the list equals the bit number, which lets the tests use names[n] for bit n.
    QStringList numbered(const QString& prefix)
    {
        QStringList names;
        for (int n = 0; n < 32; ++n)
            names << prefix + QString::number(n);
        return names;
    }

    ModuleControlDialog dialog_;
};

TEST_F(ModuleControlTest, EachWordColumnShowsEveryBitInItsOwnBoxFromBit15Down)
{
    for (const WordColumn& column : wordColumns()) {
        SCOPED_TRACE(column.group);
        const QLayout* layout = child<QWidget>(&dialog_, column.group)->layout();
        for (int place = 0; place < int(column.rows.size()); ++place) {
            const Row& row = column.rows[place];
            QCheckBox* rowBox = box(row.box);
            // Counts every item of the layout, so the boxes must stand in table order with nothing
            // between them.
            EXPECT_EQ(formaccess::placeIn(layout, rowBox), place) << row.box;
            // A reserved box is disabled even in a group the operator may set: in grpControl
            // chk_doCLEAR is enabled while checkBox_6 is not.
            EXPECT_EQ(rowBox->isEnabled(), column.operatorSets && row.bit >= 0) << row.box;
            if (row.bit < 0) {
                EXPECT_EQ(rowBox->text(), "reserved");
                EXPECT_TRUE(rowBox->toolTip().isEmpty());
            }
        }
        // One bit at a time shows that no box reacts to a neighbour's bit and that each report
        // clears the box of the one before. A bit without a row, such as bit 3 of grpStatus,
        // leaves the expected list empty, so no box at all may be checked.
        for (int bit = 0; bit < 16; ++bit) {
            (dialog_.*column.update)(serial, 1u << bit);
            QStringList expected;
            for (const Row& row : column.rows)
                if (row.bit == bit)
                    expected << row.box;
            EXPECT_EQ(checkedAmong(&dialog_, boxNames(column)), expected) << "bit " << bit;
        }
        (dialog_.*column.update)(serial, 0xFFFF);
        // With all 16 bits set, the reserved boxes must still stay clear.
        for (const Row& row : column.rows)
            EXPECT_EQ(box(row.box)->isChecked(), row.bit >= 0) << row.box;
    }
}

// The module last reported its unnamed bits set and its named bits clear; the
// operator checks one named box and presses the group's Set button.
struct SetCase {
    const char* what;
    void (DialogModuleControl::*update)(int, quint32);
    const char* setButton;
    const char* signal;
    quint16 unnamedBits;
};

TEST_F(ModuleControlTest, SetButtonsSendTheBoxesAndKeepTheUnnamedBitsAsReported)
{
    // Each unnamedBits value is the complement of the named bits in the table. For the event mask
    // the named bits 14, 13, 10, 5, 4 and 1 make 0x6432, which leaves 0x9BCD; for control the bits
    // without a name are 13, 11, 7, 5 and 4, thus 0x28B0.
    const SetCase cases[] = {
        {"control", &DialogModuleControl::updateModuleControl, "btnSetControl",
         SIGNAL(setModuleControl(quint16)), 0x28B0},
        {"event mask", &DialogModuleControl::updateModuleEventMask, "btnSetMask",
         SIGNAL(setModuleEventMask(quint16)), 0x9BCD},
    };
    for (const SetCase& c : cases) {
        // Finds the table column by comparing member function pointers. The result is dereferenced
        // at once, so every case's update must also occur in wordColumns().
        const WordColumn& column = *std::find_if(wordColumns().begin(), wordColumns().end(),
                                                 [&](const WordColumn& w) { return w.update == c.update; });
        for (const Row& row : column.rows) {
            if (row.bit < 0)
                continue;
            SCOPED_TRACE(std::string(c.what) + " " + row.box);
            // A new dialog for each row starts with no word kept from the row before, so the click
            // checks exactly one named box and the spy counts from zero.
            ModuleControlDialog fresh;
            QSignalSpy sent(&fresh, c.signal);
            (fresh.*c.update)(serial, c.unnamedBits);
            child<QCheckBox>(&fresh, row.box)->click();
            child<QPushButton>(&fresh, c.setButton)->click();
            // Stops the test here if nothing was sent, since the next line indexes the first
            // signal.
            ASSERT_EQ(sent.size(), 1);
            const quint16 word = sent[0][0].value<quint16>();
            // For chk_doCLEAR, bit 6, the control word 0x28B0 becomes 0x28F0: the box adds its bit
            // and the reserved ones come back as they were reported.
            EXPECT_EQ(word, quint16(c.unnamedBits | (1u << row.bit)));
            // The sent word is now the kept one: the module echoing it leaves the
            // box alone, the old word puts it back.
            (fresh.*c.update)(serial, word);
            EXPECT_TRUE(child<QCheckBox>(&fresh, row.box)->isChecked());
            (fresh.*c.update)(serial, c.unnamedBits);
            EXPECT_FALSE(child<QCheckBox>(&fresh, row.box)->isChecked());
        }
    }
}

TEST_F(ModuleControlTest, ClearOnTopOfAReportedControlWordKeepsItsReservedBits)
{
    QSignalSpy sent(&dialog_, &DialogModuleControl::setModuleControl);
    // Bits 13 and 11 have only reserved boxes, so the form cannot show them; they must come from
    // the kept word. Bit 6 of chk_doCLEAR then adds 0x40, which gives 0x2840.
    dialog_.updateModuleControl(serial, 0x2800);
    box("chk_doCLEAR")->click();
    button("btnSetControl")->click();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0].value<quint16>(), 0x2840);
}

TEST_F(ModuleControlTest, AnUnchangedReportLeavesTheOperatorsEditsAndAChangedOneResetsThem)
{
    dialog_.updateModuleEventMask(serial, 0x0002);
    // The report of 0x0002 checked chk_MERSTA, bit 1, so this click clears it, and the next one
    // sets chk_MESRVC. Both edits differ from the report, which makes a reset visible in either
    // box.
    box("chk_MERSTA")->click();
    box("chk_MESRVC")->click();
    dialog_.updateModuleEventMask(serial, 0x0002);
    EXPECT_EQ(checkedAmong(&dialog_, {"chk_MERSTA", "chk_MESRVC"}), QStringList{"chk_MESRVC"});
    // Compared as 32 bits: a high half makes the report differ.
    dialog_.updateModuleEventMask(serial, 0x10002);
    EXPECT_EQ(checkedAmong(&dialog_, {"chk_MERSTA", "chk_MESRVC"}), QStringList{"chk_MERSTA"});
}

TEST_F(ModuleControlTest, ClearButtonsSendTheirRequests)
{
    QSignalSpy events(&dialog_, &DialogModuleControl::clearModuleEvents);
    QSignalSpy channels(&dialog_, &DialogModuleControl::clearModuleEventChannelStatus);
    QSignalSpy groups(&dialog_, &DialogModuleControl::clearModuleEventGroupStatus);
    button("btnClearEvents")->click();
    button("btnClearECS")->click();
    button("btnClearEGS")->click();
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(channels.size(), 1);
    EXPECT_EQ(groups.size(), 1);
}

// A 32-bit word shown in one grid of boxes. The prefix followed by the bit number is the object
// name of a box.
struct WideWord {
    const char* prefix;
    bool groupNumbers;  // "G0" to "G31", else "00" to "31"
    void (DialogModuleControl::*update)(int, quint32);
};

TEST_F(ModuleControlTest, WideWordsShowBitNInBoxNUnderItsNumberBits15To0AboveAnd31To16Below)
{
    const WideWord words[] = {
        {"chk_ECS", false, &DialogModuleControl::updateModuleEventChannelStatus},
        {"chk_ECM", false, &DialogModuleControl::updateModuleEventChannelMask},
        {"chk_EGS", true, &DialogModuleControl::updateModuleEventGroupStatus},
        {"chk_EGM", true, &DialogModuleControl::updateModuleEventGroupMask},
    };
    for (const WideWord& word : words) {
        SCOPED_TRACE(word.prefix);
        const QStringList names = numbered(word.prefix);
        auto* grid = qobject_cast<QGridLayout*>(box(names[0])->parentWidget()->layout());
        ASSERT_NE(grid, nullptr);
        for (int n = 0; n < 32; ++n) {
            // Boxes fill grid rows 1 and 3, with the highest bit of each half on the left and the
            // number labels one row above. Bit 5 is thus at row 1, column 10, and bit 20 at row 3,
            // column 11.
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(box(names[n])), &row, &column, &rowSpan, &columnSpan);
            EXPECT_EQ(row, n < 16 ? 1 : 3) << n;
            EXPECT_EQ(column, n < 16 ? 15 - n : 31 - n) << n;
            auto* number = qobject_cast<QLabel*>(grid->itemAtPosition(row - 1, column)->widget());
            ASSERT_NE(number, nullptr);
            // Channel numbers are padded to two digits and group numbers are not: bit 5 reads "05"
            // in one grid and "G5" in the other.
            EXPECT_EQ(number->text(), word.groupNumbers ? QString("G%1").arg(n)
                                                        : QString("%1").arg(n, 2, 10, QLatin1Char('0')));
            EXPECT_TRUE(box(names[n])->text().isEmpty());
        }
        // Here too each report must clear the bit of the one before, as exactly one checked name
        // is expected.
        for (int n = 0; n < 32; ++n) {
            (dialog_.*word.update)(serial, 1u << n);
            EXPECT_EQ(checkedAmong(&dialog_, names), QStringList{names[n]}) << "bit " << n;
        }
    }
}

TEST_F(ModuleControlTest, BoxesOfTheWideWordsStartAsDisplayOrMaskBoxes)
{
    for (int n = 0; n < 32; ++n) {
        EXPECT_FALSE(box(QString("chk_ECS%1").arg(n))->isEnabled());
        // The channel mask boxes start disabled because they wait for setChannelNumber, while the
        // group mask boxes can be used at once.
        EXPECT_FALSE(box(QString("chk_ECM%1").arg(n))->isEnabled());
        EXPECT_FALSE(box(QString("chk_EGS%1").arg(n))->isEnabled());
        EXPECT_TRUE(box(QString("chk_EGM%1").arg(n))->isEnabled());
    }
    EXPECT_EQ(child<QTabWidget>(&dialog_, "tabWidget")->currentWidget()->objectName(),
              "tabModuleEventChannel");
}

TEST_F(ModuleControlTest, MaskSetButtonsSendEveryCheckedBoxEnabledOrNot)
{
    QSignalSpy channelMask(&dialog_, &DialogModuleControl::setModuleEventChannelMask);
    QSignalSpy groupMask(&dialog_, &DialogModuleControl::setModuleEventGroupMask);
    // The patterns cover the lowest bit, the highest bit, the pair 15 and 16 where the grid
    // changes rows, and a mix over all bytes.
    for (const quint32 pattern : {0x00000001u, 0x80000000u, 0x00018000u, 0xA5A55A5Au}) {
        dialog_.updateModuleEventChannelMask(serial, pattern);  // boxes still disabled
        dialog_.updateModuleEventGroupMask(serial, pattern);
        button("btnSetECM")->click();
        button("btnSetEGM")->click();
        // takeLast removes the record, so the next round cannot read an old signal by mistake.
        EXPECT_EQ(channelMask.takeLast()[0].value<quint32>(), pattern);
        EXPECT_EQ(groupMask.takeLast()[0].value<quint32>(), pattern);
    }
    // The boxes still hold the last pattern, 0xA5A55A5A. Clearing bit 31 takes away 0x80000000 and
    // leaves 0x25A55A5A.
    box("chk_EGM31")->click();
    button("btnSetEGM")->click();
    EXPECT_EQ(groupMask.takeLast()[0].value<quint32>(), 0x25A55A5Au);
}

TEST_F(ModuleControlTest, ChannelCountEnablesMaskBoxesInBlocksAndNeverDisablesOne)
{
    // Boxes open in blocks at 4, 8, 12, 16, 24 and 32 channels, and a count in between keeps the
    // block below: 15 gives 12 and 23 gives 16. All 32 are expected for exactly 32, as 33 gives
    // 24.
    const struct {
        int channels;
        int enabled;
    } cases[] = {{-1, 0},  {0, 0},   {2, 0},   {3, 0},   {4, 4},   {6, 4},   {8, 8},  {12, 12},
                 {15, 12}, {16, 16}, {23, 16}, {24, 24}, {31, 24}, {32, 32}, {33, 24}};
    for (const auto& c : cases) {
        // Needed for each count, because a box once enabled stays so and would falsify a smaller
        // count later in the table.
        ModuleControlDialog fresh;
        fresh.setChannelNumber(c.channels);
        for (int n = 0; n < 32; ++n)
            EXPECT_EQ(child<QCheckBox>(&fresh, QString("chk_ECM%1").arg(n))->isEnabled(), n < c.enabled)
                << c.channels << " channels, box " << n;
    }
    dialog_.setChannelNumber(32);
    dialog_.setChannelNumber(4);
    for (int n = 0; n < 32; ++n)
        EXPECT_TRUE(box(QString("chk_ECM%1").arg(n))->isEnabled()) << n;
}

TEST_F(ModuleControlTest, SelectAllTogglesEachTabOnItsOwn)
{
    // Enables boxes 0 to 7, which sets how far the channel button reaches; the group button needs
    // no count and reaches all 32.
    dialog_.setChannelNumber(8);
    const QStringList channels = numbered("chk_ECM");
    const QStringList groups = numbered("chk_EGM");

    button("btnSelectECM")->click();
    EXPECT_EQ(checkedAmong(&dialog_, channels), channels.mid(0, 8));
    EXPECT_EQ(button("btnSelectECM")->text(), "Unselect All");
    EXPECT_TRUE(checkedAmong(&dialog_, groups).isEmpty());
    EXPECT_EQ(button("btnSelectEGM")->text(), "Select All");

    button("btnSelectEGM")->click();
    EXPECT_EQ(checkedAmong(&dialog_, groups), groups);
    button("btnSelectECM")->click();
    EXPECT_TRUE(checkedAmong(&dialog_, channels).isEmpty());
    EXPECT_EQ(button("btnSelectECM")->text(), "Select All");
    EXPECT_EQ(checkedAmong(&dialog_, groups), groups);
    EXPECT_EQ(button("btnSelectEGM")->text(), "Unselect All");
}

TEST_F(ModuleControlTest, SelectAllReachesTheFirstFourChannelsEvenWithoutChannels)
{
    QSignalSpy channelMask(&dialog_, &DialogModuleControl::setModuleEventChannelMask);
    // Two channels enable no mask box, yet the button checks boxes 0 to 3. As sending ignores
    // whether a box is enabled, the word comes out as 0xF.
    dialog_.setChannelNumber(2);
    button("btnSelectECM")->click();
    button("btnSetECM")->click();
    ASSERT_EQ(channelMask.size(), 1);
    EXPECT_EQ(channelMask[0][0].value<quint32>(), 0xFu);
}

TEST_F(ModuleControlTest, SelectAllFlagsBelongToTheProgramNotToOneDialog)
{
    // Leaves the shared channel flag set, so the next click on this button in any dialog
    // unselects.
    button("btnSelectECM")->click();
    ModuleControlDialog second;
    second.setChannelNumber(32);
    // Checks all boxes by a report, without touching the flag. Otherwise the empty list below
    // would also hold if the click did nothing.
    second.updateModuleEventChannelMask(serial, 0xFFFFFFFF);
    child<QPushButton>(&second, "btnSelectECM")->click();  // reads "Select All", yet unselects
    EXPECT_TRUE(checkedAmong(&second, numbered("chk_ECM")).isEmpty());
    EXPECT_EQ(child<QPushButton>(&second, "btnSelectECM")->text(), "Select All");
}

TEST_F(ModuleControlTest, RestartTimeButtonFollowsTheStopBitOnEveryStatusReport)
{
    QPushButton* set = button("btnSetRestartTime");
    EXPECT_FALSE(set->isEnabled());
    dialog_.updateModuleStatus(serial, 0);
    EXPECT_FALSE(set->isEnabled());
    EXPECT_TRUE(checkedAmong(&dialog_, boxNames(wordColumns()[0])).isEmpty());
    // Bits 15 and 2 are set; bit 2 is the stop bit that enables the button. The later 0x8000 drops
    // only that bit, which shows that bit 15 has no part in it.
    dialog_.updateModuleStatus(serial, 0x8004);
    EXPECT_TRUE(set->isEnabled());
    set->setEnabled(false);  // the same word again still enables it
    dialog_.updateModuleStatus(serial, 0x8004);
    EXPECT_TRUE(set->isEnabled());
    dialog_.updateModuleStatus(serial, 0x8000);
    EXPECT_FALSE(set->isEnabled());
}

TEST_F(ModuleControlTest, RestartTimeIsSentFromTheSpinBoxAndShownOnlyWhenTheModuleReportsAnother)
{
    auto* spin = child<QSpinBox>(&dialog_, "spbRestartTime");
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 65535);
    EXPECT_EQ(spin->singleStep(), 100);
    QSignalSpy sent(&dialog_, &DialogModuleControl::setRestartTime);
    // Sets the stop bit, since a click on the disabled button would send nothing.
    dialog_.updateModuleStatus(serial, 0x0004);
    dialog_.updateModuleRestartTime(serial, 1500);
    EXPECT_EQ(spin->value(), 1500);
    spin->setValue(2500);
    button("btnSetRestartTime")->click();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0].value<quint32>(), 2500u);
    // The same value as the last report, so the operator's 2500 stays in the spin box even though
    // it differs.
    dialog_.updateModuleRestartTime(serial, 1500);
    EXPECT_EQ(spin->value(), 2500);
    dialog_.updateModuleRestartTime(serial, 2500);
    EXPECT_EQ(spin->value(), 2500);
    // Must end at the upper bound. A plain conversion to int would give -1, which the spin box
    // would raise to 0.
    dialog_.updateModuleRestartTime(serial, 0xFFFFFFFF);
    EXPECT_EQ(spin->value(), 65535);
}

TEST_F(ModuleControlTest, LanguageChangeRestoresTheSelectAllTextsButKeepsTheFlags)
{
    // Sets the flag and checks the first four channel boxes, although no channel number has been
    // given yet.
    button("btnSelectECM")->click();
    box("chk_isSTOP")->setChecked(true);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog_, &change);
    EXPECT_EQ(button("btnSelectECM")->text(), "Select All");
    EXPECT_EQ(dialog_.windowTitle(), "Module Status / Control");
    EXPECT_TRUE(box("chk_isSTOP")->isChecked());
    dialog_.setChannelNumber(4);
    // The text says "Select All" again, but the flag is still set, so this click unselects and
    // clears box 0, which the first click had checked.
    button("btnSelectECM")->click();
    EXPECT_FALSE(box("chk_ECM0")->isChecked());
}

}  // namespace
