// A set value typed into the channel table becomes one request to the current
// module, read in the user's locale; anything else makes none.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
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
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

struct Case {
    const char* locale;
    int column;
    const char* text;
    const char* request;  // empty: none
};

TEST(TableEdit, NumbersInTheUsersLocaleBecomeOneRequest) {
    const Case cases[] = {
        {"en_US", 0, "12.5", "SetChannelVoltageSet(2, 12.5)"},
        {"en_US", 3, "1,234.5", "SetChannelCurrentSet(2, 1234.5)"},
        {"en_US", 0, " 7 ", "SetChannelVoltageSet(2, 7)"},
        {"en_US", 0, "-3e2", "SetChannelVoltageSet(2, -300)"},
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
        TestWindow t({"can0.ma05."});
        t.window->tableCellDataChanged(2, c.column, c.text);
        const QStringList expected = *c.request ? QStringList{c.request} : QStringList{};
        EXPECT_EQ(t.module(0).calls, expected) << c.locale << " column " << c.column << " '" << c.text << "'";
    }
}

TEST(TableEdit, TheRequestGoesToTheCurrentModule) {
    SettingsSandbox sandbox;
    LocaleScope locale("en_US");
    TestWindow t({"can0.ma05.", "can0.ma06."}, [](fakes::FakeModule& m) { fakes::makeConnected(m, 7, 4); });
    t.window->findChild<QListWidget*>("lstModules")->setCurrentRow(1);
    t.window->tableCellDataChanged(0, 0, "100");
    EXPECT_TRUE(t.module(0).calls.isEmpty());
    EXPECT_EQ(t.module(1).calls, QStringList{"SetChannelVoltageSet(0, 100)"});
}

TEST(TableEdit, TypingIntoTheTableWritesTheDevice) {
    SettingsSandbox sandbox;
    LocaleScope locale("de_DE");
    TestWindow t({"can0.ma05."}, [](fakes::FakeModule& m) { fakes::makeConnected(m, 480123, 4); });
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
    EXPECT_EQ(t.module(0).calls, QStringList{"SetChannelCurrentSet(1, 0.25)"});
}

// A value typed for one module never reaches another: switching modules with
// the editor still open (PgDown, or a click in the list, or live insertion
// moving the commands on) commits it to the module it was typed for.
TEST(TableEdit, AnOpenEditGoesToItsModuleWhenTheModuleChanges) {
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
        TestWindow t({"can0.ma05.", "can0.ma06."}, [&](fakes::FakeModule& m) { fakes::makeConnected(m, serial++, 4); });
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
        t.module(0).calls.clear();

        c.switchModule(*t.window);
        QCoreApplication::processEvents();
        t.tick(5);
        // An editor left open would take the value to the module now commanded.
        if (QWidget* open = table.indexWidget(table.model()->index(2, 0))) {
            QTest::keyClick(open, Qt::Key_Return);
            QCoreApplication::processEvents();
        }

        EXPECT_EQ(t.window->currentModuleIndex(), 1) << c.how;
        EXPECT_TRUE(t.module(1).calls.filter("SetChannel").isEmpty())
            << c.how << ": " << t.module(1).calls.join(' ').toStdString();
        EXPECT_EQ(t.module(0).calls.filter("SetChannel"), QStringList{"SetChannelVoltageSet(2, 3000)"})
            << c.how;
    }
}

}  // namespace
