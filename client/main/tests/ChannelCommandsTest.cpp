// The channel commands: what each prompts, within which bounds, and what it
// writes to the current module; the current-trip dialog; the channel menu.
#include <gtest/gtest.h>

#include <QLocale>
#include <QMenu>

#include "BoundsPrompts.h"
#include "client/dialogs/service/DialogSetCurrent.h"
#include "FakeDevices.h"
#include "ModalAnswers.h"
#include "SettingsSandbox.h"
#include "client/main/HvTable.h"

namespace {

using fakes::BoundsPrompts;
using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::TestWindow;

// A module of four channels; channel 0 allows 500 V and 2 mA, the others less.
void fourChannels(FakeModule& m)
{
    fakes::makeConnected(m, 480123, 4);
    m.values_["GetChannelVoltageNominal/0"] = 500.0;
    m.values_["GetChannelVoltageNominal/1"] = 300.0;
    m.values_["GetChannelVoltageNominal/2"] = 500.0;
    m.values_["GetChannelVoltageNominal/3"] = 400.0;
    m.values_["GetChannelCurrentNominal/0"] = 2.0;
    m.values_["GetChannelCurrentNominal/1"] = 1.5;
    m.values_["GetChannelCurrentNominal/2"] = 2.0;
    m.values_["GetChannelCurrentNominal/3"] = 2.0;
    m.values_["GetChannelVoltageSet/0"] = 120.0;
    m.values_["GetChannelCurrentSet/0"] = 0.5;
}

class ChannelCommands : public ::testing::Test {
protected:
    SettingsSandbox sandbox_;
    BoundsPrompts prompts_;
    TestWindow t_{{"can0.ma05."}, fourChannels};
    HvTable* table_ = nullptr;
    FakeModule& module() { return t_.module(0); }

    void SetUp() override
    {
        t_.tick();  // the header gives the table its rows
        table_ = t_.window->findChild<HvTable*>("table");
        table_->setCurrentCell(0, 0);
        module().calls_.clear();
    }
    // Adds cells to the selection, keeping the current cell.
    void alsoSelect(std::initializer_list<std::pair<int, int>> cells)
    {
        for (auto [row, column] : cells)
            table_->selectionModel()->select(table_->model()->index(row, column),
                                             QItemSelectionModel::Select);
    }
};

TEST_F(ChannelCommands, PromptsNameTheBoundsOfTheChannelOrOfTheWholeModule)
{
    struct Case {
        const char* what;
        std::function<void(VornControl&)> command;
        bool multiple;
        QString label;
        double lower, upper, preset;
    };
    const QString note = "\n\nNote: some channels will only allow %1.";
    const Case cases[] = {
        {"voltage, one channel", &VornControl::on_actionSetVoltage_triggered, false,
         "Input a voltage (0...500 V) for channel 0:", 0, 500, 120},
        {"voltage, selected", &VornControl::on_actionSetVoltage_triggered, true,
         "Input a voltage (0...500 V) for the selected channels:" + note.arg("300 V"), 0, 500, 120},
        {"current, one channel", &VornControl::on_actionSetCurrent_triggered, false,
         "Input a current (0...2 mA) for channel 0:", 0, 2, 0.5},
        {"current, selected", &VornControl::on_actionSetCurrent_triggered, true,
         "Input a current (0...2 mA) for the selected channels:" + note.arg("1.5 mA"), 0, 2, 0.5},
        {"all voltages", &VornControl::on_actionSetAllVoltages_triggered, false,
         "Input a Set voltage (0...500 V) for all channels:" + note.arg("300 V"), 0, 500, 120},
        {"all currents", &VornControl::on_actionSetAllCurrents_triggered, false,
         "Input a Set current (0...2 mA) for all channels:" + note.arg("1.5 mA"), 0, 2, 0.5},
    };
    for (const Case& c : cases) {
        table_->clearSelection();
        table_->setCurrentCell(0, 0);
        if (c.multiple)
            alsoSelect({{1, 0}});
        prompts_.calls_.clear();
        c.command(*t_.window);
        ASSERT_EQ(prompts_.calls_.size(), 1) << c.what;
        EXPECT_EQ(prompts_.calls_[0].title, QString("vorn OPC Control")) << c.what;
        EXPECT_EQ(prompts_.calls_[0].text, c.label) << c.what;
        EXPECT_DOUBLE_EQ(prompts_.calls_[0].preset.toDouble(), c.preset) << c.what;
        EXPECT_EQ(prompts_.lower_, c.lower) << c.what;
        EXPECT_EQ(prompts_.upper_, c.upper) << c.what;
        EXPECT_EQ(prompts_.decimals_, 3) << c.what;
        EXPECT_TRUE(module().calls_.isEmpty()) << c.what << ": cancelled, nothing written";
    }
}

TEST_F(ChannelCommands, ValuesInPromptsFollowTheUsersLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    module().values_["GetChannelVoltageNominal/0"] = 1500.5;
    t_.window->on_actionSetVoltage_triggered();
    QLocale::setDefault(previous);
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].text, QString("Input a voltage (0...1.500,5 V) for channel 0:"));
}

