#pragma once
#include <functional>
#include <optional>
#include <string>

namespace vorncan {

// Which Qt CAN bus plugin and interface a hardware channel uses.
struct BusSelection {
    std::string plugin;
    std::string interfaceName;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnv(const char* name);

// VORN_CAN_PLUGIN (default "socketcan"). With "virtualcan" and VORN_CAN_PORT_BASE
// set, channel c uses "tcp://127.0.0.1:<base + c>/can0". Otherwise the pattern
// VORN_CAN_INTERFACE (default "can%1") with every %1 replaced by the channel.
// An unusable port base gives no selection and a reason in *error.
std::optional<BusSelection> selectBus(int channel, const EnvLookup& env, std::string* error);

// VORN_CAN_SEND_PAUSE_MS: the pause before each send, 0 when unset or not a
// positive whole number, at most kMaxSendPauseMs.
constexpr int kMaxSendPauseMs = 60000;
int configuredSendPauseMs(const EnvLookup& env);

}  // namespace vorncan
