// The dialogs' requests reach the current module as its operations.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>

#include "FakeDevices.h"
#include "SettingsSandbox.h"

namespace {

using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::TestWindow;

// One row of the request table: a label for the failure message, the slot call to make on the
// window, and the log that call must leave on the current module. An empty list says the window
// must drop the request.
struct Case {
    const char* what;
    std::function<void(VornControl&)> request;
    QStringList calls;
};

class RequestSlotsTest : public ::testing::Test {
protected:
    // Declared before the window, so it is built first and destroyed last: the window lives wholly
    // inside the sandboxed settings.
    SettingsSandbox sandbox_;
    // The setup gives the same serial number to whichever module it gets, so a test that must tell
    // the two apart sets another one itself.
    TestWindow t_{{"can0.ma05.", "can0.ma06."}, [](FakeModule& m) { fakes::makeConnected(m, 480123, 8); }};

    void SetUp() override
    {
        // Module 1 is made current instead of the first one, so a request sent to a fixed index 0
        // would show up in the wrong log.
        t_.window->findChild<QListWidget*>("lstModules")->setCurrentRow(1);
        t_.module(1).calls_.clear();
    }
};

TEST_F(RequestSlotsTest, EachRequestIsOneOperationOfTheCurrentModule)
{
    // The log writes numbers in decimal: 0xC040 is 49216, and 0x80000001 is 2147483649 and must
    // not turn negative. 70000 is above 65535, so the restart time needs more than 16 bits. Flex
    // group 31 passes while 32 and -1 leave no call. The interlock request reaches the current
    // module though it names 999.
    const Case cases[] = {
        {"clear channel events",
         [](VornControl& w) { w.clearChannelEvents(3); },
         {"ClearChannelEventStatus(3)"}},
        {"channel control",
         [](VornControl& w) { w.setChannelControl(3, 0xFFFF); },
         {"SetChannelControl(3, 65535)"}},
        {"channel event mask",
         [](VornControl& w) { w.setChannelEventMask(2, 0x8000); },
         {"SetChannelEventMask(2, 32768)"}},
        {"clear module events", [](VornControl& w) { w.clearModuleEvents(); }, {"ClearModuleEventStatus()"}},
        {"module control", [](VornControl& w) { w.setModuleControl(0xC040); }, {"SetModuleControl(49216)"}},
        {"module event mask",
         [](VornControl& w) { w.setModuleEventMask(0x6412); },
         {"SetModuleEventMask(25618)"}},
        {"restart time", [](VornControl& w) { w.setRestartTime(70000); }, {"SetModuleRestartTime(70000)"}},
        {"event channel mask",
         [](VornControl& w) { w.setModuleEventChannelMask(0x80000001u); },
         {"SetModuleEventChannelMask(2147483649)"}},
        {"clear event channels",
         [](VornControl& w) { w.clearModuleEventChannelStatus(); },
         {"ClearModuleEventChannelStatus()"}},
        {"event group mask",
         [](VornControl& w) { w.setModuleEventGroupMask(5); },
         {"SetModuleEventGroupMask(5)"}},
        {"clear event groups",
         [](VornControl& w) { w.clearModuleEventGroupStatus(); },
         {"ClearModuleEventGroupStatus()"}},
        {"flex group 31",
         [](VornControl& w) { w.setFlexGroup(31, 0xF, 0x4000); },
         {"SetModuleFlexGroup(31, 15, 16384)"}},
        {"flex group 32", [](VornControl& w) { w.setFlexGroup(32, 0xF, 0x4000); }, {}},
        {"flex group -1", [](VornControl& w) { w.setFlexGroup(-1, 0xF, 0x4000); }, {}},
        {"interlock of another module",
         [](VornControl& w) { w.setInterlockOutControl(999, 0x21); },
         {"SetModuleIlkOutControl(33)"}},
        {"voltage nominal, not stopped", [](VornControl& w) { w.setChannelVoltageNominal(1, 3000); }, {}},
        {"current nominal, not stopped", [](VornControl& w) { w.setChannelCurrentNominal(1, 2); }, {}},
        {"hex line",
         [](VornControl& w) { w.sendHexLine("S00600004844521B"); },
         {"SendHexLine(S00600004844521B)"}},
        {"special control",
         [](VornControl& w) { w.setSpecialControl(1); },
         {"SetModuleSpecialControlCommand(1)"}},
    };
    for (const Case& c : cases) {
        t_.module(1).calls_.clear();
        c.request(*t_.window);
        EXPECT_EQ(t_.module(1).calls_, c.calls) << c.what;
        // Module 0's log is not cleared by the fixture or by this loop, so this also covers
        // everything since the window was built.
        EXPECT_TRUE(t_.module(0).calls_.isEmpty()) << c.what << ": not the current module";
    }
}

TEST_F(RequestSlotsTest, NominalValuesAreWrittenOnlyInStopMode)
{
    // No tick follows this change, so the writes below need the module's present status, not one
    // kept from the last poll.
    t_.module(1).values_["GetModuleStatus"] = 0x04;
    t_.window->setChannelVoltageNominal(1, 3000);
    t_.window->setChannelCurrentNominal(2, 0.5f);
    EXPECT_EQ(t_.module(1).calls_,
              (QStringList{"SetChannelVoltageNominal(1, 3000)", "SetChannelCurrentNominal(2, 0.5)"}));
}

TEST_F(RequestSlotsTest, FlexGroupDataIsReadAndAnnouncedForGroupsZeroToThirtyOne)
{
    FakeModule& module = t_.module(1);
    module.values_["GetModuleSerialNumber"] = 480124;
    module.values_["GetModuleFlexGroupType/31"] = 0xC123u;
    module.values_["GetModuleFlexGroupMemberList/31"] = 0xF0F0u;
    QSignalSpy groups(t_.window.get(), &VornControl::updateModuleFlexGroups);
    t_.window->getFlexGroupData(32);
    t_.window->getFlexGroupData(-1);
    EXPECT_EQ(groups.size(), 0);
    t_.window->getFlexGroupData(31);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0][0].toInt(), 480124);
    EXPECT_EQ(groups[0][1].toInt(), 31);
    // The members come before the type in the signal. Both are read as unsigned numbers, so
    // swapping them would still compile.
    EXPECT_EQ(groups[0][2].toUInt(), 0xF0F0u);
    EXPECT_EQ(groups[0][3].toUInt(), 0xC123u);
}

