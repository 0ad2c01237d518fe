/*
 * Checks how environment variables and a channel number become a Qt plugin name, an interface name
 * and a send pause. The tests pass a map-backed lookup instead of changing the process
 * environment, so the cases cannot influence each other.
 */
#include "BusSelection.h"

#include <gtest/gtest.h>

#include <map>

using vorncan::configuredSendPauseMs;
using vorncan::selectBus;

namespace {

vorncan::EnvLookup envOf(std::map<std::string, std::string> values)
{
    // The map is captured by value because the lookup outlives this call. A missing name gives
    // nullopt, which stays distinct from a variable set to an empty string.
    return [values](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

struct SelectionCase {
    std::map<std::string, std::string> env;
    int channel;
    std::string plugin;
    std::string interfaceName;
};

}  // namespace

TEST(BusSelection, FollowsTheEnvironment)
{
    // Unset and empty variables give the same defaults. Each %1 in the interface pattern becomes
    // the channel number, so a%1b%1 on channel 12 is a12b12. With a port base, the channel is
    // added to the port and the name stays can0: 35000 and channel 13 give port 35013.
    const std::vector<SelectionCase> cases = {
        {{}, 0, "socketcan", "can0"},
        {{}, 15, "socketcan", "can15"},
        {{{"VORN_CAN_PLUGIN", ""}, {"VORN_CAN_INTERFACE", ""}}, 4, "socketcan", "can4"},
        {{{"VORN_CAN_INTERFACE", "vcan%1"}}, 3, "socketcan", "vcan3"},
        {{{"VORN_CAN_INTERFACE", "a%1b%1"}}, 12, "socketcan", "a12b12"},
        {{{"VORN_CAN_INTERFACE", "fixed"}}, 7, "socketcan", "fixed"},
        {{{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_PORT_BASE", "35000"}},
         0,
         "virtualcan",
         "tcp://127.0.0.1:35000/can0"},
        {{{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_PORT_BASE", "35000"}},
         13,
         "virtualcan",
         "tcp://127.0.0.1:35013/can0"},
        // The port base decides over a pattern on the virtual bus...
        {{{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_PORT_BASE", "35000"}, {"VORN_CAN_INTERFACE", "x%1"}},
         1,
         "virtualcan",
         "tcp://127.0.0.1:35001/can0"},
        // ...and means nothing to other plugins.
        {{{"VORN_CAN_PORT_BASE", "35000"}}, 1, "socketcan", "can1"},
        {{{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_INTERFACE", "tcp://127.0.0.1:40000/can%1"}},
         1,
         "virtualcan",
         "tcp://127.0.0.1:40000/can1"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto selection = selectBus(c.channel, envOf(c.env), &error);
        // Stops the test here on failure, since the next lines dereference the selection.
        ASSERT_TRUE(selection) << error;
        EXPECT_EQ(selection->plugin, c.plugin);
        EXPECT_EQ(selection->interfaceName, c.interfaceName);
    }
}

TEST(BusSelection, RefusesAnUnusablePortBase)
{
    // 65535 is a valid port in itself, but channel 1 would need 65536. Trailing text, as in
    // 35000x, is refused rather than cut off.
    for (const std::string base : {"abc", "0", "-5", "35000x", "65535", "99999999999999999999"}) {
        std::string error;
        EXPECT_FALSE(
            selectBus(1, envOf({{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_PORT_BASE", base}}), &error))
            << base;
        EXPECT_NE(error.find(base), std::string::npos) << error;
    }
}

TEST(BusSelection, SendPauseComesFromTheEnvironment)
{
    // Negative values and text that is not wholly a number fall back to 0, and large values are
    // capped at 60000. The nullopt case leaves the variable unset.
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, 0}, {"7", 7}, {"0", 0}, {"-3", 0}, {"x", 0}, {"5ms", 0}, {"999999", 60000},
    };
    for (const auto& [text, expected] : cases) {
        std::map<std::string, std::string> env;
        if (text)
            env["VORN_CAN_SEND_PAUSE_MS"] = *text;
        EXPECT_EQ(configuredSendPauseMs(envOf(env)), expected) << text.value_or("(unset)");
    }
}
