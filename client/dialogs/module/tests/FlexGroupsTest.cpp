#include <gtest/gtest.h>

#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <optional>

#include "FormAccess.h"
#include "client/dialogs/module/DialogFlexGroups.h"
#include "desktop/testing/RecordingPrompts.h"

using formaccess::checkedAmong;
using formaccess::child;

namespace {

constexpr int serial = 300123;
constexpr int otherClass = 21;
// Class 29 is the one whose type word holds the master channel or the timeout in its high 16 bits;
// the other class uses low bits for both.
constexpr int highHalfClass = 29;

// The dialog with its poll timer and the program-wide selection flag in reach.
class FlexGroupsDialog : public DialogFlexGroups {
public:
    using DialogFlexGroups::pollTimer;
    // The flag is static and so outlives a dialog; without this reset, a test that pressed the
    // selection button would change the outcome of the next one.
    static void resetMemberSelection() { selectMembers = true; }
};

// Answers the dialog as the main window does: at once, with the words the
// module holds; stores what it is asked to set.
class Module : public QObject {
public:
    explicit Module(DialogFlexGroups& dialog) : dialog_(dialog)
    {
        // The call is direct, so the answer reaches the dialog before its emit returns. Passing
        // this as context ends the connection when the module is destroyed.
        connect(&dialog, &DialogFlexGroups::getFlexGroupData, this, [this](int group) {
            // Counted before the range check, so a request for a group that gets no answer still
            // shows in reads_.
            ++reads_;
            // The cast folds both bounds into one test: -1 becomes 4294967295 and fails like 32
            // does.
            if (quint32(group) < 32)
                this->dialog_.updateModuleFlexGroups(serial, group, member_[group], type_[group]);
        });
        // The words are stored without an answer, so the dialog sees them again only at its next
        // read.
        connect(&dialog, &DialogFlexGroups::setFlexGroup, this, [this](int group, quint32 m, quint32 t) {
            member_[group] = m;
            type_[group] = t;
        });
    }
    DialogFlexGroups& dialog_;
    quint32 member_[32] = {};
    quint32 type_[32] = {};
    int reads_ = 0;
};

QStringList memberNames()
{
    // Channel numbers are padded to two digits, so 7 gives chkChannel07. The index in the list is
    // also the bit number in the member word.
    QStringList names;
    for (int n = 0; n < 32; ++n)
        names << QString("chkChannel%1").arg(n, 2, 10, QLatin1Char('0'));
    return names;
}

class FlexGroupsTest : public ::testing::Test {
protected:
    // Runs after dialog_ is built but before the test body, which is early enough for the first
    // press of the selection button.
    FlexGroupsTest() { FlexGroupsDialog::resetMemberSelection(); }

    template <class T = QWidget>
    T* w(const QString& name)
    {
        return child<T>(&dialog_, name);
    }
    QTabWidget* tabs() { return w<QTabWidget>("tabWidget"); }
    QSpinBox* spin(const char* name) { return w<QSpinBox>(name); }
    bool checked(const char* name) { return w<QAbstractButton>(name)->isChecked(); }
    // Delivers the words a module would report for a group, without a Module object.
    void answer(int group, quint32 member, quint32 type)
    {
        dialog_.updateModuleFlexGroups(serial, group, member, type);
    }
    // The request that Set Group sends, or none.
    std::optional<std::pair<quint32, quint32>> set()
    {
        // The spy lives for this one call, so requests sent earlier in a test are not counted. An
        // empty spy means the dialog refused to send.
        QSignalSpy sent(&dialog_, &DialogFlexGroups::setFlexGroup);
        w<QPushButton>("btnSet")->click();
        if (sent.isEmpty())
            return std::nullopt;
        EXPECT_EQ(sent[0][0].toInt(), spin("spbGroupNumber")->value());
        return std::make_pair(sent[0][1].value<quint32>(), sent[0][2].value<quint32>());
    }

