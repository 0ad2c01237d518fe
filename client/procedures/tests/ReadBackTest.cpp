// The sequences' read-back step: set, read back until the value matches or
// the attempts run out, log the attempts left, give up with a reason; and
// nothing more once the module is gone.
#include <gtest/gtest.h>

#include "SequenceRig.h"
#include "client/procedures/ReadBack.h"

namespace {

using Step = ReadBack::Step;

struct Case {
    const char* name;
    QList<QVariant> wrongReadsFirst;  // read back before the value written
    bool pinned;                      // the module never takes the value
    bool goneAtFirstPause;
    Step step;
    QStringList log;
    int reads;
    int giveUps;
};

TEST(ReadBackStep, SetsReadsBackLogsAndGivesUp)
{
    const Case cases[] = {
        {"at once", {}, false, false, Step::Matched, {"Control[0]:  timeout = 4"}, 1, 0},
        {"on the third read", {7u, 7u}, false, false, Step::Matched, {"Control[0]:  timeout = 2"}, 3, 0},
        {"never", {}, true, false, Step::GaveUp, {"Control[0]:  timeout = 0"}, 4, 1},
        {"module gone", {7u}, false, true, Step::Gone, {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceRig rig(1);
        rig.module->values_["GetChannelControl/0"] = 7u;
        rig.module->queued_["GetChannelControl/0"] = c.wrongReadsFirst;
        if (c.pinned)
            rig.module->pinned_ << "GetChannelControl/0";
        if (c.goneAtFirstPause)
            rig.onPause = [&rig] { rig.removeModule(); };
        SequenceContext context = rig.context();
        const ReadBack readBack(context.pause, context.module, context.log);

        int giveUps = 0;
        int reads = 0;
        const Step step = readBack.setThenCheck(
            4, "Control[0]: ", [&] { context.module->SetChannelControl(0, 0x0408u); },
            [&] {
                ++reads;
                return context.module->GetChannelControl(0);
            },
            [](quint32 read) { return read == 0x0408u; }, [&] { ++giveUps; });

        EXPECT_EQ(step, c.step);
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(giveUps, c.giveUps);
        EXPECT_EQ(rig.pauses, c.reads - (c.step == Step::Matched || c.pinned ? 1 : 0));
    }
}

}  // namespace
