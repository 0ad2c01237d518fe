// A set value typed into the channel table becomes one request to the current
// module, read in the user's locale, when the channel's prompt would take it;
// anything else makes none.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTest>

#include "FakeDevices.h"
#include "SettingsSandbox.h"
#include "client/main/HvTable.h"

namespace {

using fakes::SettingsSandbox;
using fakes::TestWindow;

class LocaleScope {
public:
    explicit LocaleScope(const char* name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// Channels of 3000 V and 2000 uA nominal, so that the values below are in range.
void withNominals(fakes::FakeModule& m)
{
    for (int channel = 0; channel < 4; ++channel) {
        m.values_[QString("GetChannelVoltageNominal/%1").arg(channel)] = 3000.0;
        m.values_[QString("GetChannelCurrentNominal/%1").arg(channel)] = 2000.0;
    }
}

struct Case {
    const char* locale;
    int column;
    const char* text;
    const char* request;  // empty: none
};

TEST(TableEdit, NumbersInTheUsersLocaleBecomeOneRequest)
{
    const Case cases[] = {
        {"en_US", 0, "12.5", "SetChannelVoltageSet(2, 12.5)"},
        {"en_US", 3, "1,234.5", "SetChannelCurrentSet(2, 1234.5)"},
        {"en_US", 0, " 7 ", "SetChannelVoltageSet(2, 7)"},
        {"en_US", 0, "3e2", "SetChannelVoltageSet(2, 300)"},
        {"de_DE", 0, "12,5", "SetChannelVoltageSet(2, 12.5)"},
        {"de_DE", 3, "1.234,5", "SetChannelCurrentSet(2, 1234.5)"},
        {"en_US", 0, "12,5", ""},
        {"de_DE", 0, "12.5", ""},
        {"en_US", 0, "abc", ""},
        {"en_US", 0, "", ""},
        {"en_US", 0, "nan", ""},
        {"en_US", 3, "inf", ""},
        {"en_US", 0, "1e39", ""},
        {"en_US", 1, "5", ""},
        {"en_US", 6, "5", ""},
    };
    SettingsSandbox sandbox;
    for (const Case& c : cases) {
        LocaleScope locale(c.locale);
        TestWindow t({"can0.ma05."}, withNominals);
        t.window->tableCellDataChanged(2, c.column, c.text);
        const QStringList expected = *c.request ? QStringList{c.request} : QStringList{};
        EXPECT_EQ(t.module(0).calls_, expected)
            << c.locale << " column " << c.column << " '" << c.text << "'";
    }
}

TEST(TableEdit, TheRequestGoesToTheCurrentModule)
{
    SettingsSandbox sandbox;
    LocaleScope locale("en_US");
    TestWindow t({"can0.ma05.", "can0.ma06."}, [](fakes::FakeModule& m) {
        fakes::makeConnected(m, 7, 4);
        withNominals(m);
    });
    t.window->findChild<QListWidget*>("lstModules")->setCurrentRow(1);
    t.window->tableCellDataChanged(0, 0, "100");
    EXPECT_TRUE(t.module(0).calls_.isEmpty());
    EXPECT_EQ(t.module(1).calls_, QStringList{"SetChannelVoltageSet(0, 100)"});
}

TEST(TableEdit, TypingIntoTheTableWritesTheDevice)
{
    SettingsSandbox sandbox;
    LocaleScope locale("de_DE");
    TestWindow t({"can0.ma05."}, [](fakes::FakeModule& m) {
        fakes::makeConnected(m, 480123, 4);
        withNominals(m);
    });
    t.tick(5);  // the header, then every row
    t.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window.get()));
    HvTable& table = *t.window->findChild<HvTable*>("table");
    const QPoint cell = table.visualRect(table.model()->index(1, 3)).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell);
    auto* editor = qobject_cast<QLineEdit*>(table.indexWidget(table.model()->index(1, 3)));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "0,25");
    t.tick(4);  // refreshes during the edit leave the typed text alone
    EXPECT_EQ(editor->text(), QString("0,25"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits in a queued call
    EXPECT_EQ(t.module(0).calls_, QStringList{"SetChannelCurrentSet(1, 0.25)"});
}

// A value typed for one module never reaches another: switching modules with
// the editor still open (PgDown, or a click in the list, or live insertion
// moving the commands on) commits it to the module it was typed for.
TEST(TableEdit, AnOpenEditGoesToItsModuleWhenTheModuleChanges)
{
    const struct {
        const char* how;
        std::function<void(VornControl&)> switchModule;
    } cases[] = {
        {"next module", [](VornControl& w) { w.findChild<QAction*>("actionNextModule")->trigger(); }},
        {"live insertion", [](VornControl& w) { w.setSpecialControl(12); }},
    };
    for (const auto& c : cases) {
        SettingsSandbox sandbox;
        LocaleScope locale("en_US");
        int serial = 480200;
        TestWindow t({"can0.ma05.", "can0.ma06."}, [&](fakes::FakeModule& m) {
            fakes::makeConnected(m, serial++, 4);
            withNominals(m);
        });
        t.tick(5);
        t.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window.get()));
        HvTable& table = *t.window->findChild<HvTable*>("table");
        const QPoint cell = table.visualRect(table.model()->index(2, 0)).center();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell);
        auto* editor = qobject_cast<QLineEdit*>(table.indexWidget(table.model()->index(2, 0)));
        ASSERT_NE(editor, nullptr) << c.how;
        editor->selectAll();
        QTest::keyClicks(editor, "3000");
        t.module(0).calls_.clear();

        c.switchModule(*t.window);
        QCoreApplication::processEvents();
        t.tick(5);
        // An editor left open would take the value to the module now commanded.
        if (QWidget* open = table.indexWidget(table.model()->index(2, 0))) {
            QTest::keyClick(open, Qt::Key_Return);
            QCoreApplication::processEvents();
        }

        EXPECT_EQ(t.window->currentModuleIndex(), 1) << c.how;
        EXPECT_TRUE(t.module(1).calls_.filter("SetChannel").isEmpty())
            << c.how << ": " << t.module(1).calls_.join(' ').toStdString();
        EXPECT_EQ(t.module(0).calls_.filter("SetChannel"), QStringList{"SetChannelVoltageSet(2, 3000)"})
            << c.how;
    }
}