TEST_F(ChannelCommands, TheBipolarModelOffersNegativeSetVoltages)
{
    module().setFirmwareName(28);
    prompts_.answer(-250.0);
    t_.window->on_actionSetVoltage_triggered();
    EXPECT_EQ(prompts_.calls_[0].text, QString("Input a voltage (-500...500 V) for channel 0:"));
    EXPECT_EQ(prompts_.lower_, -500);
    EXPECT_EQ(module().calls_, QStringList{"SetChannelVoltageSet(0, -250)"});

    t_.window->on_actionSetAllVoltages_triggered();
    EXPECT_TRUE(prompts_.calls_[1].text.startsWith("Input a Set voltage (-500...500 V) for all channels:"));
    EXPECT_EQ(prompts_.lower_, -500);
}

TEST_F(ChannelCommands, SetValuesGoToEverySelectedCell)
{
    alsoSelect({{0, 3}, {2, 0}});  // two cells of row 0, one of row 2
    prompts_.answer(100.0);
    t_.window->on_actionSetVoltage_triggered();
    prompts_.answer(1.25);
    t_.window->on_actionSetCurrent_triggered();
    EXPECT_EQ(module().calls_,
              (QStringList{"SetChannelVoltageSet(0, 100)", "SetChannelVoltageSet(0, 100)",
                           "SetChannelVoltageSet(2, 100)", "SetChannelCurrentSet(0, 1.25)",
                           "SetChannelCurrentSet(0, 1.25)", "SetChannelCurrentSet(2, 1.25)"}));

    module().calls_.clear();
    prompts_.answer(10.0);
    t_.window->on_actionSetAllVoltages_triggered();
    prompts_.answer(0.75);
    t_.window->on_actionSetAllCurrents_triggered();
    EXPECT_EQ(module().calls_,
              (QStringList{"SetAllChannelsVoltageSet(10)", "SetAllChannelsCurrentSet(0.75)"}));
}

QStringList channelMenu(VornControl& window);