    FlexGroupsDialog dialog_;
};

// Holds one edit on one tab and the complete type word that Set Group must send for it.
struct EncodeCase {
    const char* what;
    int deviceClass;
    // Shows which bits an edit must leave as they were.
    quint32 reported;  // type word the module holds before the edit
    int tab;
    int value;           // master channel (tab 0) or timeout (tab 3)
    const char* choice;  // copy or status radio button, or none
    const char* action;  // action radio button, or none
    bool flag;           // permanent (tab 0) or MOD0 (tab 2)
    quint32 expected;
};

TEST_F(FlexGroupsTest, SetGroupEncodesEachTabIntoTheTypeWord)
{
    // In the first row master channel 2 fills bits 0-3, the copy code 2 fills bits 4-7 and the
    // permanent flag is bit 8: 0x002 + 0x020 + 0x100 = 0x122. Bits 12-15 tell the kinds apart: 0
    // for set, 4 for status, 8 plus the action for monitoring and C plus the action for timeout.
    // Monitoring with action 3, code D and MOD0 thus gives 0xB1D0.
    const EncodeCase cases[] = {
        {"set, other class", otherClass, 0, 0, 2, "chkCopyIset", nullptr, true, 0x00000122},
        {"set, class 29: master channel in the high half", highHalfClass, 0, 0, 20, "chkCopyVset", nullptr,
         false, 0x00140010},
        {"set keeps the bits it does not name", otherClass, 0xABCD0E00, 0, 1, "chkCopySetON", nullptr, false,
         0xABCD0EA1},
        {"set, class 29 keeps bits 0-3 and the upper high bits", highHalfClass, 0x00E00005, 0, 3,
         "chkCopyIset", nullptr, true, 0x00E30125},
        {"status", otherClass, 0, 1, 0, "chk_StatIsVLIM", nullptr, false, 0x000040F0},
        {"monitoring", otherClass, 0, 2, 0, "chk_isTRIP", "chkMonSwitchOffModule", true, 0x0000B1D0},
        {"monitoring ramp down without MOD0", otherClass, 0, 2, 0, "chk_isCC", "chkMonRampDown", false,
         0x00009060},
        {"timeout, class 29: the whole high half", highHalfClass, 0, 3, 5000, nullptr, "chkSwitchOffGroup",
         false, 0x1388E000},
        {"timeout, other class stops at 4095", otherClass, 0, 3, 5000, nullptr, "chkRampDown", false,
         0x0000DFFF},
        {"timeout, class 29 keeps bits 0-11", highHalfClass, 0x00000ABC, 3, 100, nullptr, "chkNoAction",
         false, 0x0064CABC},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        FlexGroupsDialog fresh;
        // Must come before the values are set, because it decides the spin box ranges and where
        // the word holds them.
        fresh.setModuleInfo(c.deviceClass, 32);
        // The report has to precede the edits: decoding it selects a tab and fills that tab's
        // fields, which would overwrite them.
        fresh.updateModuleFlexGroups(serial, 0, 0, c.reported);
        child<QTabWidget>(&fresh, "tabWidget")->setCurrentIndex(c.tab);
        if (c.tab == 0)
            child<QSpinBox>(&fresh, "spbMasterChannel")->setValue(c.value);
        // The box clamps to its range: 5000 becomes 4095 for the other class, hence 0xFFF in the
        // low 12 bits, while class 29 keeps 5000 = 0x1388.
        if (c.tab == 3)
            child<QSpinBox>(&fresh, "spbTimeout")->setValue(c.value);
        if (c.choice)
            child<QRadioButton>(&fresh, c.choice)->setChecked(true);
        if (c.action)
            child<QRadioButton>(&fresh, c.action)->setChecked(true);
        // Status and timeout have no flag of their own. There the false goes to the permanent box,
        // whose tab is not the one being encoded.
        child<QCheckBox>(&fresh, c.tab == 2 ? "chkMonMOD0" : "chkSetPermanent")->setChecked(c.flag);
        QSignalSpy sent(&fresh, &DialogFlexGroups::setFlexGroup);
        child<QPushButton>(&fresh, "btnSet")->click();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0][2].value<quint32>(), c.expected)
            << std::hex << sent[0][2].value<quint32>() << " instead of " << c.expected;
    }
}