// A value the channel's prompt would not take makes no request; the status
// bar says why, with the range. Voltages may be negative only on the module
// whose output can be.
TEST(TableEdit, ValuesOutsideTheChannelsRangeAreRefusedWithTheRange)
{
    const struct {
        int deviceClass;
        int column;
        const char* text;
        const char* request;  // empty: refused
        const char* status;
    } cases[] = {
        {24, 0, "5", "", "Channel 2: 5 kV is out of range (0...3 kV), nothing was sent."},
        {24, 0, "-0.5", "", "Channel 2: -0.5 kV is out of range (0...3 kV), nothing was sent."},
        {24, 0, "3", "SetChannelVoltageSet(2, 3)", ""},
        {24, 0, "0", "SetChannelVoltageSet(2, 0)", ""},
        {24, 0, "0.5", "SetChannelVoltageSet(2, 0.5)", ""},
        {24, 3, "2.5", "", "Channel 2: 2.5 mA is out of range (0...2 mA), nothing was sent."},
        {24, 3, "-1", "", "Channel 2: -1 mA is out of range (0...2 mA), nothing was sent."},
        {24, 3, "2", "SetChannelCurrentSet(2, 2)", ""},
        {28, 0, "-3", "SetChannelVoltageSet(2, -3)", ""},
        {28, 0, "-3.5", "", "Channel 2: -3.5 kV is out of range (-3...3 kV), nothing was sent."},
        {28, 3, "-1", "", "Channel 2: -1 mA is out of range (0...2 mA), nothing was sent."},
    };
    SettingsSandbox sandbox;
    LocaleScope locale("en_US");
    for (const auto& c : cases) {
        TestWindow t({"can0.ma05."}, [&](fakes::FakeModule& m) {
            fakes::makeConnected(m, 480123, 4);
            m.setFirmwareName(c.deviceClass);
            m.values_["voltageUnit"] = "kV";
            m.values_["currentUnit"] = "mA";
            m.values_["GetChannelVoltageNominal/2"] = 3.0;
            m.values_["GetChannelCurrentNominal/2"] = 2.0;
        });
        t.window->tableCellDataChanged(2, c.column, c.text);
        const QStringList expected = *c.request ? QStringList{c.request} : QStringList{};
        EXPECT_EQ(t.module(0).calls_, expected) << c.deviceClass << " '" << c.text << "'";
        EXPECT_EQ(t.window->statusBar()->currentMessage(), QString(c.status))
            << c.deviceClass << " '" << c.text << "'";
    }
}

}  // namespace
