// A scanned module against the stand-in library: log-on, identity decoding,
// extended information and the log-on requests waiting in the set-aside buffer.
#include <gtest/gtest.h>

#include <algorithm>

#include "StandinCan.h"
#include "configtool/can/CANLibrary.h"
#include "configtool/can/ScannedModule.h"

namespace {

using Calls = std::vector<std::string>;

class ScannedModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin::reset();
        bound_ = std::make_unique<CANLibrary>(STANDIN_LIBRARY);
        can_ = bound_.get();
    }
    void TearDown() override
    {
        const auto violations = standin::violations();
        EXPECT_TRUE(violations.empty()) << violations.front();
    }
    // The identity answer of the module at id word 0x1228 (line 1).
    static void answerIdentity(std::vector<quint8> data)
    {
        standin::answerRead(0x1229, 0xE0, {0x228, std::move(data)});
    }

    std::unique_ptr<CANLibrary> bound_;
    std::unique_ptr<CANLibrary> unbound_ = CANLibrary::unbound();
    const CANLibrary* can_ = nullptr;  // the binding the modules are handed
};

TEST_F(ScannedModuleTest, LogOnAndOffUseTheIdWithoutBitZero)
{
    const ScannedModule module(0x1229, 24);
    EXPECT_EQ(module.canId(), 0x1228);
    module.setLogOn(*can_, true);
    module.setLogOn(*can_, false);
    EXPECT_EQ(standin::takeCalls(), (Calls{"LogOnOff 1228 1", "LogOnOff 1228 0"}));
}

TEST_F(ScannedModuleTest, IdentityDecodesSerialFirmwareAndChannelsByClass)
{
    struct Case {
        quint8 deviceClass;
        std::vector<quint8> answer;  // D0 to D6
        const char* serial;
        quint32 serialNumber;
        const char* firmware;
        int channels;
    };
    const Case cases[] = {
        {24, {0xE0, 0x00, 0x01, 0x23, 0x13, 0x05, 0x12}, "123", 123, "3.05", 18},
        {0, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 0x08}, "480123", 480123, "2.15", 16},  // class 0: always 16
        {5, {0xE0, 0x00, 0x5A, 0x12, 0x01, 0x00, 0x12}, "5a12", 5, "1.00", 12},         // packed decimal
        {8, {0xE0, 0x00, 0xA0, 0x12, 0x01, 0x00, 0x0A}, "a012", 0, "1.00", 10},
        {2, {0xE0, 0x00, 0x00, 0x00, 0xFA, 0xBC, 0x0A}, "0", 0, ":.;<", 10},  // above 9: the next characters
        {24, {0xE0, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x20, 0x99}, "ffffff", 0, "0.00", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        ScannedModule module(0x1228, c.deviceClass);
        answerIdentity(c.answer);
        const ModuleIdentity identity = module.readIdentity(*can_);
        EXPECT_EQ(identity.quality, 192);
        EXPECT_EQ(identity.serial, c.serial);
        EXPECT_EQ(module.serialNumber(), c.serialNumber);
        EXPECT_EQ(identity.firmware, c.firmware);
        EXPECT_EQ(identity.channels, c.channels);
        EXPECT_EQ(identity.time, standin::kFrameTime);
    }
}

TEST_F(ScannedModuleTest, IdentityRequestDrainsTheSetAsideBufferFirst)
{
    standin::setAside({0x0228, {0xD8, 0x00, 24}});
    standin::setAside({0x0028, {0xC0, 0x27, 0x00}});  // a status frame: dropped
    standin::setAside({0x0031, {0xD8, 0x00, 5}});     // bit 0 set: the reply goes to 0x030
    standin::setAside({0x0238, {}});                  // an empty frame carries no command
    ScannedModule module(0x1228, 24);
    module.readIdentity(*can_);
    EXPECT_EQ(standin::takeCalls(), (Calls{"ReadfBuff 0000", "Write2Can 0228 [d8 01]", "ReadfBuff 0000",
                                           "ReadfBuff 0000", "Write2Can 0030 [d8 01]", "ReadfBuff 0000",
                                           "ReadfBuff 0000", "WriteReadfCan 1229 [e0]"}));
}

