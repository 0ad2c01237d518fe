// The unit table: digits, exponent and unit text of the voltage and current
// items per device class.
#include "server/ServerConfig.h"

#include <optional>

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
std::optional<int> numberAfter(const std::string& line, const char* word) {
    const auto at = line.find(word);
    if (at == std::string::npos) return std::nullopt;
    const auto blank = line.find(' ', at);
    if (blank == std::string::npos) return std::nullopt;
    return parseInt(std::string_view(line).substr(blank + 1));
}

// Lines without a readable class and digits are passed over.
std::optional<DataLine> parseDataLine(const std::string& line) {
    const auto deviceClass = numberAfter(line, "class");
    const auto digits = numberAfter(line, "digits");
    if (!deviceClass || !digits) return std::nullopt;
    return DataLine{static_cast<std::uint8_t>(*deviceClass), *digits};
}

ServerConfig::Unit voltageUnitOf(const std::string& line, int digits) {
    if (contains(line, "kV")) return {digits, 3, "kV"};
    if (contains(line, "mV")) return {digits, -3, "mV"};
    return {digits, 0, "V"};
}

ServerConfig::Unit currentUnitOf(const std::string& line, int digits) {
    if (contains(line, "nA")) return {digits, -9, "nA"};
    // The micro sign as Latin-1 (0xB5) or UTF-8 (0xC2 0xB5): both end in 0xB5.
    if (contains(line, "\xB5" "A")) return {digits, -6, "\xC2\xB5" "A"};
    if (contains(line, "mA")) return {digits, -3, "mA"};
    return {digits, 0, "A"};
}

} // namespace

void ServerConfig::readResolutionFile() {
    voltageTable.fill(Unit{53, 0, "V"});
    currentTable.fill(Unit{53, -3, "mA"});

    platform::LineReader reader;
    if (unitTablePath_.size() > kMaxPath || !reader.open(unitTablePath_)) return;

    auto storeVoltage = [this](const std::string& line) {
        if (const auto d = parseDataLine(line)) voltageTable[d->deviceClass] = voltageUnitOf(line, d->digits);
    };
    auto storeCurrent = [this](const std::string& line) {
        if (const auto d = parseDataLine(line)) currentTable[d->deviceClass] = currentUnitOf(line, d->digits);
    };

    while (const auto word = reader.readWord()) {
        if (*word != "[voltage]") continue;
        reader.skipRestOfLine();
        // The line after "[voltage]" is always a voltage line.
        auto line = reader.readLine(kDataLineChars);
        if (!line) return;
        storeVoltage(*line);
        while ((line = reader.readLine(kDataLineChars)) && !startsWith(*line, "[current]")) {
            storeVoltage(*line);
        }
        if (!line) return;
        while ((line = reader.readLine(kDataLineChars)) && !startsWith(*line, "[end]")) {
            storeCurrent(*line);
        }
        if (!line) return;
    }
}