TEST_F(RequestSlotsTest, SpecialControlCodesChangeThePolling)
{
    auto& timer = t_.refreshTimer();
    timer.stop();
    for (quint32 code : {3u, 4u, 7u}) {
        // Stopped again in each round, since the code before has just started it; otherwise codes
        // 4 and 7 would pass without doing anything.
        timer.stop();
        t_.window->setSpecialControl(code);
        EXPECT_TRUE(timer.isActive()) << code;
    }
    // The timer still runs from code 7 here, so finding it stopped shows that code 14 did it.
    t_.window->setSpecialControl(14);
    EXPECT_FALSE(timer.isActive());

    // Both modules shown once, module 1 last.
    timer.start();
    auto* list = t_.window->findChild<QListWidget*>("lstModules");
    t_.module(0).values_["GetModuleSerialNumber"] = 480100;
    list->setCurrentRow(0);
    t_.tick();
    list->setCurrentRow(1);
    t_.tick();
    auto* serial = t_.window->findChild<QLabel*>("lblSerial");
    ASSERT_EQ(serial->text(), QString("480123"));
    // From index 1 of two modules the next one wraps round to 0. The list selection stays on row
    // 1, so from here the current index and the list row differ.
    t_.window->setSpecialControl(12);  // live insertion moves on to the next module
    EXPECT_EQ(t_.window->currentModuleIndex(), 0);
    EXPECT_EQ(list->currentRow(), 1) << "the list stays";
    EXPECT_TRUE(timer.isActive());
    t_.tick();
    EXPECT_EQ(serial->text(), QString("480100")) << "the header shows the module commanded now";

    TestWindow one({"can0.ma05."});
    one.window->setSpecialControl(12);  // with one module polling stops
    EXPECT_FALSE(one.refreshTimer().isActive());
    // The command itself is still sent, once, although polling stops.
    EXPECT_EQ(one.module(0).calls_, QStringList{"SetModuleSpecialControlCommand(12)"});
}

TEST_F(RequestSlotsTest, TheAutomaticTimerFollowsItsDialog)
{
    TickTimer& timer = *t_.window->automaticTimer();
    EXPECT_EQ(timer.interval(), 30000);
    EXPECT_FALSE(timer.isActive());
    t_.window->autoTimerEnabled(true);
    EXPECT_TRUE(timer.isActive());
    // The timer is running here: the new interval must replace the 30000 without stopping it.
    t_.window->autoTimerIntervalChanged(5000);
    EXPECT_EQ(timer.interval(), 5000);
    EXPECT_TRUE(timer.isActive());
    t_.window->autoTimerEnabled(false);
    EXPECT_FALSE(timer.isActive());
}

}  // namespace
