// The unit table: digits, exponent and unit text of the voltage and current
// items per device class.
#include "server/ServerConfig.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "TextRules.h"
#include "platform/LineReader.h"

using configtext::contains;
using configtext::parseInt;
using configtext::startsWith;

namespace {

// A data line holds at most 38 characters before its line end (pieces of 39
// with the line end); the rest of a longer line is dropped.
constexpr std::size_t kDataLineChars = 38;

struct DataLine {
    std::uint8_t deviceClass;
    int digits;
};

// The decimal number after the first blank that follows the word.
std::optional<int> numberAfter(const std::string& line, const char* word)
{
    const auto at = line.find(word);
    if (at == std::string::npos)
        return std::nullopt;
    const auto blank = line.find(' ', at);
    if (blank == std::string::npos)
        return std::nullopt;
    return parseInt(std::string_view(line).substr(blank + 1));
}

// Lines without a readable class and digits are passed over.
std::optional<DataLine> parseDataLine(const std::string& line)
{
    const auto deviceClass = numberAfter(line, "class");
    const auto digits = numberAfter(line, "digits");
    if (!deviceClass || !digits)
        return std::nullopt;
    return DataLine{static_cast<std::uint8_t>(*deviceClass), *digits};
}

ServerConfig::Unit voltageUnitOf(const std::string& line, int digits)
{
    if (contains(line, "kV"))
        return {digits, 3, "kV"};
    if (contains(line, "mV"))
        return {digits, -3, "mV"};
    return {digits, 0, "V"};
}

ServerConfig::Unit currentUnitOf(const std::string& line, int digits)
{
    if (contains(line, "nA"))
        return {digits, -9, "nA"};
    // The micro sign as Latin-1 (0xB5) or UTF-8 (0xC2 0xB5): both end in 0xB5.
    if (contains(line, "\xB5"
                       "A"))
        return {digits, -6,
                "\xC2\xB5"
                "A"};
    if (contains(line, "mA"))
        return {digits, -3, "mA"};
    return {digits, 0, "A"};
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The number of the first line from `from` on (1 = the first line) that holds
// the word as a whole, as the word-by-word reading finds it; 0 when none does.
int lineOfWord(const std::vector<std::string>& lines, int from, const std::string& word)
{
    for (int n = std::max(from, 1); n <= static_cast<int>(lines.size()); ++n) {
        std::istringstream words(lines[static_cast<std::size_t>(n - 1)]);
        std::string w;
        while (words >> w)
            if (w == word)
                return n;
    }
    return 0;
}

std::vector<std::string> wholeLines(const std::string& path)
{
    std::vector<std::string> lines;
    platform::LineReader reader;
    if (!reader.open(path))
        return lines;
    // The reader bounds the line length: one piece is a whole line.
    while (auto line = reader.readLine(platform::TextFileLimits{}.maxLineChars))
        lines.push_back(std::move(*line));
    return lines;
}

}  // namespace

void ServerConfig::readResolutionFile()
{
    voltageTable.fill(Unit{53, 0, "V"});
    currentTable.fill(Unit{53, -3, "mA"});
    const std::string defaults = "every class keeps 53 digits, the voltage unit V and the current unit mA";

    platform::LineReader reader;
    if (const auto why = whyUnreadable(unitTablePath_, kMaxPath); why || !reader.open(unitTablePath_)) {
        diagnostics_.report(unitTablePath_,
                            "unit table cannot be read (" + why.value_or("unreadable") + "): " + defaults);
        return;
    }
    // The data lines are numbered alongside the reading, for the diagnostics.
    const std::vector<std::string> lines = wholeLines(unitTablePath_);
    int number = 0;
    auto tell = [&](const std::string& why) { diagnostics_.report(unitTablePath_, number, why); };
    // Reads the next data line; tells what of it is not used.
    auto nextLine = [&]() -> std::optional<std::string> {
        bool ended = false;
        auto line = reader.readPiece(kDataLineChars, &ended);
        if (!line)
            return line;
        ++number;
        if (!ended) {
            reader.skipRestOfLine();
            tell("longer than " + std::to_string(kDataLineChars) +
                 " characters: the rest of the line is not read");
        }
        return line;
    };
    auto store = [&](const std::string& line, bool voltage) {
        const auto d = parseDataLine(line);
        if (!d) {
            if (!isBlank(line))
                tell(quotedText(line) +
                     " is not used: a unit line holds \"class <number> digits <number> <unit>\"");
            return;
        }
        if (const auto written = numberAfter(line, "class"); written && *written != d->deviceClass)
            tell("class " + std::to_string(*written) + " is taken modulo 256 as " +
                 std::to_string(d->deviceClass));
        if (voltage) {
            voltageTable[d->deviceClass] = voltageUnitOf(line, d->digits);
            if (!contains(line.substr(line.find("digits")), "V"))
                tell("no voltage unit: taken as V");
        } else {
            currentTable[d->deviceClass] = currentUnitOf(line, d->digits);
            if (!contains(line.substr(line.find("digits")), "A"))
                tell("no current unit: taken as A");
        }
    };

    bool anyBlock = false;
    while (const auto word = reader.readWord()) {
        if (*word != "[voltage]")
            continue;
        anyBlock = true;
        number = lineOfWord(lines, number + 1, "[voltage]");
        reader.skipRestOfLine();
        // The line after "[voltage]" is always a voltage line.
        auto line = nextLine();
        if (!line)
            break;
        store(*line, true);
        while ((line = nextLine()) && !startsWith(*line, "[current]"))
            store(*line, true);
        if (!line) {
            diagnostics_.report(unitTablePath_,
                                "no [current] line after the [voltage] line: no current unit is read");
            return;
        }
        while ((line = nextLine()) && !startsWith(*line, "[end]"))
            store(*line, false);
        if (!line)
            return;
    }
    if (!anyBlock)
        diagnostics_.report(unitTablePath_, "no [voltage] line: " + defaults);
}
