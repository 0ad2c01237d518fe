/*
 * Text helpers without state for the configuration readers; a missing number or value comes back
 * as an empty optional, so it differs from a real 0 or an empty text.
 */
#include "TextRules.h"

#include <climits>

namespace configtext {

std::optional<int> parseInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        value = value * 10 + (text[i] - '0');
        // One more than INT_MAX is let through because the sign is applied later: "-2147483648" is
        // valid, while "2147483648" fails the range check below. Stopping here also keeps long
        // digit runs from overflowing value.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (!anyDigit)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::string> valueAfterBlank(const std::string& line)
{
    const auto blank = line.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    return line.substr(blank + 1);
}

std::string removeComment(const std::string& line)
{
    auto cut = line.find(';');
    if (cut == std::string::npos)
        return line;
    // Only one tab goes: "5\t\t;note" keeps its first tab.
    if (cut > 0 && line[cut - 1] == '\t')
        --cut;
    return line.substr(0, cut);
}

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace configtext
