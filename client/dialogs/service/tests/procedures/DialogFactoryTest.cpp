/*
 * Checks the factory dialog's register test and its reset to factory settings. The dialog's
 * signals change the words kept in FactoryModule, and each pass() reports those words back, which
 * is what moves the dialog on. A test clicks a button, runs passes or sends single reports, and
 * then compares the dialog's state, its log text and the recorded words. No timer is involved, so
 * a test decides exactly how many reports the dialog has seen.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextEdit>

#include "client/dialogs/service/DialogFactory.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

// Plays the main window and its current module for the factory dialog: the
// module keeps the masks written to it (the channel mask in `channelMaskBits`
// bits) and goes into STOP when asked; a module pass sends its words in the
// order of the main window's refresh tick.
class FactoryModule : public QObject {
public:
    explicit FactoryModule(DialogFactory& dialog) : dialog_(dialog)
    {
        // Dialog and module live in one thread, so these handlers run inside the dialog's emit;
        // the new word is reported back at the next pass, not at once.
        connect(&dialog, &DialogFactory::setModuleEventMask, this, [this](quint16 mask) {
            eventMask_ = mask;
            eventMasks_.append(mask);
        });
        connect(&dialog, &DialogFactory::setModuleEventChannelMask, this, [this](quint32 mask) {
            // A width of 32 is taken apart because shifting a 32-bit value by 32 is undefined.
            // With 16 bits the cut is 0xFFFF, so a written 0x10000 is kept as 0, while
            // channelMasks_ still records 0x10000.
            channelMask_ = channelMaskBits_ == 32 ? mask : mask & ((1u << channelMaskBits_) - 1);
            channelMasks_.append(mask);
        });
        connect(&dialog, &DialogFactory::setModuleControl, this, [this](quint16 word) {
            control_ = word;
            controlWords_.append(word);
        });
        connect(&dialog, &DialogFactory::storeFactorySettings, this, [this] {
            ++resets_;
            // The main window resets channel by channel inside the call.
            for (int channel = 0; channel < 2; ++channel) {
                dialog_.updateChannelVoltageNominal(1, channel, 3000.0f, "V");
                dialog_.updateChannelCurrentNominal(1, channel, 0.000125f, "A");
            }
            // Called before the signal returns, so the dialog has to accept both the nominals and
            // the completion while it is still inside its own emit.
            dialog_.factoryResetDone();
        });
    }

    // Control and status go ahead of the masks, so when a mask report arrives the dialog already
    // knows the STOP state of the same pass.
    void pass()
    {
        const quint32 status = (control_ & 0x0004) ? 0x0004 : 0;  // isSTOP follows setSTOP
        dialog_.updateModuleControl(1, control_);
        dialog_.updateModuleStatus(1, status);
        dialog_.updateModuleEventMask(1, eventMask_);
        dialog_.updateModuleEventChannelMask(1, channelMask_);
    }

    int channelMaskBits_ = 32;
    quint16 control_ = 0;
    quint32 eventMask_ = 0;
    quint32 channelMask_ = 0;
    QList<quint16> eventMasks_;
    // Holds the masks as the dialog sent them, before channelMaskBits_ cuts them.
    QList<quint32> channelMasks_;
    QList<quint16> controlWords_;
    int resets_ = 0;

private:
    DialogFactory& dialog_;
};

class DialogFactoryTest : public ::testing::Test {
protected:
    QStringList log() { return formWidget<QTextEdit>(dialog_, "txtLog")->toPlainText().split('\n'); }
    void click(const char* name) { formWidget<QPushButton>(dialog_, name)->click(); }
    // The limit of 200 passes turns a stuck dialog into a failed expectation instead of an endless
    // loop; the longest register test walks 16 + 32 = 48 bits.
    void passUntilIdle()
    {
        for (int pass = 0; pass < 200 && dialog_.state() != DialogFactory::Idle; ++pass)
            module_.pass();
    }

    DialogFactory dialog_;
    // Declared after dialog_ because its constructor connects to the dialog; it is also destroyed
    // first, while its reference is still valid.
    FactoryModule module_{dialog_};
};

// Builds the log lines expected for one mask. The width of 4 is a minimum: bit 3 gives 0x0008, bit
// 31 gives 0x80000000.
QStringList passes(const char* what, int bits)
{
    QStringList lines;
    for (int bit = 0; bit < bits; ++bit)
        lines.append(QStringLiteral("Module %1 0x%2 passed")
                         .arg(what)
                         .arg(quint32(1) << bit, 4, 16, QLatin1Char('0')));
    return lines;
}

TEST_F(DialogFactoryTest, RegisterTestWalksABitThroughBothMasks)
{
    for (int channels : {16, 32, 5}) {
        // show() on a visible dialog sends no new show event, so it is hidden first.
        dialog_.hide();
        dialog_.show();  // starts with an empty log
        dialog_.setChannelNumber(channels);
        module_.eventMasks_.clear();
        module_.channelMasks_.clear();
        click("btnVmeTest");
        passUntilIdle();
        EXPECT_EQ(dialog_.state(), DialogFactory::Idle);

        QStringList expected{"Starting Test..."};
        expected += passes("EventMask", 16);
        expected += passes("EventChannelMask", channels);
        expected.append("Test finished!");
        EXPECT_EQ(log(), expected) << channels << " channels";
        EXPECT_EQ(log()[16], "Module EventMask 0x8000 passed");
        if (channels == 32) {
            EXPECT_EQ(log()[48], "Module EventChannelMask 0x80000000 passed");
        }
        EXPECT_EQ(module_.eventMasks_.first(), 1);
        EXPECT_EQ(module_.eventMasks_.last(), 0) << "the mask after 0x8000";
        // One mask beyond the last tested bit is written. With 5 channels the walk tests 0x01 to
        // 0x10 and ends by writing 0x20; with 32 the bit is shifted out and leaves 0.
        EXPECT_EQ(module_.channelMasks_.last(), channels == 32 ? 0u : 1u << channels);
        EXPECT_TRUE(module_.controlWords_.isEmpty());
    }
}

TEST_F(DialogFactoryTest, RegisterTestWaitsForABitThatDoesNotReadBack)
{
    dialog_.setChannelNumber(32);
    module_.channelMaskBits_ = 16;  // as over 16-bit items
    click("btnVmeTest");
    for (int pass = 0; pass < 100; ++pass)
        module_.pass();
    // Bit 16 is cut by the module, so 0x10000 never reads back. A full walk needs far fewer than
    // 100 passes, so the dialog is waiting here, not just slow.
    EXPECT_EQ(dialog_.state(), DialogFactory::TestingEventChannelMask);
    EXPECT_EQ(log().last(), "Module EventChannelMask 0x8000 passed");
}

TEST_F(DialogFactoryTest, NoChannelsEndTheTestAtTheFirstChannelReport)
{
    dialog_.setChannelNumber(0);
    click("btnVmeTest");
    // Reports each bit by hand, so that the channel report that ends the test can be sent
    // separately.
    for (int bit = 0; bit < 16; ++bit)
        dialog_.updateModuleEventMask(1, 1u << bit);
    ASSERT_EQ(dialog_.state(), DialogFactory::TestingEventChannelMask);
    dialog_.updateModuleEventChannelMask(1, 0);
    EXPECT_EQ(dialog_.state(), DialogFactory::Idle);
    // Skips the start message and the 16 event mask lines.
    EXPECT_EQ(log().mid(17), (QStringList{"Test finished!"}));
}

TEST_F(DialogFactoryTest, ResetWaitsForStopThenLogsTheStoredNominals)
{
    // A bit already set in the control word has to survive the STOP request: 0x1000 with 0x0004
    // added gives 0x1004.
    module_.control_ = 0x1000;
    module_.pass();
    dialog_.updateChannelVoltageNominal(1, 7, 500.0f, "V");  // idle: not logged
    click("btnFactoryReset");
    EXPECT_EQ(module_.controlWords_, (QList<quint16>{0x1004}));
    // The selected channel's nominals of the table row come in while waiting.
    dialog_.updateChannelCurrentNominal(1, 3, 0.5f, "mA");

    // Until the module reports STOP in both words, nothing is stored.
    dialog_.updateModuleControl(1, 0x1004);
    dialog_.updateModuleStatus(1, 0);
    dialog_.updateModuleEventMask(1, 0);
    EXPECT_EQ(module_.resets_, 0);

    // The click stored 0x1004 in the module, so this pass reports STOP in the control word and in
    // the status derived from it.
    module_.pass();
    EXPECT_EQ(module_.resets_, 1);
    EXPECT_EQ(dialog_.state(), DialogFactory::ResetStored);
    module_.pass();
    EXPECT_EQ(dialog_.state(), DialogFactory::Finishing);
    module_.pass();
    EXPECT_EQ(dialog_.state(), DialogFactory::Idle);
    // One more pass after the end shows that the settings aren't stored a second time.
    module_.pass();
    EXPECT_EQ(module_.resets_, 1);

    // The current nominal that came in during the wait is logged, while channel 7's, reported
    // before the click, is missing.
    EXPECT_EQ(log(),
              (QStringList{"Setting Module to Mode STOP...", "Channel 3: Current Hardware Nominal 0.5 mA", "",
                           "Module is now in Mode STOP.", "Resetting Module to Factory settings ...",
                           "Channel 0: Voltage Hardware Nominal 3000 V",
                           "Channel 0: Current Hardware Nominal 0.000125 A",
                           "Channel 1: Voltage Hardware Nominal 3000 V",
                           "Channel 1: Current Hardware Nominal 0.000125 A", "",
                           "Reset to Factory Settings done!"}));
}

TEST_F(DialogFactoryTest, TestButtonAbandonsAWaitingResetWithoutLeavingStop)
{
    click("btnFactoryReset");
    click("btnVmeTest");
    module_.pass();
    module_.pass();
    EXPECT_EQ(module_.resets_, 0);
    // The one control word is the STOP request of the abandoned reset; no later word takes STOP
    // back.
    EXPECT_EQ(module_.controlWords_, (QList<quint16>{0x0004}));
    EXPECT_EQ(dialog_.state(), DialogFactory::TestingEventMask);
}

TEST_F(DialogFactoryTest, ShowingStartsOverWithAnEmptyLog)
{
    click("btnFactoryReset");
    // Both words now report STOP, but no mask report follows, so the reset is still waiting when
    // the dialog is shown.
    dialog_.updateModuleControl(1, 0x1004);
    dialog_.updateModuleStatus(1, 0x0004);
    dialog_.show();
    EXPECT_EQ(dialog_.state(), DialogFactory::Idle);
    EXPECT_TRUE(formWidget<QTextEdit>(dialog_, "txtLog")->toPlainText().isEmpty());
    // The kept words were cleared too: a new reset asks for STOP alone.
    click("btnFactoryReset");
    EXPECT_EQ(module_.controlWords_.last(), 0x0004);
    dialog_.updateModuleEventMask(1, 0);
    EXPECT_EQ(module_.resets_, 0);
}

}  // namespace
