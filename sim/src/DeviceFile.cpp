/*
 * Turns the text of a device file into checked device specs, one line at a time. Each line loses
 * its comment, is split at white space, has its six fields converted, and then passes checkSpec
 * and the duplicate test. The first failure ends the parse, so a caller gets either the complete
 * list or one message, never a partial list.
 */
#include "DeviceFile.h"

#include "Property.h"

#include <set>
#include <sstream>
#include <utility>

namespace vornsim {

namespace {

std::optional<DeviceKind> parseKind(const std::string& t)
{
    if (t == "crate")
        return DeviceKind::Crate;
    if (t == "f24")
        return DeviceKind::F24;
    if (t == "qma")
        return DeviceKind::Qma;
    return std::nullopt;
}

// Six digits at most keep the serial number within the three bytes a crate sends for it. "480123"
// becomes 0x480123; a "0x" prefix is refused because x is no digit.
std::optional<uint32_t> parseHexDigits(const std::string& t)
{
    if (t.empty() || t.size() > 6)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return v;
}

// Checks what depends on more than one field or on the kind; the plain ranges are tested before.
// The low identifier bits must be clear because frames use them for flags such as read.
std::string checkSpec(const DeviceSpec& s)
{
    if (s.identifier & 7)
        return "identifier must have bits 0 to 2 clear";
    switch (s.kind) {
    case DeviceKind::Crate:
        if (s.channels != 0)
            return "a crate has no channels";
        break;
    case DeviceKind::F24:
        if (s.channels < 1 || s.channels > 32)
            return "an f24 module has 1 to 32 channels";
        break;
    case DeviceKind::Qma:
        if (s.deviceClass > 8)
            return "a qma module has device class 0 to 8";
        if (s.channels < 1 || s.channels > 16)
            return "a qma module has 1 to 16 channels";
        break;
    }
    return {};
}

}  // namespace

std::variant<std::vector<DeviceSpec>, std::string> parseDeviceFile(const std::string& text)
{
    std::vector<DeviceSpec> specs;
    // The key is the pair of line and identifier, so the same identifier may appear again on
    // another line.
    std::set<std::pair<int, uint16_t>> seen;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the text.
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        std::istringstream fields(raw);
        std::vector<std::string> t;
        for (std::string f; fields >> f;)
            t.push_back(f);
        if (t.empty())
            continue;
        if (t.size() != 6)
            return where + "expected: line kind identifier class channels serial";
        DeviceSpec s;
        // All fields are converted first and then tested from left to right, so the leftmost bad
        // one is reported. No optional is read before its test.
        auto line = parseUnsigned(t[0], 15);
        auto kind = parseKind(t[1]);
        auto id = parseUnsigned(t[2], 0x7FF);
        auto cls = parseUnsigned(t[3], 255);
        auto channels = parseUnsigned(t[4], 255);
        auto serial = parseHexDigits(t[5]);
        if (!line)
            return where + "bad line '" + t[0] + "' (0 to 15)";
        if (!kind)
            return where + "bad kind '" + t[1] + "' (crate, f24 or qma)";
        if (!id)
            return where + "bad identifier '" + t[2] + "' (0 to 0x7ff)";
        if (!cls)
            return where + "bad device class '" + t[3] + "'";
        if (!channels)
            return where + "bad channel count '" + t[4] + "'";
        if (!serial)
            return where + "bad serial number '" + t[5] + "' (up to six hexadecimal digits)";
        s.line = int(*line);
        s.kind = *kind;
        s.identifier = uint16_t(*id);
        s.deviceClass = int(*cls);
        s.channels = int(*channels);
        s.serial = *serial;
        if (std::string err = checkSpec(s); !err.empty())
            return where + err;
        if (!seen.insert({s.line, s.identifier}).second)
            return where + "a device with this identifier is already on line " + t[0];
        specs.push_back(s);
    }
    // A text with no devices gives an empty list, not an error.
    return specs;
}

}  // namespace vornsim