// Holds one reported type word, what the dialog must show for it and what Set Group then sends
// without an edit.
struct DecodeCase {
    const char* what;
    int deviceClass;
    quint32 type;
    const char* tab;
    QStringList selected;  // radio buttons and check boxes on that tab that are on
    int value;             // master channel or timeout shown, -1 where the tab has none
    // Equals the reported word unless its code has no button; then it carries the code of the
    // button shown instead.
    quint32 resent;        // type word that Set Group sends back unchanged
};

TEST_F(FlexGroupsTest, AnAnswerShowsItsKindsTabAndSetSendsItBack)
{
    // In 0x31 the copy code 3 has no button, so Copy Vset, code 1, is shown and 0x11 goes back. In
    // 0x1388DFFF the other class reads just the low 12 bits, 0xFFF = 4095, and sends the high half
    // back as it came.
    const DecodeCase cases[] = {
        {"set", otherClass, 0x00000122, "tabSet", {"chkCopyIset", "chkSetPermanent"}, 2, 0x00000122},
        {"set, code without a button", otherClass, 0x00000031, "tabSet", {"chkCopyVset"}, 1, 0x00000011},
        {"set, cloning", otherClass, 0x000000F0, "tabSet", {"chkCopyAll"}, 0, 0x000000F0},
        {"set, class 29", highHalfClass, 0x00140010, "tabSet", {"chkCopyVset"}, 20, 0x00140010},
        {"status", otherClass, 0x000040D0, "tabStatus", {"chk_StatIsTRIP"}, -1, 0x000040D0},
        {"status, code without a button",
         otherClass,
         0x00004050,
         "tabStatus",
         {"chk_StatIsON"},
         -1,
         0x00004030},
        {"monitoring",
         otherClass,
         0x0000B1D0,
         "tabMonitor",
         {"chk_isTRIP", "chkMonSwitchOffModule", "chkMonMOD0"},
         -1,
         0x0000B1D0},
        {"monitoring, code without a button",
         otherClass,
         0x00008090,
         "tabMonitor",
         {"chk_isON", "chkMonNoAction"},
         -1,
         0x00008030},
        {"timeout, class 29",
         highHalfClass,
         0x1388E000,
         "tabTimeout",
         {"chkSwitchOffGroup"},
         5000,
         0x1388E000},
        {"timeout, other class", otherClass, 0x1388DFFF, "tabTimeout", {"chkRampDown"}, 4095, 0x1388DFFF},
    };
    // The order matters: the ticked names are collected in this order and compared as a list with
    // the selection in each case.
    const QStringList onOff = {"chkCopyVset",
                               "chkCopyIset",
                               "chkCopyVIlkMax",
                               "chkCopyIIlkMax",
                               "chkCopyVIlkMin",
                               "chkCopyIIlkMin",
                               "chkCopySetON",
                               "chkCopySetEMCY",
                               "chkCopyAll",
                               "chkSetPermanent",
                               "chk_StatIsON",
                               "chk_StatIsRAMP",
                               "chk_StatIsCC",
                               "chk_StatIsCV",
                               "chk_StatIsIBND",
                               "chk_StatIsVBND",
                               "chk_StatIsEINH",
                               "chk_StatIsTRIP",
                               "chk_StatIsILIM",
                               "chk_StatIsVLIM",
                               "chk_isON",
                               "chk_isRAMP",
                               "chk_isCC",
                               "chk_isCV",
                               "chk_isIBND",
                               "chk_isVBND",
                               "chk_isEINH",
                               "chk_isTRIP",
                               "chk_isILIM",
                               "chk_isVLIM",
                               "chkMonNoAction",
                               "chkMonRampDown",
                               "chkMonSwitchOffGroup",
                               "chkMonSwitchOffModule",
                               "chkMonMOD0",
                               "chkNoAction",
                               "chkRampDown",
                               "chkSwitchOffGroup",
                               "chkSwitchOffModule"};
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        FlexGroupsDialog fresh;
        fresh.setModuleInfo(c.deviceClass, 32);
        fresh.updateModuleFlexGroups(serial, 0, 0, c.type);
        auto* tabWidget = child<QTabWidget>(&fresh, "tabWidget");
        EXPECT_EQ(tabWidget->currentWidget()->objectName(), c.tab);
        // Despite its name the list gathers ticked buttons from all four tabs, so the check also
        // fails if decoding one kind ticks a button that belongs to another.
        QStringList onThisTab;
        for (const QString& name : onOff) {
            auto* button = child<QAbstractButton>(&fresh, name);
            if (button->isChecked())
                onThisTab << name;
        }
        EXPECT_EQ(onThisTab, c.selected);
        if (QString(c.tab) == "tabSet") {
            EXPECT_EQ(child<QSpinBox>(&fresh, "spbMasterChannel")->value(), c.value);
        } else if (QString(c.tab) == "tabTimeout") {
            EXPECT_EQ(child<QSpinBox>(&fresh, "spbTimeout")->value(), c.value);
        }
        QSignalSpy sent(&fresh, &DialogFlexGroups::setFlexGroup);
        child<QPushButton>(&fresh, "btnSet")->click();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0][2].value<quint32>(), c.resent) << std::hex << sent[0][2].value<quint32>();
    }
}

