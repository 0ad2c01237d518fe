/*
 * Turns one configuration line into a ConfigLineEntry, or into nothing when a field is missing or
 * out of range. parseConfigLine strips the line end, has splitTokens cut at most five tokens and
 * checks the three numbers through parseDecimal before it fills the entry. isDeviceBaseIdentifier
 * is a separate check that parsing does not call, so a parsed entry may still hold an identifier
 * that does not suit its name.
 */
#include "ConfigLineParser.h"

#include <charconv>
#include <vector>

namespace {

std::vector<std::string> splitTokens(const std::string& text, std::size_t maxTokens)
{
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (tokens.size() < maxTokens) {
        pos = text.find_first_not_of(" \t", pos);
        if (pos == std::string::npos)
            break;
        std::size_t end = text.find_first_of(" \t", pos);
        if (end == std::string::npos)
            end = text.size();
        tokens.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

// A whole token of decimal digits that fits 32 bits.
std::optional<std::uint32_t> parseDecimal(const std::string& token)
{
    std::uint32_t value = 0;
    const char* first = token.data();
    const char* last = first + token.size();
    auto [end, ec] = std::from_chars(first, last, value, 10);
    // Both tests are needed: "12a" converts without error but stops at the "a", while an empty
    // token or a number past 32 bits sets the error.
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

}  // namespace

bool isDeviceBaseIdentifier(const std::string& deviceName, std::uint32_t identifier)
{
    const std::uint32_t first = deviceName.find("crate") != std::string::npos ? 0x600 : 0x200;
    // For a module this admits 0x200, 0x208 and so on up to 0x3F8.
    return identifier >= first && identifier <= first + 0x1F8 && identifier % 8 == 0;
}

std::optional<ConfigLineEntry> parseConfigLine(const std::string& text)
{
    // A line read in text mode may still carry the carriage return of CR LF.
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();

    const std::vector<std::string> tokens = splitTokens(line, 5);
    if (tokens.size() < 5)
        return std::nullopt;
    const auto identifier = parseDecimal(tokens[2]);
    const auto deviceClass = parseDecimal(tokens[3]);
    const auto channels = parseDecimal(tokens[4]);
    if (!identifier || *identifier > kMaxIdentifier)
        return std::nullopt;
    if (!deviceClass)
        return std::nullopt;
    if (!channels || *channels > kMaxChannels)
        return std::nullopt;

    ConfigLineEntry entry;
    entry.lineName = tokens[0];
    entry.deviceName = tokens[1];
    entry.identifier = static_cast<std::uint16_t>(*identifier);
    // Any 32-bit class is accepted and its low byte kept: 300 becomes 44.
    entry.deviceClass = static_cast<std::uint8_t>(*deviceClass % 256);
    entry.channelCount = static_cast<std::uint8_t>(*channels % 256);
    return entry;
}
