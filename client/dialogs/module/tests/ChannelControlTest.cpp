/*
 * Checks the channel dialog's four bit columns: status, event status, event mask and control. One
 * table ties each bit to its check box, and the tests walk it to check places, ticks and the words
 * that the Set buttons send. Data runs from an update method to the boxes, then through a click or
 * Set button to a signal that a spy records. The control report also supplies the channel number
 * that requests name and the title shows, so tests report a control word before they expect a real
 * channel.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include "FormAccess.h"
#include "client/dialogs/module/DialogChannelControl.h"

using formaccess::checkedAmong;
using formaccess::child;

namespace {

constexpr int serial = 1234;

// Ties one bit of a word to the object name of its check box.
struct Row {
    int bit;  // -1: "reserved"
    const char* box;
};

// Describes one group box: the method that feeds it and its boxes in layout order, since a row's
// index is also compared with the box's place.
struct WordColumn {
    const char* group;
    void (DialogChannelControl::*update)(int, int, quint32);
    // True where the operator may change the column's boxes; operatorMaySet narrows this down for
    // single rows.
    bool operatorSets;
    std::vector<Row> rows;  // top to bottom
};

const std::vector<WordColumn>& wordColumns()
{
    // One static table serves all callers. The search in the Set test takes begin() and end() from
    // two separate calls, which is valid only because both return the same vector.
    static const std::vector<WordColumn> columns = {
        {"grpStatus",
         &DialogChannelControl::updateChannelStatus,
         false,
         {{15, "chk_isVLIM"},
          {14, "chk_isILIM"},
          {13, "chk_isTRIP"},
          {12, "chk_isEINH"},
          {11, "chk_isVBNDs"},
          {10, "chk_isIBNDs"},
          {7, "chk_isCV"},
          {6, "chk_isCC"},
          {5, "chk_isEMCY"},
          {4, "chk_isRAMP"},
          {3, "chk_isON"},
          {2, "chk_isIERR"},
          {-1, "checkBox_13"},
          {-1, "checkBox_14"},
          {-1, "checkBox_15"},
          {-1, "checkBox_16"}}},
        {"grpEventStatus",
         &DialogChannelControl::updateChannelEventStatus,
         false,
         {{15, "chk_EVLIM"},
          {14, "chk_EILIM"},
          {13, "chk_ETRIP"},
          {12, "chk_EEINH"},
          {11, "chk_EVBNDs"},
          {10, "chk_EIBNDs"},
          {7, "chk_ECV"},
          {6, "chk_ECC"},
          {5, "chk_EEMCY"},
          {4, "chk_EEOR"},
          {3, "chk_EON2OFF"},
          {2, "chk_EIERR"},
          {-1, "checkBox_25"},
          {-1, "checkBox_26"},
          {-1, "checkBox_27"},
          {-1, "checkBox_28"}}},
        {"grpEventMask",
         &DialogChannelControl::updateChannelEventMask,
         true,
         {{15, "chk_MEVLIM"},
          {14, "chk_MEILIM"},
          {13, "chk_METRIP"},
          {12, "chk_MEEINH"},
          {11, "chk_MEVBNDs"},
          {10, "chk_MEIBNDs"},
          {7, "chk_MECV"},
          {6, "chk_MECC"},
          {5, "chk_MEEMCY"},
          {4, "chk_MEEOR"},
          {3, "chk_MEON2OFF"},
          {2, "chk_MEIERR"},
          {-1, "checkBox_29"},
          {-1, "checkBox_30"},
          {-1, "checkBox_31"},
          {-1, "checkBox_32"}}},
        {"grpControl",
         &DialogChannelControl::updateChannelControl,
         true,
         {{5, "chk_setEMCY"},
          {3, "chk_setON"},
          {11, "chk_setAVBND"},
          {10, "chk_setAIBND"},
          {2, "setRippleMeasurementOn"},
          {1, "setVoltageMeasurementOn"}}},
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

// The asymmetric-bounds boxes of the control word only show what is reported.
bool operatorMaySet(const WordColumn& column, const Row& row)
{
    // The method pointer has to be compared too: bits 11 and 10 also exist in the event mask,
    // where chk_MEVBNDs and chk_MEIBNDs remain open to the operator.
    const bool boundsBox =
        column.update == &DialogChannelControl::updateChannelControl && (row.bit == 11 || row.bit == 10);
    return column.operatorSets && row.bit >= 0 && !boundsBox;
}

class ChannelControlTest : public ::testing::Test {
protected:
    QCheckBox* box(const QString& name) { return child<QCheckBox>(&dialog_, name); }
    QPushButton* button(const QString& name) { return child<QPushButton>(&dialog_, name); }

    DialogChannelControl dialog_;
};

TEST_F(ChannelControlTest, EachWordColumnShowsEveryBitInItsOwnBox)
{
    for (const WordColumn& column : wordColumns()) {
        SCOPED_TRACE(column.group);
        const QLayout* layout = child<QWidget>(&dialog_, column.group)->layout();
        for (int place = 0; place < int(column.rows.size()); ++place) {
            const Row& row = column.rows[place];
            EXPECT_EQ(formaccess::placeIn(layout, box(row.box)), place) << row.box;
            EXPECT_EQ(box(row.box)->isEnabled(), operatorMaySet(column, row)) << row.box;
            if (row.bit < 0) {
                EXPECT_EQ(box(row.box)->text(), "reserved");
            }
        }
        // All 16 bits are tried alone, including those without a box. In the status column bit 8
        // must tick nothing, whereas bit 15 must tick chk_isVLIM and nothing else.
        for (int bit = 0; bit < 16; ++bit) {
            (dialog_.*column.update)(serial, 0, 1u << bit);
            QStringList expected;
            for (const Row& row : column.rows)
                if (row.bit == bit)
                    expected << row.box;
            // Each report replaces the one before it, so a box still ticked from the previous bit
            // would show up in this list.
            EXPECT_EQ(checkedAmong(&dialog_, boxNames(column)), expected) << "bit " << bit;
        }
    }
}

// One Set button with the report method that fills its boxes and the signal it sends.
struct SetCase {
    const char* what;
    void (DialogChannelControl::*update)(int, int, quint32);
    const char* setButton;
    // Held as SIGNAL() text, which Qt looks up at run time: a misspelt signature still compiles
    // and only leaves the spy without a connection.
    const char* signal;
    // For control the operator's bits are 1, 2, 3 and 5, together 0x002E, so the rest is 0xFFFF -
    // 0x002E = 0xFFD1. The event mask has boxes for all bits but 0, 1, 8 and 9, which gives
    // 0x0303.
    quint16 reported;  // every bit without an operator's box set
};

TEST_F(ChannelControlTest, SetButtonsSendTheBoxesForTheKeptChannelAndKeepTheOtherBits)
{
    const SetCase cases[] = {
        {"control", &DialogChannelControl::updateChannelControl, "btnSetControl",
         SIGNAL(setChannelControl(quint16, quint16)), 0xFFD1},
        {"event mask", &DialogChannelControl::updateChannelEventMask, "btnSetMask",
         SIGNAL(setChannelEventMask(quint16, quint16)), 0x0303},
    };
    for (const SetCase& c : cases) {
        const WordColumn& column = *std::find_if(wordColumns().begin(), wordColumns().end(),
                                                 [&](const WordColumn& w) { return w.update == c.update; });
        for (const Row& row : column.rows) {
            if (!operatorMaySet(column, row))
                continue;
            SCOPED_TRACE(std::string(c.what) + " " + row.box);
            // A new dialog for each row keeps an earlier click or sent word from reaching the next
            // case.
            DialogChannelControl fresh;
            QSignalSpy sent(&fresh, c.signal);
            fresh.updateChannelControl(serial, 7, 0);  // the channel the requests name
            (fresh.*c.update)(serial, 7, c.reported);
            // The reported word leaves this bit clear, so the click ticks the box.
            child<QCheckBox>(&fresh, row.box)->click();
            child<QPushButton>(&fresh, c.setButton)->click();
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0][0].value<quint16>(), 7);
            // For chk_setON this is 0xFFD1 | 0x0008 = 0xFFD9: the ticked bit is added and the bits
            // the operator cannot set go back as reported.
            EXPECT_EQ(sent[0][1].value<quint16>(), quint16(c.reported | (1u << row.bit)));
            // Echoed by the device: the box stays as sent.
            (fresh.*c.update)(serial, 7, c.reported | (1u << row.bit));
            EXPECT_TRUE(child<QCheckBox>(&fresh, row.box)->isChecked());
        }
    }
}

TEST_F(ChannelControlTest, SetWithTheBoxesAsReportedSendsTheReportedWords)
{
    QSignalSpy control(&dialog_, &DialogChannelControl::setChannelControl);
    QSignalSpy mask(&dialog_, &DialogChannelControl::setChannelEventMask);
    dialog_.updateChannelControl(serial, 2, 0x0C2E);  // both bounds bits go out as reported
    // Bits 8 and 0 of 0xA5A5 have no box, so they can come back only from the kept word.
    dialog_.updateChannelEventMask(serial, 2, 0xA5A5);
    button("btnSetControl")->click();
    button("btnSetMask")->click();
    ASSERT_EQ(control.size(), 1);
    EXPECT_EQ(control[0][1].value<quint16>(), 0x0C2E);
    ASSERT_EQ(mask.size(), 1);
    EXPECT_EQ(mask[0][1].value<quint16>(), 0xA5A5);
}

// 65535 is what -1 becomes in a quint16, so a request sent before a report names no ordinary
// channel.
TEST_F(ChannelControlTest, RequestsBeforeAnyReportNameChannel65535)
{
    QSignalSpy control(&dialog_, &DialogChannelControl::setChannelControl);
    QSignalSpy clear(&dialog_, &DialogChannelControl::clearChannelEvents);
    QSignalSpy mask(&dialog_, &DialogChannelControl::setChannelEventMask);
    button("btnSetControl")->click();
    button("btnClearEvents")->click();
    button("btnSetMask")->click();
    ASSERT_EQ(control.size(), 1);
    EXPECT_EQ(control[0][0].value<quint16>(), 65535);
    EXPECT_EQ(control[0][1].value<quint16>(), 0);
    ASSERT_EQ(clear.size(), 1);
    EXPECT_EQ(clear[0][0].value<quint16>(), 65535);
    ASSERT_EQ(mask.size(), 1);
    EXPECT_EQ(mask[0][0].value<quint16>(), 65535);
}

TEST_F(ChannelControlTest, ClearEventsLeavesTheEventBoxesUntilAnotherEventStatusComes)
{
    QSignalSpy clear(&dialog_, &DialogChannelControl::clearChannelEvents);
    dialog_.updateChannelControl(serial, 5, 0);
    // 0x2000 is bit 13, the one shown by chk_ETRIP.
    dialog_.updateChannelEventStatus(serial, 5, 0x2000);
    button("btnClearEvents")->click();
    ASSERT_EQ(clear.size(), 1);
    EXPECT_EQ(clear[0][0].value<quint16>(), 5);
    // The click only sends the request; the box keeps showing the last reported status until a new
    // one arrives.
    EXPECT_TRUE(box("chk_ETRIP")->isChecked());
    dialog_.updateChannelEventStatus(serial, 5, 0);
    EXPECT_FALSE(box("chk_ETRIP")->isChecked());
}

TEST_F(ChannelControlTest, TitleNamesTheModuleAndChannelOfTheLastNewChannel)
{
    EXPECT_EQ(dialog_.windowTitle(), "Channel Status / Control");
    dialog_.updateChannelControl(serial, 3, 0);
    EXPECT_EQ(dialog_.windowTitle(), "1234: Channel 3 Status / Control");
    dialog_.updateChannelControl(9876, 3, 0);  // another module, same channel
    // The title follows a change of channel number; a different module serial alone does not renew
    // it.
    EXPECT_EQ(dialog_.windowTitle(), "1234: Channel 3 Status / Control");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog_, &change);
    EXPECT_EQ(dialog_.windowTitle(), "Channel Status / Control");
    dialog_.updateChannelControl(9876, 3, 0);
    // Channel 3 is still the kept channel, so reporting it again does not restore the title that
    // the language change reset. Channel 4 does.
    EXPECT_EQ(dialog_.windowTitle(), "Channel Status / Control");
    dialog_.updateChannelControl(9876, 4, 0);
    EXPECT_EQ(dialog_.windowTitle(), "9876: Channel 4 Status / Control");
}

TEST_F(ChannelControlTest, OperatorsEditSurvivesTheSameReportButNotAnotherOne)
{
    dialog_.updateChannelControl(serial, 0, 0x0008);
    box("chk_setON")->click();
    box("chk_setEMCY")->click();
    dialog_.updateChannelControl(serial, 0, 0x0008);
    // The second 0x0008 equals the last reported word, so the boxes are left alone although they
    // no longer match it.
    EXPECT_EQ(checkedAmong(&dialog_, {"chk_setON", "chk_setEMCY"}), QStringList{"chk_setEMCY"});
    // Only a bit without a box differs: the word is taken and the boxes reset.
    dialog_.updateChannelControl(serial, 0, 0x1008);
    EXPECT_EQ(checkedAmong(&dialog_, {"chk_setON", "chk_setEMCY"}), QStringList{"chk_setON"});
}

TEST_F(ChannelControlTest, ModuleWordsAndNominalsChangeNothingOnScreen)
{
    // The title is taken before the calls, so the comparison holds whatever the form's initial
    // text is.
    const QString title = dialog_.windowTitle();
    dialog_.updateModuleStatus(serial, 0xFFFF);
    dialog_.updateModuleControl(serial, 0xFFFF);
    dialog_.updateChannelVoltageNominal(serial, 0, 3000.0f, "V");
    dialog_.updateChannelCurrentNominal(serial, 0, 4.0f, "mA");
    dialog_.updateChannelVoltageHardwareNominal(serial, 0, 3000.0f, "V");
    dialog_.updateChannelCurrentHardwareNominal(serial, 0, 4.0f, "mA");
    EXPECT_EQ(dialog_.windowTitle(), title);
    for (const WordColumn& column : wordColumns())
        EXPECT_TRUE(checkedAmong(&dialog_, boxNames(column)).isEmpty()) << column.group;
}

}  // namespace