TEST_F(FlexGroupsTest, MemberBitNIsChannelBoxNBothWays)
{
    dialog_.setModuleInfo(otherClass, 32);
    const QStringList names = memberNames();
    // Places are read from the grid itself, so a box that carries the right name but sits in the
    // wrong cell is noticed.
    auto* grid = qobject_cast<QGridLayout*>(w("grpMembers")->layout());
    ASSERT_NE(grid, nullptr);
    for (int n = 0; n < 32; ++n) {
        SCOPED_TRACE(n);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(w(names[n])), &row, &column, &rowSpan, &columnSpan);
        // Boxes run down the columns, eight to each: channel 10 belongs in column 10 / 8 = 1 and
        // row 10 % 8 = 2.
        EXPECT_EQ(column, n / 8);
        EXPECT_EQ(row, n % 8);
        EXPECT_EQ(w<QCheckBox>(names[n])->text(), names[n].right(2));
        // The round before ended with a request for exactly the bit tested now, and the dialog
        // keeps what it sends. Without this zero word in between, the next answer would equal the
        // kept one and nothing would be decoded.
        answer(0, 0, 0);
        answer(0, 1u << n, 0);
        EXPECT_EQ(checkedAmong(&dialog_, names), QStringList{names[n]});
        w<QCheckBox>(names[n])->click();
        // Unticking box n and ticking its neighbour moves the bit by one; the modulo takes channel
        // 31 on to channel 0.
        w<QCheckBox>(names[(n + 1) % 32])->click();
        const auto sent = set();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->first, 1u << ((n + 1) % 32));
    }
}

TEST_F(FlexGroupsTest, ModuleInfoSetsTheRangesAndEnablesMemberBoxesInBlocks)
{
    const struct {
        int deviceClass;
        int channels;
        int enabled;
        int masterMax;
        int timeoutMax;
    } cases[] = {{otherClass, 0, 0, 0, 4095},       {otherClass, 1, 0, 0, 4095},
                 {otherClass, 6, 4, 5, 4095},       {otherClass, 16, 16, 15, 4095},
                 {otherClass, 24, 24, 23, 4095},    {highHalfClass, 31, 24, 30, 65535},
                 {highHalfClass, 32, 32, 31, 65535}};
    // Boxes are enabled in whole blocks, so 6 channels enable 4 boxes and 31 enable 24. The master
    // channel range follows the exact count, up to 5 and 30, and with 0 channels its maximum is 0
    // rather than -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.deviceClass << ", " << c.channels << " channels");
        FlexGroupsDialog fresh;
        fresh.setModuleInfo(c.deviceClass, c.channels);
        const QStringList names = memberNames();
        for (int n = 0; n < 32; ++n)
            EXPECT_EQ(child<QCheckBox>(&fresh, names[n])->isEnabled(), n < c.enabled) << n;
        auto* master = child<QSpinBox>(&fresh, "spbMasterChannel");
        EXPECT_EQ(master->minimum(), 0);
        EXPECT_EQ(master->maximum(), c.masterMax);
        EXPECT_EQ(child<QSpinBox>(&fresh, "spbTimeout")->maximum(), c.timeoutMax);
    }
    dialog_.setModuleInfo(otherClass, 32);
    dialog_.setModuleInfo(highHalfClass, 16);
    // Smaller counts after a larger one do not switch boxes off again, while both spin box ranges
    // do follow the latest call.
    dialog_.setModuleInfo(otherClass, 4);
    for (const QString& name : memberNames())
        EXPECT_TRUE(w(name)->isEnabled()) << name.toStdString();
    EXPECT_EQ(spin("spbTimeout")->maximum(), 4095);
    EXPECT_EQ(spin("spbMasterChannel")->maximum(), 3);
}

