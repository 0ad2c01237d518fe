// The main window's form: menus, submenus and actions as the window holds
// them, what starts hidden or disabled, the labels, the table and the title.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "FakeDevices.h"
#include "client/main/HvTable.h"

namespace {

using fakes::TestWindow;

// Checks a freshly built window against tables of expected values. Each test finds its widgets and
// actions by object name through the fixture's child(), so a renamed object fails here even when
// it looks the same on screen. The action table is matched by position and the menu table by name,
// and entriesOf() turns a live menu into the same list form that the menu table uses. One test
// shows the window and sends simulated key presses; the others read properties without showing it.
struct ActionRow {
    const char* name;
    const char* text;
    // Parsed into a QKeySequence before the comparison, so what must match is the keys and not the
    // spelling.
    const char* shortcut;
    const char* toolTip;  // empty: Qt's own tool tip, the text without '&'
};

// Row i describes the i-th action of the window, so a new action needs its row at the position
// where the form creates it; a row put elsewhere fails for itself and for the rows it shifts.
// Texts are not unique: "Set &Voltage..." belongs both to actionSetVoltage and to
// actionSetAllVoltages, so failures are reported by object name.
const ActionRow kActions[] = {
    {"actionSelectChannel", "&Select Channel...", "C", ""},
    {"actionSetVoltage", "Set &Voltage...", "V", ""},
    {"actionSetCurrent", "Set &Current...", "I", ""},
    {"actionSetChannelOn", "Set Channel &On", "O", ""},
    {"actionSetChannelOff", "Set Channel O&ff", "F", ""},
    {"actionAbout", "&About...", "F1", ""},
    {"actionVoltageRamp", "Set Voltage &Ramp...", "R", ""},
    {"actionCurrentRamp", "Set Current R&amp...", "Shift+R", ""},
    {"actionSetAllChannelsOn", "Set &On", "Ctrl+O", ""},
    {"actionSetAllChannelsOff", "Set O&ff", "Ctrl+F", ""},
    {"actionQuit", "&Quit", "Ctrl+Q", ""},
    {"actionSetAllVoltages", "Set &Voltage...", "Ctrl+V", ""},
    {"actionSetAllCurrents", "Set &Current...", "Ctrl+I", ""},
    {"actionClearAllEvents", "Clear All &Events", "F10", ""},
    {"actionClearEvents", "Clear &Events", "F9", ""},
    {"actionAdcSamplesPerSecond", "ADC samples per second", "A", ""},
    {"actionDigitalFilter", "Digital Filter", "D", ""},
    {"actionSuppliesAndTemperature", "Supplies and Temperature", "", ""},
    {"actionStatusControl", "Status / Control", "S", ""},
    {"actionModuleStatusControl", "Status / Control", "Ctrl+S", "Status / Control"},
    {"actionBounds", "Bounds", "B", ""},
    {"actionSetEmergencyOff", "Set &Emergency Off", "Ctrl+Y", ""},
    {"actionClearEmergencyOff", "Clear E&mergency Off", "Ctrl+M", ""},
    {"actionController", "Select Controller...", "", ""},
    {"actionSetChannelEmergencyOff", "Set Emergency Off", "Y", ""},
    {"actionClearChannelEmergencyOff", "Clear Emergency Off", "M", ""},
    {"actionFactorySettings", "&Factory settings...", "F11", ""},
    {"actionTimeoutGroup", "&Variable Groups...", "Ctrl+G", ""},
    {"actionSetKillEnable", "Set Kill Enable", "Ctrl+E", ""},
    {"actionSetKillDisable", "Set Kill Disable", "Ctrl+D", ""},
    {"actionSpecialMode", "Special mode...", "F12", ""},
    {"actionProgramNewBaseAddress", "Program new Base Address...", "F8", ""},
    {"actionInterlockOut", "Interlock Out...", "F7", ""},
    {"actionLoadProfile", "&Load Profile to Device...", "", ""},
    {"actionSaveProfile", "&Save Profile to File...", "", ""},
    {"actionPassword", "&Password...", "Ctrl+P", ""},
    {"actionSelectModule", "Select Module...", "", ""},
    {"actionPreviousModule", "Previous Module", "PgUp", ""},
    {"actionNextModule", "Next Module", "PgDown", ""},
    {"actionStatistic", "Statistic...", "F6", ""},
    {"actionAboutQt", "About &Qt...", "", ""},
    {"actionSetVoltageIncremental", "Set Voltage &Incremental", "Ctrl+Alt+V", ""},
    {"actionSystemReset", "System Reset", "", "System Reset"},
    {"actionModuleOverview", "Module Overview...", "F5", ""},
    {"actionSetAllModulesOn", "Set All Modules On", "Ctrl+Shift+O", ""},
    {"actionSetAllModulesOff", "Set All Modules Off", "Ctrl+Shift+F", ""},
    {"actionSetAllModulesVoltage", "Set All Modules Voltage...", "Ctrl+Shift+V", ""},
    {"actionSetAllModulesCurrent", "Set All Modules Current...", "Ctrl+Shift+I", ""},
    {"actionSetAllModulesVoltageRamp", "Set All Modules Voltage Ramp...", "Ctrl+R",
     "Set All Modules Voltage Ramp"},
    {"actionSetAllModulesCurrentRamp", "Set All Modules Current Ramp...", "Ctrl+Shift+R",
     "Set All Modules Current Ramp"},
    {"actionClearAllModulesEvents", "Clear All Modules Events", "Shift+F10", "Clear All Modules Events"},
    {"actionSetAllModulesEmergencyOff", "Set All Modules Emergency Off", "", ""},
    {"actionClearAllModulesEmergencyOff", "Clear All Modules Emergency Off", "", ""},
    {"actionAutomatic", "Automatic...", "", ""},
    {"actionCrates", "Crates...", "", ""},
    {"actionSetAllChannelsCurrentTrip", "Set Current Trip...", "Ctrl+T", ""},
    {"actionSetCurrentTrip", "Set Current Trip...", "T", ""},
    {"actionSettings", "Settings...", "", ""},
    {"actionScript", "Script...", "F4", ""},
    {"actionSetLiveInsertion", "Set Live Insertion mode...", "", ""},
    {"actionSetCrateAddress", "Set Crate Address...", "", ""},
    {"actionSetChannelVoltageMeasurementOn", "Set Voltage Measurement On", "", ""},
    {"actionSetChannelRippleMeasurementOn", "Set Ripple Measurement On", "", ""},
    {"actionSetChannelVoltageMeasurementOff", "Set Voltage Measurement Off", "", ""},
    {"actionSetChannelRippleMeasurementOff", "Set Ripple Measurement Off", "", ""},
};

// A submenu is listed in its parent's entries under the menu's own object name and has a row of
// its own for its contents. menuLoad_Module, for example, is the last entry of menuChannel and
// also a row with four actions.
struct MenuRow {
    const char* name;
    QStringList entries;  // object names; "|" for a separator
};

const MenuRow kMenus[] = {
    {"menuFile",
     {"actionController", "|", "actionLoadProfile", "actionSaveProfile", "|", "actionPassword", "|",
      "actionScript", "actionAutomatic", "actionStatistic", "actionSystemReset", "|", "actionQuit"}},
    {"menuSystem",
     {"actionModuleOverview", "actionCrates", "actionSetCrateAddress", "actionSetLiveInsertion", "|",
      "actionSetAllModulesOn", "actionSetAllModulesOff", "|", "actionSetAllModulesVoltage",
      "actionSetAllModulesCurrent", "|", "actionSetAllModulesVoltageRamp", "actionSetAllModulesCurrentRamp",
      "|", "actionClearAllModulesEvents", "|", "actionSetAllModulesEmergencyOff",
      "actionClearAllModulesEmergencyOff"}},
    {"menu_Module",
     {"actionSelectModule",
      "actionPreviousModule",
      "actionNextModule",
      "|",
      "actionVoltageRamp",
      "actionCurrentRamp",
      "|",
      "actionClearAllEvents",
      "|",
      "actionAdcSamplesPerSecond",
      "actionDigitalFilter",
      "actionSuppliesAndTemperature",
      "actionModuleStatusControl",
      "|",
      "menuInstructions_for_all_Channels",
      "actionTimeoutGroup",
      "|",
      "actionFactorySettings",
      "actionSpecialMode",
      "actionProgramNewBaseAddress",
      "actionInterlockOut",
      "actionSettings"}},
    {"menuInstructions_for_all_Channels",
     {"actionSetAllChannelsOn", "actionSetAllChannelsOff", "|", "actionSetAllVoltages",
      "actionSetAllCurrents", "actionSetAllChannelsCurrentTrip", "actionSetVoltageIncremental", "|",
      "actionSetEmergencyOff", "actionClearEmergencyOff", "|", "actionSetKillEnable",
      "actionSetKillDisable"}},
    {"menuChannel",
     {"actionSelectChannel", "|", "actionSetVoltage", "actionSetCurrent", "actionSetCurrentTrip", "|",
      "actionSetChannelOn", "actionSetChannelOff", "|", "actionSetChannelEmergencyOff",
      "actionClearChannelEmergencyOff", "|", "actionClearEvents", "|", "actionStatusControl", "actionBounds",
      "|", "menuLoad_Module"}},
    {"menuLoad_Module",
     {"actionSetChannelVoltageMeasurementOn", "actionSetChannelVoltageMeasurementOff",
      "actionSetChannelRippleMeasurementOn", "actionSetChannelRippleMeasurementOff"}},
    {"menuHelp", {"actionAbout", "actionAboutQt"}},
};

// Lists one level only: a submenu adds a single name, and its own entries are left to its own row.
// menuHelp, for example, gives {"actionAbout", "actionAboutQt"}.
QStringList entriesOf(const QMenu& menu)
{
    QStringList entries;
    for (QAction* action : menu.actions()) {
        // In Qt separators and submenus are actions too. A separator becomes "|" so that its place
        // is checked, and for a submenu the name is taken from the menu that the action opens,
        // because that is the name the table lists.
        if (action->isSeparator())
            entries << "|";
        else if (action->menu())
            entries << action->menu()->objectName();
        else
            entries << action->objectName();
    }
    return entries;
}

class FormTest : public ::testing::Test {
protected:
    // Must stay declared before window_: members are initialised in declaration order, and window_
    // is bound through t_.window.
    TestWindow t_{{}};
    VornControl& window_ = *t_.window;
    template <typename T>
    T* child(const char* name)
    {
        // Searches the whole object tree below the window and matches both the exact name and the
        // type T. It returns null if either differs, so a label replaced by another widget type is
        // reported as missing.
        return window_.findChild<T*>(name);
    }
};

// Qt keeps children in the order in which they were given their parent, so this pins the order of
// creation as well as the set of actions.
TEST_F(FormTest, SixtyFiveActionsAreDirectChildrenOfTheWindowInFormOrder)
{
    // A null name matches any object name. Limiting the search to direct children leaves out
    // actions owned further down, such as the action that every QMenu holds for itself.
    const QList<QAction*> actions = window_.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    // Ends the test on a wrong count, since the loop indexes both the list and kActions from 0 to
    // 64.
    ASSERT_EQ(actions.size(), 65);
    for (int i = 0; i < 65; ++i) {
        const ActionRow& row = kActions[i];
        QAction* action = actions.at(i);
        EXPECT_EQ(action->objectName(), QString(row.name)) << "action " << i;
        EXPECT_EQ(action->text(), QString(row.text)) << row.name;
        EXPECT_EQ(action->shortcut(), QKeySequence(row.shortcut)) << row.name;
        if (*row.toolTip) {
            EXPECT_EQ(action->toolTip(), QString(row.toolTip)) << row.name;
        }
    }
}

TEST_F(FormTest, MenusAndSubmenusHoldTheirEntriesInOrder)
{
    QMenuBar* bar = child<QMenuBar>("menuBar");
    ASSERT_NE(bar, nullptr);
    // QMainWindow::menuBar() creates a bar if the window has none, so the bar is looked up by name
    // first and then compared: both must be the same object.
    EXPECT_EQ(window_.menuBar(), bar);
    QStringList barMenus;
    for (QAction* action : bar->actions())
        barMenus << action->menu()->objectName();
    EXPECT_EQ(barMenus, (QStringList{"menuFile", "menuSystem", "menu_Module", "menuChannel", "menuHelp"}));
    // The list above shows the menus placed in the bar, this the menus owned by it. A sixth menu
    // created with the bar as parent but never added would pass the first check and fail this one.
    // The two submenus have other menus as parents and are not counted.
    EXPECT_EQ(bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 5);

    for (const MenuRow& row : kMenus) {
        QMenu* menu = child<QMenu>(row.name);
        ASSERT_NE(menu, nullptr) << row.name;
        EXPECT_EQ(entriesOf(*menu), row.entries) << row.name;
    }
    const struct {
        const char* menu;
        const char* title;
        const char* parent;
    } titles[] = {
        {"menuFile", "&File", "menuBar"},
        {"menuSystem", "&System", "menuBar"},
        {"menu_Module", "&Module", "menuBar"},
        {"menuChannel", "&Channel", "menuBar"},
        {"menuHelp", "&Help", "menuBar"},
        {"menuInstructions_for_all_Channels", "&Instructions for all Channels", "menu_Module"},
        {"menuLoad_Module", "Load Module", "menuChannel"},
    };
    // The menu is used without a null check because all seven names are also rows of kMenus, and
    // the loop above ends the test if one is not found.
    for (const auto& t : titles) {
        QMenu* menu = child<QMenu>(t.menu);
        EXPECT_EQ(menu->title(), QString(t.title)) << t.menu;
        EXPECT_EQ(menu->parent()->objectName(), QString(t.parent)) << t.menu;
    }
}

TEST_F(FormTest, SomeActionsStartHiddenOrDisabled)
{
    const QStringList hidden = {"actionProgramNewBaseAddress", "actionSystemReset", "actionInterlockOut",
                                "actionController", "actionSetCrateAddress"};
    const QStringList disabled = {"actionSpecialMode", "actionSystemReset"};
    for (QAction* action : window_.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = action->objectName();
        // isVisible() of an action is its own property and does not depend on the window being
        // shown. actionSpecialMode, for example, is expected visible but disabled, and
        // actionInterlockOut neither visible nor enabled.
        EXPECT_EQ(action->isVisible(), !hidden.contains(name)) << name.toStdString();
        // A hidden action is disabled too.
        EXPECT_EQ(action->isEnabled(), !disabled.contains(name) && !hidden.contains(name))
            << name.toStdString();
    }
}

// F8 and F7 belong to hidden actions and F9 to a visible one. The F9 press is the control: without
// it, two empty spies could also mean that no key reached the window.
TEST_F(FormTest, HiddenActionsIgnoreTheirShortcuts)
{
    // Window shortcuts act only while their window is active, so the keys have to wait until
    // activation has really happened.
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    QSignalSpy baseAddress(child<QAction>("actionProgramNewBaseAddress"), &QAction::triggered);
    QSignalSpy interlock(child<QAction>("actionInterlockOut"), &QAction::triggered);
    QSignalSpy clearEvents(child<QAction>("actionClearEvents"), &QAction::triggered);
    QTest::keyClick(&window_, Qt::Key_F8);
    QTest::keyClick(&window_, Qt::Key_F7);
    QTest::keyClick(&window_, Qt::Key_F9);
    EXPECT_EQ(baseAddress.size(), 0);
    EXPECT_EQ(interlock.size(), 0);
    EXPECT_EQ(clearEvents.size(), 1) << "a visible action's shortcut acts";
}

TEST_F(FormTest, WindowLabelsAndTable)
{
    EXPECT_EQ(window_.windowTitle(), QString("vorn OPC Control Version 1.0"));
    EXPECT_EQ(window_.objectName(), QString("VornControl"));
    EXPECT_EQ(window_.minimumSize(), QSize(800, 400));

    // The rows are pairs, a fixed caption followed by the label for its value. The texts are those
    // of a new window, when lblModuleType still reads "connecting..." and lblChannel "Channel".
    const struct {
        const char* name;
        const char* text;
    } labels[] = {
        {"label_7", "Connected Modules:"},     {"lblConnect", ""},
        {"label_17", "Serial Number:"},        {"lblSerial", ""},
        {"label_18", "Module Type:"},          {"lblModuleType", "connecting..."},
        {"label_10", "Channel selected:"},     {"lblChannel", "Channel"},
        {"label_16", "Firmware Release:"},     {"lblFirmware", ""},
        {"label_2", "Module Control:"},        {"lblModuleControl", ""},
        {"label", "Channel Control:"},         {"lblChannelControl", ""},
        {"label_8", "Voltage Ramp Speed:"},    {"lblVRampSpeed", ""},
        {"label_5", "Module Status:"},         {"lblModuleStatus", ""},
        {"label_11", "Channel Status:"},       {"lblChannelStatus", ""},
        {"label_9", "Current Ramp Speed:"},    {"lblIRampSpeed", ""},
        {"label_4", "Module Event Status:"},   {"lblModuleEventStatus", ""},
        {"label_12", "Channel Event Status:"}, {"lblChannelEventStatus", ""},
        {"label_6", "Firmware VME Decoder"},   {"lblVmeDec", ""},
        {"label_3", "Module Event Mask:"},     {"lblModuleEventMask", ""},
        {"label_13", "Channel Event Mask:"},   {"lblChannelEventMask", ""},
    };
    for (const auto& label : labels) {
        QLabel* widget = child<QLabel>(label.name);
        ASSERT_NE(widget, nullptr) << label.name;
        EXPECT_EQ(widget->text(), QString(label.text)) << label.name;
    }

    auto* list = child<QListWidget>("lstModules");
    EXPECT_EQ(list->maximumWidth(), 150);
    EXPECT_TRUE(list->alternatingRowColors());
    // With this policy Qt emits customContextMenuRequested instead of handling a right click
    // itself; with the default policy the signal would not come.
    EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
    auto* table = child<HvTable>("table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount(), 7);
    EXPECT_EQ(table->minimumWidth(), 782);
    // The bar is always there, so the width left for the columns does not change when a module has
    // more channels than fit.
    EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
}

}  // namespace
