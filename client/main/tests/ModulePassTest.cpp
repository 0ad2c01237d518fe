// The refresh pass without a window, against stand-in modules: how each
// module's connection state moves and what the module list says, the serial
// numbers read with the states, the header and the row order, and that
// modules reading item by item never make the pass wait.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

#include "client/device/RefreshSnapshot.h"
#include "client/main/ModulePass.h"
#include "client/testing/FakeModule.h"

namespace {

using fakes::FakeModule;

// Tests call advance() for a tick and then ask pass_ what it made of it. Two modules take part:
// module 0 is given its answers through seen(), module 1 mostly stays silent so that a mix-up of
// the two shows.
class ModulePassTest : public ::testing::Test {
protected:
    ModulePassTest() : pass_(std::chrono::milliseconds(125), [] {})
    {
        for (int index = 0; index < 2; ++index)
            modules_.push_back(std::make_unique<FakeModule>(QStringLiteral("can0.ma0%1.").arg(index)));
        pass_.startOver();
    }

    // Builds the list anew on each call, in the order of modules_, so an index means the same
    // module here, in pass_ and in the tests. The pointers are borrowed; modules_ keeps ownership.
    QList<BaseModule*> list() const
    {
        QList<BaseModule*> modules;
        for (const auto& module : modules_)
            modules << module.get();
        return modules;
    }

    // One tick's look at the states; the list texts it gave module 0.
    QStringList advance()
    {
        QStringList texts;
        EXPECT_TRUE(pass_.advanceStates(list(), [&](int index, const QString& text) {
            if (index == 0)
                texts << text;
        }));
        return texts;
    }

    // Only sets what module 0 will answer. The pass knows nothing of it until the next advance().
    void seen(bool connected, int serialNumber)
    {
        modules_[0]->values_["connected"] = connected;
        modules_[0]->values_["GetModuleSerialNumber"] = serialNumber;
    }

    std::vector<std::unique_ptr<FakeModule>> modules_;
    ModulePass pass_;
};

TEST_F(ModulePassTest, AModuleMovesOnlyOnWhatTheTickSeesAndTheListSaysSo)
{
    // Each step: what module 0 answers, the state it is in after the tick and
    // the list texts the tick gave it. The header is taken where it is due.
    struct Step {
        bool connected;
        int serialNumber;
        int state;
        QStringList texts;
    };
    // A connection alone is not enough: with serial number 0 module 0 stays Connecting. A lost
    // module is announced once, so the second Lost step gives no text, and on its return the
    // serial number comes without a new "Connecting...".
    const std::vector<Step> steps = {
        {false, 0, ModulePass::Connecting, {"Connecting..."}},
        {true, 0, ModulePass::Connecting, {"Connecting..."}},
        {true, 480123, ModulePass::ConnectedHeaderDue, {"Connecting...", "480123"}},
        {true, 480123, ModulePass::Connected, {}},
        {false, 480123, ModulePass::Lost, {"Not connected"}},
        {false, 0, ModulePass::Lost, {}},
        {true, 480123, ModulePass::ConnectedHeaderDue, {"480123"}},
    };
    for (size_t n = 0; n < steps.size(); ++n) {
        const Step& step = steps[n];
        seen(step.connected, step.serialNumber);
        // Taken before the tick, this turns the ConnectedHeaderDue left by step 2 into Connected,
        // which is what step 3 expects to find. On steps with no header due it changes nothing.
        pass_.takeHeaderDue(0);
        EXPECT_EQ(advance(), step.texts) << "step " << n;
        EXPECT_EQ(pass_.state(0), step.state) << "step " << n;
        EXPECT_EQ(pass_.state(1), ModulePass::Connecting) << "a module that never answered, step " << n;
    }
}

TEST_F(ModulePassTest, TheSerialNumberIsReadOnceATickWithTheStates)
{
    seen(true, 480123);
    modules_[1]->values_["GetModuleSerialNumber"] = 480124;
    // Forgets earlier reads, so the count below covers exactly one tick.
    modules_[0]->reads_.clear();
    advance();
    EXPECT_EQ(modules_[0]->reads_.count("GetModuleSerialNumber"), 1);
    EXPECT_EQ(pass_.serialNumber(0), 480123);
    EXPECT_EQ(pass_.serialNumber(1), 480124);
    // kMaxModules is one past the last valid index; asking for it gives 0.
    EXPECT_EQ(pass_.serialNumber(ModulePass::kMaxModules), 0);

    seen(true, 480200);
    advance();
    EXPECT_EQ(pass_.serialNumber(0), 480200) << "each tick's own read";
    pass_.startOver();
    EXPECT_EQ(pass_.serialNumber(0), 0) << "a new module list has read none";
}

TEST_F(ModulePassTest, TheHeaderIsDueOnceAndAgainOnlyForAConnectedModule)
{
    // Asking again has an effect only in the Connected state. Before the first connection, and
    // after a loss, the request is dropped and the state stays as it was.
    pass_.headerDueAgain(0);
    EXPECT_EQ(pass_.state(0), ModulePass::Connecting) << "never seen connected";
    seen(true, 480123);
    advance();
    EXPECT_TRUE(pass_.takeHeaderDue(0));
    EXPECT_FALSE(pass_.takeHeaderDue(0));
    EXPECT_EQ(pass_.state(0), ModulePass::Connected);
    pass_.headerDueAgain(0);
    EXPECT_TRUE(pass_.takeHeaderDue(0));

    seen(false, 0);
    advance();
    pass_.headerDueAgain(0);
    EXPECT_EQ(pass_.state(0), ModulePass::Lost) << "a lost module shows no header";
    EXPECT_FALSE(pass_.takeHeaderDue(ModulePass::kMaxModules));
}

TEST_F(ModulePassTest, ModulesThatReadItemByItemNeverMakeThePassWait)
{
    // Both kinds of pass are tried over three ticks each. forgetReads() between them keeps reads
    // noted in the first round out of the second.
    for (const bool sweep : {false, true}) {
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_FALSE(pass_.waitsForReads(*modules_[0], sweep, list())) << "tick " << tick;
            EXPECT_EQ(pass_.takeReadAhead(), nullptr);
            EXPECT_FALSE(pass_.readWaiting());
        }
        pass_.forgetReads();
    }
}

TEST_F(ModulePassTest, RowsRunFromTheTopAndAChosenModuleHasItsPassNext)
{
    pass_.passDueNext();
    // With 32 rows to a module, the row now lies beyond every valid one, so the pass counts as
    // finished and the next can begin.
    EXPECT_GE(pass_.row(), ModulePass::kMaxModules * 32) << "past any module's last row";
    pass_.rowsFromTheTop();
    EXPECT_EQ(pass_.row(), 0);
    pass_.nextRow();
    EXPECT_EQ(pass_.row(), 1);

    EXPECT_FALSE(pass_.sweeping());
    {
        // A Sweep marks the pass as sweeping for as long as it is in scope. Leaving the inner
        // block must not clear the mark that the outer one still needs.
        const ModulePass::Sweep outer(pass_);
        {
            const ModulePass::Sweep inner(pass_);
        }
        EXPECT_TRUE(pass_.sweeping()) << "an inner sweep leaves the outer one under way";
    }
    EXPECT_FALSE(pass_.sweeping());
}

}  // namespace