TEST_F(FlexGroupsTest, AnswersForAnotherGroupOrOutOfRangeAreIgnored)
{
    dialog_.setModuleInfo(otherClass, 32);
    spin("spbGroupNumber")->setValue(3);
    // If taken, these words would tick all boxes and open the timeout tab, so unchanged boxes and
    // tab 0 show that the answer was dropped.
    answer(4, 0xFFFFFFFF, 0x0000C000);
    answer(32, 0xFFFFFFFF, 0x0000C000);
    answer(-1, 0xFFFFFFFF, 0x0000C000);
    EXPECT_TRUE(checkedAmong(&dialog_, memberNames()).isEmpty());
    EXPECT_EQ(tabs()->currentIndex(), 0);
    // The same type word for the selected group is accepted, which proves that the group number
    // made the difference above.
    answer(3, 0x1, 0x0000C000);
    EXPECT_EQ(checkedAmong(&dialog_, memberNames()), QStringList{"chkChannel00"});
    EXPECT_EQ(tabs()->currentIndex(), 3);
}

TEST_F(FlexGroupsTest, AnswersWithTheKeptWordsLeaveUnsentEditsAlone)
{
    dialog_.setModuleInfo(otherClass, 32);
    // Connected before the group changes, because the change itself sends the read that fills the
    // dialog.
    Module module(dialog_);
    module.member_[5] = 0x3;
    module.type_[5] = 0x0000B1D0;
    spin("spbGroupNumber")->setValue(5);  // asks at once
    EXPECT_EQ(tabs()->currentIndex(), 2);
    // From here on the boxes, the radio button and the tab differ from the module's words; the
    // poll must not undo any of the three.
    w<QCheckBox>("chkChannel07")->click();
    w<QRadioButton>("chk_isCV")->click();
    tabs()->setCurrentIndex(1);
    // Calls the slot by its name instead of waiting for the timer, so the test does not depend on
    // time.
    QMetaObject::invokeMethod(&dialog_, "timeout");  // the poll
    // One read came from the change of group and one from this poll.
    EXPECT_EQ(module.reads_, 2);
    EXPECT_EQ(checkedAmong(&dialog_, memberNames()),
              (QStringList{"chkChannel00", "chkChannel01", "chkChannel07"}));
    EXPECT_TRUE(checked("chk_isCV"));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    // Another group holding the same words changes nothing either.
    module.member_[6] = 0x3;
    module.type_[6] = 0x0000B1D0;
    spin("spbGroupNumber")->setValue(6);
    // Answers are compared with the last words kept, whichever group they came from, so equal
    // words for group 6 leave the edit on screen.
    EXPECT_TRUE(checked("chkChannel07"));
    // The module changes the type word: shown, while the member boxes keep the edit.
    module.type_[6] = 0x0000C064;
    QMetaObject::invokeMethod(&dialog_, "timeout");
    EXPECT_EQ(tabs()->currentIndex(), 3);
    EXPECT_EQ(spin("spbTimeout")->value(), 100);
    EXPECT_TRUE(checked("chkChannel07"));
}

TEST_F(FlexGroupsTest, SetKeepsTheRequestSoItsEchoTouchesNothing)
{
    dialog_.setModuleInfo(otherClass, 8);
    Module module(dialog_);
    w<QCheckBox>("chkChannel02")->click();
    tabs()->setCurrentIndex(3);
    spin("spbTimeout")->setValue(250);
    w<QRadioButton>("chkRampDown")->click();
    w<QPushButton>("btnSet")->click();
    EXPECT_EQ(module.member_[0], 0x4u);
    // Kind and action give D for a timeout with ramp down, and 250 = 0xFA fills the low bits:
    // 0xD0FA.
    EXPECT_EQ(module.type_[0], 0x0000D0FAu);
    spin("spbTimeout")->setValue(300);  // an edit not yet sent
    QMetaObject::invokeMethod(&dialog_, "timeout");
    // The poll brings back 0xD0FA, which the dialog already keeps from its own request, so the
    // newer 300 is not overwritten.
    EXPECT_EQ(spin("spbTimeout")->value(), 300);
}

