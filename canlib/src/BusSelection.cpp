/*
 * Turns environment settings into the plugin and interface name of a channel and into the send
 * pause. Both functions ask the EnvLookup they are given, so a caller can supply settings of its
 * own; processEnv is the lookup that reads the real environment. Nothing is kept between calls.
 */
#include "BusSelection.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vorncan {

namespace {

std::optional<long> parseWhole(const std::string& text)
{
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is not a digit, so "0x10" ends at the x, short
    // of end, and is refused rather than read as 0.
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

std::string nonEmpty(const EnvLookup& env, const char* name, const char* fallback)
{
    const auto value = env(name);
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::optional<std::string> processEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<BusSelection> selectBus(int channel, const EnvLookup& env, std::string* error)
{
    BusSelection selection;
    selection.plugin = nonEmpty(env, "VORN_CAN_PLUGIN", "socketcan");

    const auto portBase = env("VORN_CAN_PORT_BASE");
    if (selection.plugin == "virtualcan" && portBase && !portBase->empty()) {
        const auto base = parseWhole(*portBase);
        // The upper limit is on the sum: base 65530 gives channel 5 port 65535 but refuses channel
        // 6.
        if (!base || *base < 1 || *base + channel > 65535) {
            if (error)
                *error = "VORN_CAN_PORT_BASE \"" + *portBase + "\" is not a usable TCP port";
            return std::nullopt;
        }
        selection.interfaceName = "tcp://127.0.0.1:" + std::to_string(*base + channel) + "/can0";
        return selection;
    }

    const std::string pattern = nonEmpty(env, "VORN_CAN_INTERFACE", "can%1");
    const std::string number = std::to_string(channel);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Inserted digits are not scanned again, and a lone "%" at the end is copied unchanged.
        if (pattern.compare(i, 2, "%1") == 0) {
            selection.interfaceName += number;
            ++i;
        } else {
            selection.interfaceName += pattern[i];
        }
    }
    return selection;
}

int configuredSendPauseMs(const EnvLookup& env)
{
    const auto text = env("VORN_CAN_SEND_PAUSE_MS");
    if (!text)
        return 0;
    const auto value = parseWhole(*text);
    if (!value || *value <= 0)
        return 0;
    // Clamped while still a long, so the narrowing cast stays in range: 90000 gives 60000.
    return static_cast<int>(std::min<long>(*value, kMaxSendPauseMs));
}

}  // namespace vorncan
