// The ini file, read forward only: every key is looked for from the line after
// the one where the previous search stopped, so a key that is missing or out of
// order consumes the rest of the file and every later key keeps its default.
// What cannot be used or is changed goes to the diagnostics with its line.
#include "server/ServerConfig.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "TextRules.h"
#include "platform/LineReader.h"

using configtext::contains;
using configtext::parseInt;
using configtext::removeComment;
using configtext::startsWith;
using configtext::valueAfterBlank;

namespace {

// The most that is kept of one line; ForwardLines skips the rest and tellCut tells about it.
constexpr std::size_t kLineChars = 127;

// Only text for tellMissing. The real order is that of the searches in IniReader::read, so a key
// added or moved there must be changed here too.
constexpr const char* kKeyOrder =
    "[CAN], Hardware, Channel lines, ReInitCAN, [RATE], BitRate, [OPC CONFIG], OpcConfigFile, "
    "Calibration, Force, CycleTime, LogLevel, LogPath, ToleranceMode, FastCommMode";

bool isComment(const std::string& line)
{
    return startsWith(line, ";");
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The first blank- or tab-separated word of a text, without its line end.
std::string firstWord(const std::string& text)
{
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    const auto end = text.find_first_of(" \t\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The lines of the file as an editor numbers them (1 = the first), for the
// diagnostics that look back; empty when it cannot be read.
std::vector<std::string> numberedLines(const std::string& path)
{
    // Lines are joined from pieces of up to 4096 characters, so a long line still takes one entry
    // and entry n - 1 stays line n. Blank lines are kept for the same reason.
    std::vector<std::string> lines;
    platform::LineReader reader;
    if (!reader.open(path))
        return lines;
    for (;;) {
        std::string whole;
        bool ended = false;
        while (!ended) {
            auto piece = reader.readPiece(4096, &ended);
            if (!piece)
                break;
            whole += *piece;
        }
        // Nothing gathered and no line end seen means the file is finished. Text without a line
        // end is a last line and is still stored before the loop stops.
        if (!ended && whole.empty())
            break;
        lines.push_back(std::move(whole));
        if (!ended)
            break;
    }
    return lines;
}

// The lines after the [CAN] word, numbered.
class ForwardLines {
public:
    // Shares its position with the reader passed in, so words read from that reader beforehand are
    // not returned again. The reader must outlive this object.
    explicit ForwardLines(platform::LineReader& reader) : reader_(reader) {}

    // The next line returned is the rest of line number n.
    void startAt(int n) { number_ = n - 1; }

    std::optional<std::string> next()
    {
        // The end is remembered, so after one failed search every later one fails at once.
        if (ended_)
            return std::nullopt;
        bool endedLine = true;
        auto line = reader_.readPiece(kLineChars, &endedLine);
        if (!line) {
            ended_ = true;
            return std::nullopt;
        }
        ++number_;
        // The piece filled up before the line ended. The remainder must be skipped, or it would
        // come back as a line of its own and shift all later numbers.
        cut_ = !endedLine;
        if (cut_)
            reader_.skipRestOfLine();
        return line;
    }
    // The first line that matches; nothing (and the file consumed) when none
    // does. The lines passed over that are neither blank nor comments are
    // collected in *passed.
    std::optional<std::string> find(const std::function<bool(const std::string&)>& matches,
                                    std::vector<std::pair<int, std::string>>* passed)
    {
        // Matching comes before the blank and comment tests, so the caller's condition alone
        // decides whether a commented line can be found.
        while (auto line = next()) {
            if (matches(*line))
                return line;
            if (passed && !isBlank(*line) && !isComment(*line))
                passed->emplace_back(number_, *line);
        }
        return std::nullopt;
    }
    // Makes all further searches fail without reading; used when there is no section to read from.
    void consumeAll() { ended_ = true; }
    // The number of the line returned last (0 before the first).
    int number() const { return number_; }
    // Whether that line was longer than the reader takes.
    bool wasCut() const { return cut_; }

private:
    platform::LineReader& reader_;
    int number_ = 0;
    bool ended_ = false;
    bool cut_ = false;
};

// A line without a blank gives nothing rather than 0, so callers can keep a default. For BitRate
// the difference matters: 0 ends the server, a missing number leaves 125.
std::optional<int> numberAfterBlank(const std::string& line)
{
    const auto value = valueAfterBlank(line);
    if (!value)
        return std::nullopt;
    return parseInt(*value);
}

// OpcConfigFile and LogPath: a commented line gives "none", a line without a
// blank an empty path.
std::string pathOf(const std::string& line)
{
    // The word "none" is a non-empty path, so a commented key is told apart from a key with no
    // value.
    if (isComment(line))
        return "none";
    return valueAfterBlank(line).value_or(std::string());
}

void cutAtLineEnd(std::string& text)
{
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.erase(end);
}

}  // namespace

// The reading of one ini file: the forward search and what it tells.
class IniReader {
public:
    // The file is read a second time for all_, through a reader of its own, so the position of the
    // forward search does not move.
    IniReader(ServerConfig& config, platform::LineReader& reader)
        : c_(config), reader_(reader), lines_(reader), all_(numberedLines(config.iniPath_))
    {}

    void read();

private:
    using Passed = std::vector<std::pair<int, std::string>>;

    // Writes to the diagnostics only; the status window is reached through c_.report.
    void say(int line, const std::string& why) { c_.diagnostics_.report(c_.iniPath_, line, why); }

    // Looks for the next line with the key (comment lines too when
    // withComments); tells about the lines passed over, or about the key when
    // it is not found.
    std::optional<std::string> take(const char* key, bool withComments);
    void tellPassed(const Passed& passed, const std::string& lookingFor);
    void tellMissing(const std::string& key, int searchedAfter, bool withComments);
    void tellCut();

    // Reading of the values.
    void readChannel(const std::string& line);
    void readReInitCan(const std::string& line);
    std::uint8_t byteValue(const std::string& line, const char* key, std::uint8_t current,
                           const char* ifNone);
    bool boolValue(const std::string& line, const char* key, bool commentRemoved);
    void checkOpcConfigFile(const std::string& line);
    void checkLogPath(const std::string& line);

    ServerConfig& c_;
    platform::LineReader& reader_;
    ForwardLines lines_;
    std::vector<std::string> all_;
    // Set once a search has run to the end of the file. Later keys then fail for the same reason,
    // and telling about each would bury the first cause.
    bool missingTold_ = false;
};

// Works on the line returned last, so it must be called before the next line is read.
void IniReader::tellCut()
{
    if (lines_.wasCut())
        say(lines_.number(),
            "longer than " + std::to_string(kLineChars) + " characters: the rest of the line is not read");
}

void IniReader::tellPassed(const Passed& passed, const std::string& lookingFor)
{
    for (const auto& [number, text] : passed)
        say(number, quotedText(text) + " is not used: the reader looks for " + lookingFor + " here");
}

void IniReader::tellMissing(const std::string& key, int searchedAfter, bool withComments)
{
    if (missingTold_)
        return;
    missingTold_ = true;
    const std::string consequence = key + " and every key after it take their defaults";
    for (int n = 1; n <= searchedAfter && n <= static_cast<int>(all_.size()); ++n) {
        const std::string& text = all_[static_cast<std::size_t>(n - 1)];
        if (contains(text, key) && (withComments || !isComment(text))) {
            say(n, key + " is out of order: the keys are read in a fixed order (" + kKeyOrder + "), and no " +
                       key + " line follows line " + std::to_string(searchedAfter) + "; " + consequence);
            return;
        }
    }
    c_.diagnostics_.report(c_.iniPath_, "no " + key + " line after line " + std::to_string(searchedAfter) +
                                            ": " + consequence);
}

// Moves the search forward to the key, which may stand anywhere in the line. On failure the lines
// passed over are not told, because they are the whole rest of the file.
std::optional<std::string> IniReader::take(const char* key, bool withComments)
{
    // Taken before the search, since a failed one leaves number() at the last line of the file.
    const int after = lines_.number();
    Passed passed;
    auto line =
        lines_.find([key, withComments](
                        const std::string& l) { return (withComments || !isComment(l)) && contains(l, key); },
                    &passed);
    if (!line) {
        tellMissing(key, after, withComments);
        return line;
    }
    // Skipped lines come before the found one, so this order keeps the diagnostics in file order.
    tellPassed(passed, key);
    tellCut();
    return line;
}

// Stores one Channel line at index lineCount, so the caller must make sure that fewer than
// kMaxLines are stored. An unusable channel is stored and counted as well, which keeps the indexes
// of the following lines in step with the file.
void IniReader::readChannel(const std::string& line)
{
    const int index = c_.lineCount;
    // Without a number the entry keeps its initial 65, which the range test below rejects.
    std::uint8_t channel = c_.channelTable[static_cast<std::size_t>(index)];
    const auto value = numberAfterBlank(removeComment(line));
    if (value)
        channel = static_cast<std::uint8_t>(*value);
    c_.channelTable[static_cast<std::size_t>(index)] = channel;
    c_.channelIniLines_[static_cast<std::size_t>(index)] = lines_.number();
    ++c_.lineCount;
    if (channel >= ServerConfig::kChannelLimit) {
        c_.report(3, "Wrong can channel has been read from init file - " + c_.iniPath_ + "! ", true);
    }

    const std::string cannotOpen = "the line cannot be opened, so the server does not start";
    if (!value) {
        say(lines_.number(), "Channel has no number after a blank: " + cannotOpen);
        return;
    }
    const std::string taken = std::to_string(channel);
    // The number was narrowed to a byte: 260 becomes 4, a usable channel, and is told; 272 becomes
    // 16 and is told as outside the range too; -1 becomes 255.
    const std::string changed =
        *value != channel ? "Channel " + std::to_string(*value) + " is taken modulo 256 as " + taken : "";
    std::string problem;
    if (channel >= ServerConfig::kChannelLimit) {
        problem = "is outside 0 to " + std::to_string(ServerConfig::kChannelLimit - 1) + ": " + cannotOpen;
    }
    // Runs only for a channel in range and stops at the first earlier line with the same one, so a
    // third repeat names the first line, not the second.
    for (int earlier = 0; earlier < index && problem.empty(); ++earlier) {
        if (c_.channelTable[static_cast<std::size_t>(earlier)] == channel)
            problem = "repeats line " +
                      std::to_string(c_.channelIniLines_[static_cast<std::size_t>(earlier)]) +
                      ": both lines use hardware channel " + taken + ", and every device of can" + taken +
                      " goes to the first";
    }
    if (changed.empty() && problem.empty())
        return;
    // Both findings go into one message, joined by ", which ", so a line with a wrapped and
    // repeated channel is told once.
    say(lines_.number(), changed.empty() ? "Channel " + taken + " " + problem
                                         : changed + (problem.empty() ? "" : ", which " + problem));
}

void IniReader::readReInitCan(const std::string& line)
{
    // The line that ends the Channel list may be a comment. It then ends the list but leaves the
    // value as it was.
    if (isComment(line) || !contains(line, "ReInitCAN"))
        return;
    const auto value = valueAfterBlank(removeComment(line));
    if (!value) {
        say(lines_.number(), std::string("ReInitCAN has no value after a blank: it stays ") +
                                 (c_.reInitCan ? "true" : "false"));
        return;
    }
    // Only the beginning is compared, so "trueX" counts as true; the whole word is checked next,
    // and the difference is told.
    c_.reInitCan = startsWith(*value, "true");
    const std::string word = firstWord(*value);
    if (word != "true" && word != "false")
        say(lines_.number(), "ReInitCAN " + quotedText(word) + " is neither true nor false: taken as " +
                                 (c_.reInitCan ? "true" : "false"));
}

// Returns the value to store. Without a number that is current, and ifNone words this for the
// diagnostics, so the two must agree.
std::uint8_t IniReader::byteValue(const std::string& line, const char* key, std::uint8_t current,
                                  const char* ifNone)
{
    const auto value = numberAfterBlank(line);
    if (!value) {
        say(lines_.number(), std::string(key) + " has no number after a blank: " + ifNone);
        return current;
    }
    // Keeps the low eight bits: 300 gives 44, and since 300 differs from 44 the change is told.
    const auto byte = static_cast<std::uint8_t>(*value);
    if (*value != byte)
        say(lines_.number(), std::string(key) + " " + std::to_string(*value) + " is taken modulo 256 as " +
                                 std::to_string(byte));
    return byte;
}

// The value is true when "true" stands anywhere in the text, not only as the first word. With
// commentRemoved false, "Force false ; not true" therefore gives true, and the first word "false"
// makes the mismatch known.
bool IniReader::boolValue(const std::string& line, const char* key, bool commentRemoved)
{
    const std::string text = commentRemoved ? removeComment(line) : line;
    const bool value = contains(text, "true");
    const std::string word = firstWord(valueAfterBlank(text).value_or(std::string()));
    if (value && word != "true")
        say(lines_.number(), std::string(key) + " is taken as true: its line holds \"true\"");
    else if (!value && word != "false")
        say(lines_.number(),
            std::string(key) + " " + quotedText(word) + " is neither true nor false: taken as false");
    return value;
}

void IniReader::checkOpcConfigFile(const std::string& line)
{
    if (isComment(line)) {
        say(lines_.number(), "OpcConfigFile is commented out, which gives the path \"none\"");
        return;
    }
    // A copy is trimmed for the check; readIniFile trims the stored path after the whole file is
    // read.
    std::string path = c_.opcConfigFilePath;
    cutAtLineEnd(path);
    if (path.empty())
        say(lines_.number(), "OpcConfigFile has no path after a blank: the server runs without devices");
    else if (path.back() == ' ' || path.back() == '\t')
        say(lines_.number(),
            "the OpcConfigFile path " + quotedText(path) + " ends in blanks, which are part of it");
}

void IniReader::checkLogPath(const std::string& line)
{
    std::string path = c_.logPath;
    cutAtLineEnd(path);
    // With an error code is_directory returns false for a path it cannot examine, where the other
    // overload would throw.
    std::error_code ec;
    // Tested first, because the path is "none" here and would otherwise be told as a directory
    // that does not exist.
    if (isComment(line)) {
        say(lines_.number(),
            "LogPath is commented out, which gives the path \"none\": no log file is written");
    } else if (path.empty()) {
        say(lines_.number(), "LogPath is empty: the log files go to the working directory");
    } else if (!std::filesystem::is_directory(path, ec)) {
        say(lines_.number(),
            "LogPath " + quotedText(path) + " is not an existing directory: no log file is written");
    }
}

// Runs the searches in their fixed order, each starting where the last one stopped. Missing keys
// leave the fields of the configuration untouched, so the defaults are those set in ServerConfig.
// A bit rate of 0 is the one value that stops the reading early.
void IniReader::read()
{
    // The section word is found word by word; the reading of lines goes on
    // right after it, in the first line that holds it.
    bool sectionFound = false;
    // Reading by words leaves the reader in the middle of a line, so a key that follows [CAN] on
    // the same line is still found.
    while (const auto word = reader_.readWord()) {
        if (contains(*word, "[CAN]")) {
            sectionFound = true;
            break;
        }
    }
    if (sectionFound) {
        // The word reader gives no line number, so the line is looked up in the second copy of the
        // file. Neither search leaves out comments, so both stop at the same first [CAN].
        int canLine = 1;
        while (canLine <= static_cast<int>(all_.size()) &&
               !contains(all_[static_cast<std::size_t>(canLine - 1)], "[CAN]"))
            ++canLine;
        lines_.startAt(canLine);
    } else {
        // The searches below still run, but each fails at once and silently, since the missing
        // section has been told.
        lines_.consumeAll();
        c_.diagnostics_.report(c_.iniPath_, "no [CAN] line: every key takes its default");
        missingTold_ = true;
    }

    if (const auto line = take("Hardware", false)) {
        int matches = 0;
        // There is no break, so a later name overwrites an earlier one: a line with PEAK_USB and
        // SYST_USB gives 5, the type for which CANLibrary::fileNameFor picks the other library.
        for (const auto& [name, type] : {std::pair{"PEAK_USB", 3}, {"PEAK_PCI", 4}, {"SYST_USB", 5}}) {
            if (contains(*line, name)) {
                c_.hardwareType = type;
                ++matches;
            }
        }
        if (matches == 0)
            say(lines_.number(),
                "Hardware names none of PEAK_USB, PEAK_PCI and SYST_USB: no CAN line can be opened");
        else if (matches > 1)
            say(lines_.number(),
                "Hardware names more than one type: the last of PEAK_USB, PEAK_PCI, SYST_USB is taken");
    }
    // Also reached when no Hardware line was found, as the field then still holds its initial 99.
    if (c_.hardwareType == ServerConfig::kHardwareInvalid) {
        c_.report(3, "Wrong hardware number has been read from init file - " + c_.iniPath_ + "! ", true);
    }

    // Channel lines up to the line that names ReInitCAN (comment or not).
    const int listStart = lines_.number();
    std::optional<std::string> listEnd;
    Passed passed;
    // Ends at a line with ReInitCAN, at the end of the file or after 16 Channel lines. The limit
    // keeps readChannel inside channelIniLines_.
    while (c_.lineCount < ServerConfig::kMaxLines) {
        auto line = lines_.next();
        if (!line)
            break;
        // Tested before the comment test, so a commented ReInitCAN ends the list too.
        if (contains(*line, "ReInitCAN")) {
            listEnd = std::move(line);
            break;
        }
        if (isComment(*line) || !contains(*line, "Channel")) {
            if (!isBlank(*line) && !isComment(*line))
                passed.emplace_back(lines_.number(), *line);
            continue;
        }
        tellCut();
        readChannel(*line);
    }
    // A full list is no error: the loop stopped before reaching ReInitCAN, and the search for
    // [RATE] below still picks it up.
    if (!listEnd && c_.lineCount < ServerConfig::kMaxLines)
        tellMissing("ReInitCAN", listStart, true);
    else
        tellPassed(passed, "Channel lines or ReInitCAN");
    // Silent when the missing key has been told already, since that explains the empty list.
    if (c_.lineCount == 0 && !missingTold_)
        say(lines_.number(), "no Channel line before ReInitCAN: the server opens no CAN line");

    // ReInitCAN: from the line that ended the Channel list up to "[RATE]"; a later line wins.
    if (listEnd) {
        tellCut();
        readReInitCan(*listEnd);
    }
    const int rateSearch = lines_.number();
    bool rateFound = false;
    // The lines gathered for the Channel list are done with; kept, they would be told a second
    // time.
    passed.clear();
    while (const auto line = lines_.next()) {
        // Comments are not left out here, so a commented [RATE] ends this part as well.
        if (contains(*line, "[RATE]")) {
            rateFound = true;
            break;
        }
        if (!isComment(*line) && contains(*line, "Channel")) {
            say(lines_.number(), "more than " + std::to_string(ServerConfig::kMaxLines) +
                                     " Channel lines: this one is not used");
        } else if (!isComment(*line) && contains(*line, "ReInitCAN")) {
            tellCut();
            // Overwrites the value of an earlier line; a line without a value leaves it as it is.
            readReInitCan(*line);
        } else if (!isBlank(*line) && !isComment(*line)) {
            passed.emplace_back(lines_.number(), *line);
        }
    }
    if (rateFound)
        tellPassed(passed, "ReInitCAN or [RATE]");
    else
        tellMissing("[RATE]", rateSearch, true);

    if (const auto line = take("BitRate", false)) {
        const auto value = numberAfterBlank(*line);
        // Tested on the narrowed value, so 256 counts as 0 just like 0 itself, and the message
        // names the wrap only for the former.
        if (value && static_cast<std::uint8_t>(*value) == 0) {
            c_.bitRate = 0;
            say(lines_.number(), "BitRate " + std::to_string(*value) +
                                     (*value == 0 ? "" : " is 0 modulo 256 and") +
                                     " cannot be used: the server ends (exit code 1)");
        } else {
            // Never 0 here. A line without a number keeps the initial 125, as the text says.
            c_.bitRate = byteValue(*line, "BitRate", c_.bitRate, "taken as 125");
        }
    }
    // A missing BitRate line does not get here, because the field starts at 125. The return leaves
    // all later keys at their defaults.
    if (c_.bitRate == 0) {
        c_.report(3, "Wrong bitrate has been read from init file - " + c_.iniPath_ + "! ", true);
        c_.fatalBitRate_ = true;
        return;
    }

    // The result is not needed; the call moves the search past the section line. If that line is
    // missing, the file is used up and no later key is found.
    take("[OPC CONFIG]", true);
    // Comments count here and for LogPath, so a commented line is found in its place and does not
    // use up the file.
    if (const auto line = take("OpcConfigFile", true)) {
        c_.opcConfigFilePath = pathOf(*line);
        checkOpcConfigFile(*line);
    }
    // Covers a missing key as well as a key without a path. A commented key gave "none" and
    // passes.
    if (c_.opcConfigFilePath.empty()) {
        c_.report(1, "No path of the opc configuration file has been read from init file - ", false);
        c_.report(3, c_.iniPath_ + "! ", true);
    }
    if (const auto line = take("Calibration", false))
        c_.calibration = boolValue(*line, "Calibration", true);
    if (const auto line = take("Force", false))
        c_.force = boolValue(*line, "Force", false);
    if (const auto line = take("CycleTime", false)) {
        // Without a number cycleTime keeps its initial 0, which is what the message says.
        if (const auto value = numberAfterBlank(*line)) {
            c_.cycleTime = *value;
            if (*value < 0)
                say(lines_.number(), "CycleTime " + std::to_string(*value) + " is below 0: taken as 0");
        } else {
            say(lines_.number(), "CycleTime has no number after a blank (or one too large): taken as 0");
        }
    }
    if (const auto line = take("LogLevel", false))
        c_.logLevel = byteValue(*line, "LogLevel", c_.logLevel, "taken as 0, no logging");
    if (const auto line = take("LogPath", true)) {
        c_.logPath = pathOf(*line);
        checkLogPath(*line);
    }
    if (const auto line = take("ToleranceMode", false))
        c_.toleranceMode = boolValue(*line, "ToleranceMode", false);
    // The field is a number, so the flag is stored as 1 or 0.
    if (const auto line = take("FastCommMode", false))
        c_.fastCommMode = boolValue(*line, "FastCommMode", false) ? 1 : 0;
}

// Sets *iniRead only to true and leaves it alone on failure, so the caller must set it to false
// first. It is true even when a bit rate of 0 stopped the reading; fatalBitRate() tells that case.
void ServerConfig::readIniFile(bool* iniRead)
{
    platform::LineReader reader;
    // The reader is opened only when no reason was found. If that opening fails, why is empty and
    // the message falls back to "unreadable".
    if (const auto why = whyUnreadable(iniPath_, kMaxPath); why || !reader.open(iniPath_)) {
        report(3, "File not found: " + iniPath_ + "! ", true);
        diagnostics_.report(iniPath_, "ini file cannot be read (" + why.value_or("unreadable") +
                                          "): the server does not start");
        return;
    }
    if (iniRead)
        *iniRead = true;
    IniReader(*this, reader).read();
    // Done after the reading, so that both paths are free of line ends for the code that opens
    // them.
    cutAtLineEnd(opcConfigFilePath);
    cutAtLineEnd(logPath);
}