TEST_F(ChannelCommands, TheOneChannelPromptNamesTheChannelThatIsWritten)
{
    // Row 0 selected, the current cell moved on to row 1 without selecting it
    // (Ctrl+Down): the value goes to channel 0, so the prompt speaks of it.
    table_->selectionModel()->setCurrentIndex(table_->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(table_->currentRow(), 1);
    ASSERT_EQ(table_->selectedRows(), QList<int>{0});
    prompts_.answer(450.0);
    t_.window->on_actionSetVoltage_triggered();
    prompts_.answer(1.75);
    t_.window->on_actionSetCurrent_triggered();
    ASSERT_EQ(prompts_.calls_.size(), 2);
    EXPECT_EQ(prompts_.calls_[0].text, QString("Input a voltage (0...500 V) for channel 0:"));
    EXPECT_DOUBLE_EQ(prompts_.calls_[0].preset.toDouble(), 120);
    EXPECT_EQ(prompts_.calls_[1].text, QString("Input a current (0...2 mA) for channel 0:"));
    EXPECT_EQ(module().calls_,
              (QStringList{"SetChannelVoltageSet(0, 450)", "SetChannelCurrentSet(0, 1.75)"}));
    EXPECT_EQ(channelMenu(*t_.window).first(), QString("[Channel 0 Menu]"))
        << "its Set On and Set Off switch channel 0";
}

TEST_F(ChannelCommands, SwitchingCommandsCarryTheSelectedChannelsMask)
{
    struct Case {
        void (VornControl::*command)();
        const char* call;
    };
    const Case cases[] = {
        {&VornControl::on_actionSetChannelOn_triggered, "SetSelectedChannelsOn(%1)"},
        {&VornControl::on_actionSetChannelOff_triggered, "SetSelectedChannelsOff(%1)"},
        {&VornControl::on_actionSetChannelEmergencyOff_triggered, "SetSelectedChannelsEmergencyOff(%1)"},
        {&VornControl::on_actionClearChannelEmergencyOff_triggered, "ClearSelectedChannelsEmergencyOff(%1)"},
        {&VornControl::on_actionSetAllChannelsOn_triggered, "SetSelectedChannelsOn(4294967295)"},
        {&VornControl::on_actionSetAllChannelsOff_triggered, "SetSelectedChannelsOff(4294967295)"},
        {&VornControl::on_actionSetEmergencyOff_triggered, "SetSelectedChannelsEmergencyOff(4294967295)"},
        {&VornControl::on_actionClearEmergencyOff_triggered, "ClearSelectedChannelsEmergencyOff(4294967295)"},
        {&VornControl::on_actionClearAllEvents_triggered, "doClear()"},
    };
    alsoSelect({{3, 2}});
    for (const Case& c : cases) {
        module().calls_.clear();
        (t_.window.get()->*c.command)();
        EXPECT_EQ(module().calls_, QStringList{QString(c.call).replace("%1", "9")})
            << c.call;  // rows 0 and 3
    }
    module().calls_.clear();
    t_.window->on_actionClearEvents_triggered();
    EXPECT_EQ(module().calls_, (QStringList{"ClearChannelEventStatus(0)", "ClearChannelEventStatus(3)"}));

    // Nothing selected: the mask is 0 and still sent; no set value is written.
    table_->clearSelection();
    module().calls_.clear();
    t_.window->on_actionSetChannelOn_triggered();
    prompts_.answer(100.0);
    t_.window->on_actionSetVoltage_triggered();
    EXPECT_EQ(module().calls_, QStringList{"SetSelectedChannelsOn(0)"});
}

TEST_F(ChannelCommands, MeasurementSwitchesChangeOneControlBitOfTheCurrentRow)
{
    struct Case {
        void (VornControl::*command)();
        quint32 before, written;
    };
    const Case cases[] = {
        {&VornControl::on_actionSetChannelVoltageMeasurementOn_triggered, 0x0004, 0x0006},
        {&VornControl::on_actionSetChannelVoltageMeasurementOff_triggered, 0x0006, 0x0004},
        {&VornControl::on_actionSetChannelRippleMeasurementOn_triggered, 0x10002, 0x0006},
        {&VornControl::on_actionSetChannelRippleMeasurementOff_triggered, 0xFFFF, 0xFFFB},
    };
    table_->setCurrentCell(2, 0);
    alsoSelect({{1, 0}});  // the selection plays no part
    for (const Case& c : cases) {
        module().calls_.clear();
        module().values_["GetChannelControl/2"] = c.before;
        (t_.window.get()->*c.command)();
        EXPECT_EQ(module().calls_, QStringList{QString("SetChannelControl(2, %1)").arg(c.written)})
            << c.before;
    }
}

TEST_F(ChannelCommands, CurrentTripOfOneChannelIsPresetAndWrittenFromItsDialog)
{
    module().values_["GetChannelDelayedTripEnabled/0"] = true;
    module().values_["GetChannelDelayedTripRampDown/0"] = false;
    module().values_["GetChannelDelayedTripTime/0"] = 300;
    DialogSetCurrent::DialogCode seen{};
    fakes::answerNextDialog<DialogSetCurrent>([&](DialogSetCurrent& dialog) {
        EXPECT_DOUBLE_EQ(dialog.value(), 0.5);
        EXPECT_TRUE(dialog.delayedTrip());
        EXPECT_FALSE(dialog.rampDown());
        EXPECT_EQ(dialog.delay(), 300);
        dialog.setValue(1.5);
        dialog.setRampDown(true);
        dialog.setDelay(700);
        seen = QDialog::Accepted;
        dialog.accept();
    });
    t_.window->on_actionSetCurrentTrip_triggered();
    ASSERT_EQ(seen, QDialog::Accepted);
    EXPECT_EQ(module().calls_,
              (QStringList{"SetChannelCurrentSet(0, 1.5)", "SetChannelDelayedTrip(0, true, true, 700)"}));

    module().calls_.clear();
    fakes::answerNextDialog<DialogSetCurrent>([](DialogSetCurrent& dialog) { dialog.reject(); });
    t_.window->on_actionSetCurrentTrip_triggered();
    EXPECT_TRUE(module().calls_.isEmpty());
}

TEST_F(ChannelCommands, CurrentTripOfAllChannelsSetsEveryChannelsDelayedTrip)
{
    fakes::answerNextDialog<DialogSetCurrent>([](DialogSetCurrent& dialog) {
        // No delayed trip yet: ramp down is offered.
        EXPECT_FALSE(dialog.delayedTrip());
        EXPECT_TRUE(dialog.rampDown());
        dialog.setValue(1.0);
        dialog.setDelayedTrip(true);
        dialog.setDelay(250);
        dialog.accept();
    });
    t_.window->on_actionSetAllChannelsCurrentTrip_triggered();
    EXPECT_EQ(
        module().calls_,
        (QStringList{"SetAllChannelsCurrentSet(1)", "SetChannelDelayedTrip(0, true, true, 250)",
                     "SetChannelDelayedTrip(1, true, true, 250)", "SetChannelDelayedTrip(2, true, true, 250)",
                     "SetChannelDelayedTrip(3, true, true, 250)"}));
}

TEST_F(ChannelCommands, SelectChannelMakesItTheCurrentCell)
{
    prompts_.answer(3);
    t_.window->on_actionSelectChannel_triggered();
    EXPECT_EQ(prompts_.calls_[0].text, QString("Select Channel (0...3):"));
    EXPECT_EQ(prompts_.upper_, 3);
    EXPECT_EQ(table_->currentRow(), 3);
    EXPECT_EQ(table_->currentColumn(), 0);
}

// The entries of the channel menu, the title first; disabled ones in brackets.
QStringList channelMenu(VornControl& window)
{
    QStringList entries;
    fakes::answerNextMenu([&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            entries << (action->isEnabled() ? action->text() : "[" + action->text() + "]");
        }
        menu.close();
    });
    window.on_table_customContextMenuRequested(QPoint());
    return entries;
}