// Only a log-on request that the scan's table takes is answered: a frame
// starting with 0xD8 from an identifier that is no module's, too short to
// carry a class, or of a class the scan does not take gets nothing.
TEST_F(ScannedModuleTest, OnlyLogOnRequestsTheTableTakesAreAnswered)
{
    struct Case {
        standin::Frame frame;
        bool answered;
    };
    const Case cases[] = {
        {{0x0228, {0xD8, 0x00, 24}}, true},
        {{0x0242, {0xD8, 0x00, 24}}, false},  // bit 1: no module's identifier
        {{0x0448, {0xD8, 0x00, 24}}, false},  // above the modules' identifiers
        {{0x022C, {0xD8, 0x00, 24}}, false},  // bit 2
        {{0x0031, {0xD8}}, false},            // no class
        {{0x0228, {0xD8, 0x00}}, false},      // no class
        {{0x0228, {0xD8, 0x00, 99}}, false},  // a class the scan does not take
    };
    for (const Case& c : cases) {
        standin::setAside(c.frame);
        ScannedModule::handlePendingFrames(*can_);
        const Calls calls = standin::takeCalls();
        const bool answered = std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("Write2Can", 0) == 0;
        });
        EXPECT_EQ(answered, c.answered) << std::hex << c.frame.id;
    }
}

TEST_F(ScannedModuleTest, AFailedIdentityKeepsWhatWasReadWithQualityZero)
{
    ScannedModule module(0x1228, 24);
    EXPECT_EQ(module.readIdentity(*can_).quality, 0);
    EXPECT_EQ(module.readIdentity(*can_).channels, 0);
    EXPECT_EQ(module.serialNumber(), 0u);

    answerIdentity({0xE0, 0x00, 0x01, 0x23, 0x13, 0x05, 0x08});
    EXPECT_EQ(module.readIdentity(*can_).quality, 192);
    answerIdentity({});
    const ModuleIdentity kept = module.readIdentity(*can_);
    EXPECT_EQ(kept.quality, 0);
    EXPECT_EQ(kept.serial, "123");
    EXPECT_EQ(kept.channels, 8);
}

TEST_F(ScannedModuleTest, AnAnswerTooShortForTheIdentityFails)
{
    // D6, the channel count, is missing: only class 0 does without it.
    ScannedModule newer(0x1228, 24);
    answerIdentity({0xE0, 0x00, 0x01, 0x23, 0x13, 0x05});
    EXPECT_EQ(newer.readIdentity(*can_).quality, 0);
    ScannedModule older(0x1228, 0);
    EXPECT_EQ(older.readIdentity(*can_).quality, 192);
    EXPECT_EQ(older.readIdentity(*can_).channels, 16);
    // A module's log-on request taken for the answer is no identity.
    answerIdentity({0xD8, 0x00, 24});
    EXPECT_EQ(newer.readIdentity(*can_).quality, 0);
}

TEST_F(ScannedModuleTest, ExtendedInformationIsOneRequestAfterTheDrain)
{
    standin::setAside({0x0228, {0xD8, 0x00, 24}});
    const ScannedModule module(0x1228, 24);
    module.readExtendedInfo(*can_);
    EXPECT_EQ(standin::takeCalls(), (Calls{"ReadfBuff 0000", "Write2Can 0228 [d8 01]", "ReadfBuff 0000",
                                           "WriteReadfCan 1229 [12 03]"}));
}

TEST_F(ScannedModuleTest, ABusyBufferIsDrainedInBoundedSteps)
{
    for (int i = 0; i < ScannedModule::kMaxPendingFrames + 10; ++i)
        standin::setAside({0x0028, {0xC0, 0, 0}});
    ScannedModule::handlePendingFrames(*can_);
    EXPECT_EQ(standin::takeCalls().size(), std::size_t(ScannedModule::kMaxPendingFrames));
    ScannedModule::handlePendingFrames(*can_);
    EXPECT_EQ(standin::takeCalls().size(), 11u) << "the rest, and the empty read";
}

TEST_F(ScannedModuleTest, ModulesSortBySerialNumberThoseNeverReadFirst)
{
    std::vector<std::unique_ptr<ScannedModule>> modules;
    for (quint8 serialLow : {0x40, 0x00, 0x07}) {
        modules.push_back(std::make_unique<ScannedModule>(0x1228 + 8 * modules.size(), 24));
        if (serialLow) {
            standin::answerRead(modules.back()->canId() | 1, 0xE0, {0, {0xE0, 0, 0, serialLow, 0x10, 0, 8}});
            modules.back()->readIdentity(*can_);
        }
    }
    std::sort(modules.begin(), modules.end(),
              [](const auto& a, const auto& b) { return serialLessThan(*a, *b); });
    EXPECT_EQ(modules[0]->serialNumber(), 0u);
    EXPECT_EQ(modules[1]->serialNumber(), 7u);
    EXPECT_EQ(modules[2]->serialNumber(), 40u);
}

TEST_F(ScannedModuleTest, WithoutABindingNothingIsSentAndNothingRead)
{
    can_ = unbound_.get();
    ScannedModule module(0x1228, 24);
    module.setLogOn(*can_, true);
    EXPECT_EQ(module.readIdentity(*can_).quality, 0);
    module.readExtendedInfo(*can_);
    EXPECT_TRUE(standin::takeCalls().empty());
}

}  // namespace
