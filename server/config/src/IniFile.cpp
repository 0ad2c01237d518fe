// The ini file, read forward only: every key is looked for from the line after
// the one where the previous search stopped, so a key that is missing or out of
// order consumes the rest of the file and every later key keeps its default.
#include "server/ServerConfig.h"

#include <functional>
#include <optional>

#include "TextRules.h"
#include "platform/LineReader.h"

using configtext::contains;
using configtext::parseInt;
using configtext::removeComment;
using configtext::startsWith;
using configtext::valueAfterBlank;

namespace {

constexpr std::size_t kLineChars = 127;

bool isComment(const std::string& line) { return startsWith(line, ";"); }

class ForwardLines {
public:
    explicit ForwardLines(platform::LineReader& reader) : reader_(reader) {}

    std::optional<std::string> next() {
        if (ended_) return std::nullopt;
        auto line = reader_.readLine(kLineChars);
        if (!line) ended_ = true;
        return line;
    }
    // The first line that matches; nothing (and the file consumed) when none does.
    std::optional<std::string> find(const std::function<bool(const std::string&)>& matches) {
        while (auto line = next()) {
            if (matches(*line)) return line;
        }
        return std::nullopt;
    }
    std::optional<std::string> findKey(const char* key) {
        return find([key](const std::string& l) { return !isComment(l) && contains(l, key); });
    }
    std::optional<std::string> findKeyOrComment(const char* key) {
        return find([key](const std::string& l) { return contains(l, key); });
    }
    void consumeAll() { ended_ = true; }

private:
    platform::LineReader& reader_;
    bool ended_ = false;
};

std::optional<int> numberAfterBlank(const std::string& line) {
    const auto value = valueAfterBlank(line);
    if (!value) return std::nullopt;
    return parseInt(*value);
}

// OpcConfigFile and LogPath: a commented line gives "none", a line without a
// blank an empty path.
std::string pathOf(const std::string& line) {
    if (isComment(line)) return "none";
    return valueAfterBlank(line).value_or(std::string());
}

void cutAtLineEnd(std::string& text) {
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
}

} // namespace

void ServerConfig::readIniFile(bool* iniRead) {
    platform::LineReader reader;
    if (iniPath_.size() > kMaxPath || !reader.open(iniPath_)) {
        report(3, "File not found: " + iniPath_ + "! ", true);
        return;
    }
    if (iniRead) *iniRead = true;

    ForwardLines lines(reader);
    bool sectionFound = false;
    while (const auto word = reader.readWord()) {
        if (contains(*word, "[CAN]")) {
            sectionFound = true;
            break;
        }
    }
    if (!sectionFound) lines.consumeAll();

    if (const auto line = lines.findKey("Hardware")) {
        if (contains(*line, "PEAK_USB")) hardwareType = 3;
        if (contains(*line, "PEAK_PCI")) hardwareType = 4;
        if (contains(*line, "SYST_USB")) hardwareType = 5;
    }
    if (hardwareType == kHardwareInvalid) {
        report(3, "Wrong hardware number has been read from init file - " + iniPath_ + "! ", true);
    }

    // Channel lines up to the line that names ReInitCAN (comment or not).
    std::optional<std::string> listEnd;
    while (lineCount < kMaxLines) {
        auto line = lines.next();
        if (!line) break;
        if (contains(*line, "ReInitCAN")) {
            listEnd = std::move(line);
            break;
        }
        if (isComment(*line) || !contains(*line, "Channel")) continue;
        std::uint8_t channel = channelTable[lineCount];
        if (const auto value = numberAfterBlank(removeComment(*line))) {
            channel = static_cast<std::uint8_t>(*value);
        }
        channelTable[lineCount++] = channel;
        if (channel >= kChannelLimit) {
            report(3, "Wrong can channel has been read from init file - " + iniPath_ + "! ", true);
        }
    }

    // ReInitCAN: from the line that ended the Channel list up to "[RATE]"; a later line wins.
    auto takeReInit = [this](const std::string& line) {
        if (isComment(line) || !contains(line, "ReInitCAN")) return;
        if (const auto value = valueAfterBlank(removeComment(line))) reInitCan = startsWith(*value, "true");
    };
    if (listEnd) takeReInit(*listEnd);
    while (const auto line = lines.next()) {
        if (contains(*line, "[RATE]")) break;
        takeReInit(*line);
    }

    if (const auto line = lines.findKey("BitRate")) {
        if (const auto value = numberAfterBlank(*line)) bitRate = static_cast<std::uint8_t>(*value);
    }
    if (bitRate == 0) {
        report(3, "Wrong bitrate has been read from init file - " + iniPath_ + "! ", true);
        fatalBitRate_ = true;
        return;
    }

    lines.findKeyOrComment("[OPC CONFIG]");
    if (const auto line = lines.findKeyOrComment("OpcConfigFile")) opcConfigFilePath = pathOf(*line);
    if (opcConfigFilePath.empty()) {
        report(1, "No path of the opc configuration file has been read from init file - ", false);
        report(3, iniPath_ + "! ", true);
    }
    if (const auto line = lines.findKey("Calibration")) calibration = contains(removeComment(*line), "true");
    if (const auto line = lines.findKey("Force")) force = contains(*line, "true");
    if (const auto line = lines.findKey("CycleTime")) {
        if (const auto value = numberAfterBlank(*line)) cycleTime = *value;
    }
    if (const auto line = lines.findKey("LogLevel")) {
        if (const auto value = numberAfterBlank(*line)) logLevel = static_cast<std::uint8_t>(*value);
    }
    if (const auto line = lines.findKeyOrComment("LogPath")) logPath = pathOf(*line);
    if (const auto line = lines.findKey("ToleranceMode")) toleranceMode = contains(*line, "true");
    if (const auto line = lines.findKey("FastCommMode")) fastCommMode = contains(*line, "true") ? 1 : 0;

    cutAtLineEnd(opcConfigFilePath);
    cutAtLineEnd(logPath);
}