TEST_F(ChannelCommands, TheChannelMenuFitsTheSelectionAndTheModuleClass)
{
    EXPECT_EQ(
        channelMenu(*t_.window),
        (QStringList{"[Channel 0 Menu]", "Set Voltage...", "Set Current...", "Set On", "Set Off",
                     "Set Emergency Off", "Clear Emergency Off", "Clear Events", "Status / Control..."}));
    alsoSelect({{0, 3}});  // a second cell of the same row
    const QStringList multiple = channelMenu(*t_.window);
    EXPECT_EQ(multiple.first(), QString("[Selected Channels Menu]"));
    EXPECT_EQ(multiple.last(), QString("[Status / Control...]"));

    module().setDeviceClassForTest(90);
    EXPECT_EQ(
        channelMenu(*t_.window),
        (QStringList{"[Selected Channels Menu]", "Set Voltage Measurement On", "Set Voltage Measurement Off",
                     "Set Ripple Measurement On", "Set Ripple Measurement Off"}));
}

TEST_F(ChannelCommands, AChannelMenuEntryRunsItsCommand)
{
    fakes::answerNextMenu([](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->text() == "Set On")
                action->trigger();
        menu.close();
    });
    t_.window->on_table_customContextMenuRequested(QPoint());
    EXPECT_EQ(module().calls_, QStringList{"SetSelectedChannelsOn(1)"});
}

}  // namespace