TEST_F(FlexGroupsTest, EraseSendsZerosAndTheNextPollShowsTheErasedGroup)
{
    dialog_.setModuleInfo(otherClass, 8);
    Module module(dialog_);
    // 0xF0 sets bits 4 to 7, so channels 4 to 7 are members.
    module.member_[2] = 0xF0;
    module.type_[2] = 0x00000187;  // set group: permanent, copy code 8 (shown as Copy Vset), master 7
    spin("spbGroupNumber")->setValue(2);
    EXPECT_TRUE(checked("chkSetPermanent"));
    QSignalSpy sent(&dialog_, &DialogFlexGroups::setFlexGroup);
    w<QPushButton>("btnErase")->click();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0].toInt(), 2);
    EXPECT_EQ(sent[0][1].value<quint32>(), 0u);
    EXPECT_EQ(sent[0][2].value<quint32>(), 0u);
    // Erasing leaves the widgets as they are; they change when the module reports the zeros at the
    // next read.
    EXPECT_TRUE(checked("chkChannel04"));  // not before the module answers
    // Picks another copy button first, so that the final check proves the answer was decoded and
    // did not just leave the old choice in place.
    w<QRadioButton>("chkCopySetON")->click();
    QMetaObject::invokeMethod(&dialog_, "timeout");
    EXPECT_TRUE(checkedAmong(&dialog_, memberNames()).isEmpty());
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(spin("spbMasterChannel")->value(), 0);
    EXPECT_FALSE(checked("chkSetPermanent"));
    // Copy code 0 has no button of its own, so the decoder falls back to Copy Vset.
    EXPECT_TRUE(checked("chkCopyVset"));
}

TEST_F(FlexGroupsTest, OpeningAsksForTheGroupAndPollsUntilClosed)
{
    dialog_.setModuleInfo(otherClass, 16);
    Module module(dialog_);
    module.type_[0] = 0x0000C000;
    // Starts on another tab than the one the answer selects, so reaching tab 3 proves that opening
    // the dialog sent a read.
    tabs()->setCurrentIndex(2);
    dialog_.show();
    EXPECT_EQ(module.reads_, 1);
    EXPECT_EQ(tabs()->currentIndex(), 3);  // the answer came before show returned
    EXPECT_TRUE(dialog_.pollTimer().isActive());
    EXPECT_EQ(dialog_.pollTimer().interval(), 1000);
    // The answer is a timeout word and says nothing about the other kinds, so the first buttons of
    // the monitoring and status tabs come from opening the dialog.
    for (const char* name : {"chkNoAction", "chkMonNoAction", "chk_isON", "chk_StatIsON"})
        EXPECT_TRUE(checked(name));

    QSignalSpy polled(&dialog_, &DialogFlexGroups::getFlexGroupData);
    // Runs the event loop until the timer sends the next read. Ten seconds leaves ample room for a
    // one second interval on a slow machine.
    EXPECT_TRUE(polled.wait(10000));
    dialog_.reject();  // hidden without a close event: the poll goes on
    EXPECT_TRUE(dialog_.pollTimer().isActive());
    dialog_.show();
    dialog_.close();
    // Closing stops the poll, in contrast to reject() above, so the way the dialog is hidden
    // matters.
    EXPECT_FALSE(dialog_.pollTimer().isActive());
    EXPECT_FALSE(dialog_.isVisible());
}

