/*
 * Checks one device line of the configuration and reports either why it is dropped or what was
 * read from it, with notes on oddities that do not stop it. checkConfigLine splits the text,
 * converts the numbers and runs its tests in a fixed order up to the first failure, so a report
 * holds one reason; an empty whyDropped means the line is accepted. Tests that use a number come
 * after the test that it was readable.
 */
#include "OpcConfigLines.h"

#include <algorithm>
#include <charconv>

namespace {

// The largest 11-bit CAN identifier, 2047.
constexpr std::uint32_t kMaxIdentifier = 0x7FF;
constexpr std::uint32_t kMaxChannels = 32;
constexpr std::uint32_t kMaxOlderSeriesChannels = 16;

// Splits at runs of blanks, so leading and trailing blanks or a CR at the line end make no empty
// fields.
std::vector<std::string> fields(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        pos = text.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos)
            return out;
        // The last field may have no blank after it; the search then gives npos, which min turns
        // into the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
        out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
}

// A whole field of decimal digits that fits 32 bits.
std::optional<std::uint32_t> decimal(const std::string& field)
{
    std::uint32_t value = 0;
    const char* last = field.data() + field.size();
    const auto [end, ec] = std::from_chars(field.data(), last, value, 10);
    // Digits followed by something else, as in 12x, stop the conversion before the end. An empty
    // field, a sign or a value beyond 32 bits sets the error code.
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

bool isOlderSeries(std::uint32_t deviceClass)
{
    return deviceClass <= 8;
}

bool isNewerSeries(std::uint32_t c)
{
    return (c >= 21 && c <= 28) || (c >= 39 && c <= 41) || c == 60 || c == 70 || c == 90;
}

std::string quote(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string listOf(const std::vector<std::string>& names)
{
    if (names.empty())
        return "none";
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Devices answer on their base identifier and the seven after it: any other
// identifier would put this device's frames on another device's.
std::optional<std::string> whyNoBaseIdentifier(const std::string& deviceName, std::uint32_t identifier)
{
    const bool crate = deviceName.find("crate") != std::string::npos;
    // Modules run from 512 to 1016 and crates from 1536 to 2040, 64 steps of 8 each. Both starts
    // are multiples of 8, so the remainder alone shows whether the step is right: for a module 520
    // passes and 516 does not.
    const std::uint32_t first = crate ? 0x600 : 0x200;
    const std::uint32_t last = first + 0x1F8;
    if (identifier >= first && identifier <= last && identifier % 8 == 0)
        return std::nullopt;
    return "the identifier " + std::to_string(identifier) + " is no " + (crate ? "crate" : "module") +
           "'s base identifier (" + std::to_string(first) + " + 8 x " + (crate ? "number" : "address") +
           ": " + std::to_string(first) + ", " + std::to_string(first + 8) + ", ... " + std::to_string(last) +
           "), and its frames would reach another device";
}

}  // namespace

ConfigLineReport checkConfigLine(const std::string& text, const std::vector<std::string>& openLines)
{
    ConfigLineReport r;
    const std::vector<std::string> f = fields(text);
    if (f.size() < 5) {
        r.whyDropped = "it has " + std::to_string(f.size()) +
                       " of the five fields (line, device name, identifier, class, channel count)";
        return r;
    }
    if (f.size() > 5)
        r.notes.push_back("the fields after the fifth are not used");

    const auto identifier = decimal(f[2]);
    const auto deviceClass = decimal(f[3]);
    const auto channels = decimal(f[4]);
    r.lineName = f[0];
    r.deviceName = f[1];
    // Names and identifier are stored before the tests, so the report on a dropped line can still
    // say which device it was about. An unreadable identifier leaves the field's initial value.
    if (identifier)
        r.identifier = *identifier;

    // The order of the branches matters: the base identifier test at the end dereferences
    // identifier, which the second branch has shown to be present.
    if (std::find(openLines.begin(), openLines.end(), f[0]) == openLines.end()) {
        r.whyDropped = "no CAN line " + quote(f[0]) + " is open (open: " + listOf(openLines) +
                       "; the ini file's Channel lines open them)";
    } else if (!identifier || *identifier > kMaxIdentifier) {
        r.whyDropped = "the identifier " + quote(f[2]) + " is not a decimal number from 0 to 2047";
    } else if (!deviceClass) {
        r.whyDropped = "the class " + quote(f[3]) + " is not a decimal number";
    } else if (!channels || *channels > kMaxChannels) {
        r.whyDropped = "the channel count " + quote(f[4]) + " is not a decimal number from 0 to 32";
    } else if (f[1].find("crate") == std::string::npos && f[1].find("ma") == std::string::npos) {
        r.whyDropped =
            "the device name " + quote(f[1]) + " names neither a crate (\"crate\") nor a module (\"ma\")";
    } else if (const auto why = whyNoBaseIdentifier(f[1], *identifier)) {
        r.whyDropped = *why;
    }
    if (!r.whyDropped.empty())
        return r;

    // All three numbers are known to be present here. Only the low eight bits of the class count
    // from now on: 277 becomes 21 and is served as such, with a note.
    const std::uint32_t servedClass = *deviceClass % 256;
    if (servedClass != *deviceClass)
        r.notes.push_back("the class " + std::to_string(*deviceClass) + " is taken modulo 256 as " +
                          std::to_string(servedClass));
    // A crate is accepted whatever its class, and its channel count has only the general limit of
    // 32. A name with both words counts as a crate.
    if (f[1].find("crate") != std::string::npos)
        return r;
    if (isOlderSeries(servedClass)) {
        // The tighter limit holds for the older series only: class 3 with 17 channels is dropped,
        // while class 21 may have up to 32.
        if (*channels > kMaxOlderSeriesChannels)
            r.whyDropped = "a module of class " + std::to_string(servedClass) + " has at most " +
                           std::to_string(kMaxOlderSeriesChannels) + " channels, not " +
                           std::to_string(*channels);
    } else if (!isNewerSeries(servedClass)) {
        r.whyDropped = "the module class " + std::to_string(servedClass) +
                       " is not served (0 to 8, 21 to 28, 39 to 41, 60, 70 and 90 are)";
    }
    return r;
}
