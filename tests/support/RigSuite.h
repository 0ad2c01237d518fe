#pragma once
// One rig shared by the tests of a suite: started before the first test,
// ended after the last.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Rig.h"

namespace vorntest {

template <typename Suite>
class RigSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = std::make_unique<Rig>(Suite::options()); }
    static void TearDownTestSuite()
    {
        if (!rig_)
            return;
        const std::string problem = rig_->stop();
        if (!problem.empty())
            ADD_FAILURE() << problem;
        rig_.reset();
    }
    void SetUp() override { ASSERT_TRUE(rig_ && rig_->ok()) << (rig_ ? rig_->failure() : "no rig"); }

    static Rig& rig() { return *rig_; }
    static OpcClient& opc() { return rig_->opc(); }

    // Waits until the module is alive and, with nominals, until its nominal
    // voltage reads good (the range of its set values is known).
    static ::testing::AssertionResult comesOnline(const Device& d, bool nominals = false)
    {
        if (!boolBecomes(d.item("Alive"), true))
            return ::testing::AssertionFailure() << d.name() << " did not come online";
        if (nominals && !eventually([&] {
                bool good = false;
                opc().getFloat(d.channelItem(1, "NominalV"), &good);
                return good;
            }))
            return ::testing::AssertionFailure() << d.name() << " nominal values";
        return ::testing::AssertionSuccess();
    }

    // Waits until the item reads good and within the tolerance of the expected value.
    static bool floatBecomes(const std::string& id, const std::function<double()>& expected, double tolerance)
    {
        return eventually([&] {
            bool ok = false;
            const float value = opc().getFloat(id, &ok);
            return ok && std::fabs(value - expected()) <= tolerance;
        });
    }
    static bool boolBecomes(const std::string& id, bool expected)
    {
        return eventually([&] {
            bool ok = false;
            const bool value = opc().getBool(id, &ok);
            return ok && value == expected;
        });
    }
    static bool simBecomes(const Device& d, const std::string& channel, const std::string& name,
                           const std::string& expected)
    {
        return eventually([&] { return rig().simGet(d, channel, name) == expected; });
    }
    static bool simNumberBecomes(const Device& d, const std::string& channel, const std::string& name,
                                 double expected, double tolerance)
    {
        return eventually(
            [&] { return std::fabs(rig().simNumber(d, channel, name) - expected) <= tolerance; });
    }

    // Unmutes a module the test muted and waits until it is back: alive, the
    // channel's measured voltage reading good and its serial number read again.
    static void unmuteAndExpectBack(const Device& d, int channel)
    {
        ASSERT_TRUE(rig().simCommand("unmute", d));
        EXPECT_TRUE(boolBecomes(d.item("Alive"), true));
        EXPECT_TRUE(eventually([&] {
            bool good = false;
            opc().getFloat(d.channelItem(channel, "VMeas"), &good);
            return good;
        }));
        EXPECT_TRUE(eventually([&] { return opc().getString(d.item("DeviceID")) == d.serial; }))
            << opc().getString(d.item("DeviceID"));
    }

    // A condition of a channel (or the module's regulation-error word,
    // condition "regerr") latches the channel's bit in a status register item
    // and raises an alarm bit; writing the bit to the item clears the
    // simulator's register and the alarm.
    static void raiseAndClearStatusRegister(const Device& d, int channel, const std::string& condition,
                                            const std::string& item, const std::string& simRegister,
                                            unsigned alarmBit)
    {
        const unsigned mask = 1u << channel;
        const bool moduleWord = condition == "regerr";
        ASSERT_TRUE(moduleWord ? rig().simSet(d, "-", "regerr", std::to_string(mask))
                               : rig().simSet(d, std::to_string(channel), condition, "1"));
        EXPECT_TRUE(boolBecomes(d.item("Alarm"), true));
        EXPECT_TRUE(eventually([&] { return (opc().getU8(d.item("AlarmInformation")) & alarmBit) != 0; }))
            << int(opc().getU8(d.item("AlarmInformation")));
        EXPECT_TRUE(eventually([&] { return opc().getU32(d.item(item)) == mask; }))
            << opc().getU32(d.item(item));

        if (!moduleWord) {
            ASSERT_TRUE(rig().simSet(d, std::to_string(channel), condition, "0"));
        }
        opc().setU32(d.item(item), mask);
        EXPECT_TRUE(simBecomes(d, "-", simRegister, "0")) << rig().simGet(d, "-", simRegister);
        EXPECT_TRUE(boolBecomes(d.item("Alarm"), false)) << int(opc().getU8(d.item("AlarmInformation")));
    }

private:
    static inline std::unique_ptr<Rig> rig_;
};

}  // namespace vorntest