TEST_F(FlexGroupsTest, ReopeningForgetsOnlyTheLowHalves)
{
    dialog_.setModuleInfo(highHalfClass, 32);
    Module module(dialog_);
    module.member_[0] = 0x00010000;
    // The master channel takes the low five bits of the high half: 0x50 & 0x1F = 0x10 = 16. The
    // remaining bit, 0x40, is not part of it.
    module.type_[0] = 0x00500000;  // set group, master channel 16 in the high half
    dialog_.show();
    EXPECT_EQ(spin("spbMasterChannel")->value(), 16);
    EXPECT_TRUE(checked("chkChannel16"));
    dialog_.close();
    // These edits are made while the dialog is closed, so what remains of them afterwards shows
    // what opening resets and what it keeps.
    spin("spbMasterChannel")->setValue(3);
    w<QCheckBox>("chkChannel17")->click();
    w<QRadioButton>("chk_StatIsCC")->click();
    tabs()->setCurrentIndex(1);
    dialog_.show();  // low halves 0 and high halves as kept: nothing decoded
    EXPECT_EQ(spin("spbMasterChannel")->value(), 3);
    EXPECT_TRUE(checked("chkChannel17"));
    // The tab and the radio buttons return to their first choices when the dialog opens, whereas
    // the spin box and the member boxes keep the edits because no word was decoded.
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_TRUE(checked("chk_StatIsON"));
    dialog_.close();
}

TEST_F(FlexGroupsTest, MemberSelectionTogglesTheEnabledBoxesForTheWholeProgram)
{
    dialog_.setModuleInfo(otherClass, 6);
    auto* select = w<QPushButton>("btnMemberSelection");
    EXPECT_EQ(select->text(), "Select &All");
    select->click();
    // Six channels enable four boxes, so selecting all ticks just the first four and leaves the
    // disabled ones alone.
    EXPECT_EQ(checkedAmong(&dialog_, memberNames()), memberNames().mid(0, 4));
    EXPECT_EQ(select->text(), "Unselect &All");
    spin("spbGroupNumber")->setValue(9);

    FlexGroupsDialog second;
    second.setModuleInfo(otherClass, 32);
    for (const QString& name : memberNames())
        child<QCheckBox>(&second, name)->setChecked(true);
    // The first dialog's press left the shared flag at unselect, so the first press here clears
    // the boxes instead of ticking them.
    child<QPushButton>(&second, "btnMemberSelection")->click();
    EXPECT_TRUE(checkedAmong(&second, memberNames()).isEmpty());
    EXPECT_EQ(child<QPushButton>(&second, "btnMemberSelection")->text(), "Select &All");
}

TEST_F(FlexGroupsTest, HelpButtonShowsAndHidesTheHelpPane)
{
    auto* help = w<QTextEdit>("txtHelp");
    auto* button = w<QPushButton>("btnHelp");
    // isHidden() asks for the pane's own state. isVisible() would be false throughout, because the
    // dialog itself is not shown in this test.
    EXPECT_TRUE(help->isHidden());
    button->click();
    EXPECT_FALSE(help->isHidden());
    EXPECT_EQ(button->text(), "&Help <<");
    EXPECT_TRUE(help->toPlainText().contains(
        "\"Set Group\", \"Status Group\", \"Monitoring Group\" or \"Timeout Group\"."));
    button->click();
    EXPECT_TRUE(help->isHidden());
    EXPECT_EQ(button->text(), "&Help >>");
}

TEST_F(FlexGroupsTest, SetOnATabThatIsNoKindWarnsAndSendsNothing)
{
    // Has to exist before Set Group is pressed, since the warning is raised during that click.
    desktop::testing::RecordingPrompts prompts;
    tabs()->addTab(new QWidget, "extra");
    // The four kinds take indexes 0 to 3, so the added page is index 4 and stands for none of
    // them.
    tabs()->setCurrentIndex(4);
    w<QCheckBox>("chkChannel00")->setChecked(true);
    EXPECT_FALSE(set());
    ASSERT_EQ(prompts.calls_.size(), 1);
    EXPECT_EQ(prompts.calls_[0].kind, "information");
    EXPECT_EQ(prompts.calls_[0].title, "vorn OPC Control");
    EXPECT_EQ(prompts.calls_[0].text, "Error: Invalid Tab selected (How did you do this?!)!");
    // After the warning the dialog returns to the first tab, which is a valid kind again.
    EXPECT_EQ(tabs()->currentIndex(), 0);
    // The member word was taken all the same: its echo changes nothing.
    w<QCheckBox>("chkChannel00")->setChecked(false);
    answer(0, 0x1, 0);
    EXPECT_FALSE(checked("chkChannel00"));
}

}  // namespace
