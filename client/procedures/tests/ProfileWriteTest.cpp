// The write of a module profile, without a window: what it tells the write
// log and the log sink, where it gives up, and that a module removed during
// the write ends it with nothing more sent or said.
#include <gtest/gtest.h>

#include "SequenceRig.h"
#include "client/procedures/ModuleProfile.h"
#include "client/procedures/ProfileWrite.h"

namespace {

// The status bit the write waits for after asking for STOP.
constexpr quint32 kStop = 0x0004;

// The two channels have different values, so a mixed-up index would show in the recorded calls.
// The control word 0x1000 lies outside the bits the sequence adds, which makes it easy to follow
// through the save.
ModuleProfile twoChannels()
{
    ModuleProfile profile;
    profile.control = 0x1000;
    profile.channels[0].control = 0x0008;
    profile.channels[0].voltageMaxSet = 3000.0f;
    profile.channels[0].currentMaxSet = 0.003f;
    profile.channels[0].voltageSet = 100.0f;
    profile.channels[1].voltageMaxSet = 2500.0f;
    profile.channels[1].currentMaxSet = 0.0005f;
    profile.channels[1].voltageSet = 200.0f;
    return profile;
}

struct ProfileWriteRun : SequenceRig {
    // The module reports STOP from the start, so the wait for it matches on its first read.
    ProfileWriteRun() : SequenceRig(2) { module->values_["GetModuleStatus"] = kStop; }

    void run(const ModuleProfile& profile)
    {
        ProfileWrite(context(), [this](const QString& line) { progress_ << line; }).run(profile);
    }

    QStringList progress_;
};

// The plain run: each value matches on its first read, so each log line shows its full number of
// attempts, 200, 500 or 5000.
TEST(ProfileWrite, LogsEveryReadBackAndTheSave)
{
    ProfileWriteRun rig;
    // The save request is seen at once, and the module has saved at the next read.
    rig.module->queued_["GetModuleControl"] = {0x9044u, 0x1044u};
    rig.run(twoChannels());

    EXPECT_EQ(rig.progress_, QStringList{"\nSetting Module to mode STOP ..."});
    EXPECT_EQ(rig.log, (QStringList{
                           "Control[0]:  timeout = 200",
                           "Vnominal[0]: timeout = 200",
                           "Inominal[0]: timeout = 200",
                           "Control[1]:  timeout = 200",
                           "Vnominal[1]: timeout = 200",
                           "Inominal[1]: timeout = 200",
                           "Control.saveSetValues: timeout = 500, control = 9044",
                           "Control.saveSetValues: timeout = 5000, control = 1044",
                       }));
    EXPECT_EQ(rig.promptTexts("information"), QStringList{"Profile written into device!"});
    EXPECT_EQ(rig.module->callsOf("SetChannelVoltageSet"),
              (QStringList{"SetChannelVoltageSet(0, 100)", "SetChannelVoltageSet(1, 200)"}));
    // 4160 is 0x1040: the last word read, 0x1044, without stop, and with clear-events set again.
    EXPECT_EQ(rig.module->log().constLast(), "SetModuleControl(4160)");
}

TEST(ProfileWrite, AValueNotReadBackEndsTheWriteBeforeTheSave)
{
    ProfileWriteRun rig;
    // A pinned value does not follow its setter, so all 200 reads fail and the message shows the 0
    // still held.
    rig.module->pinned_ << "GetChannelCurrentNominal/1";
    rig.run(twoChannels());

    EXPECT_EQ(rig.log.constLast(), "Inominal[1]: timeout = 0");
    EXPECT_EQ(rig.promptTexts("information"),
              QStringList{"Error setting Channel 1 CurrentMaxSet to 0.5 mA (read back 0 mA). Giving up."});
    // Channel 0 was completed before channel 1 failed, and its set voltage had already gone out.
    EXPECT_EQ(rig.module->callsOf("SetChannelVoltageSet"), QStringList{"SetChannelVoltageSet(0, 100)"});
    // 4164 is 0x1044, the stop request. Being the sole control write, it shows that neither the
    // save nor the release from STOP was sent.
    EXPECT_EQ(rig.module->callsOf("SetModuleControl"), QStringList{"SetModuleControl(4164)"});
}

TEST(ProfileWrite, AModuleRemovedDuringTheWriteEndsItSilently)
{
    ProfileWriteRun rig;
    rig.module->queued_["GetChannelVoltageNominal/1"] = {0.0f};  // one read short: a pause
    rig.onPause = [&rig] {
        // Other pauses pass by; the module goes in the one that follows the wrong nominal read of
        // channel 1.
        if (rig.module && rig.module->calls_.constLast() == "GetChannelVoltageNominal(1)")
            rig.removeModule();
    };
    rig.run(twoChannels());

    ASSERT_FALSE(rig.module);
    EXPECT_TRUE(rig.prompts.calls_.isEmpty());
    // The interrupted Vnominal[1] step leaves no line of its own, as the attempts left are not
    // logged for a module that is gone.
    EXPECT_EQ(rig.log.constLast(), "Control[1]:  timeout = 200");
}

}  // namespace
