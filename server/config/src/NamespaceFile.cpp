// The namespace file: display names of lines, crates, modules and channels.
#include "server/ServerConfig.h"

#include <filesystem>

#include "TextRules.h"
#include "platform/LineReader.h"

using configtext::startsWith;

namespace {

constexpr std::size_t kLineChars = 127;

// The group path grows with every line that names a line or a module folder.
bool opensGroup(const std::string& line)
{
    return !startsWith(line, "ch") && !startsWith(line, "crate");
}

std::string joined(const std::string& group, const std::string& name)
{
    return group.empty() ? name : group + "." + name;
}

}  // namespace

void ServerConfig::readNamespaceFile()
{
    platform::LineReader reader;
    const auto unreadable = whyUnreadable(namespacePath_, kMaxPath);
    if (unreadable || !reader.open(namespacePath_)) {
        report(1, "Using namespace predefined by the Vorn Instruments", false);
        // The file is optional: only one that is there but cannot be read is told.
        std::error_code ec;
        if (std::filesystem::exists(namespacePath_, ec) || namespacePath_.size() > kMaxPath)
            diagnostics_.report(namespacePath_, "namespace file cannot be read (" +
                                                    unreadable.value_or("unreadable") +
                                                    "): the names are the internal ones");
        return;
    }
    auto tell = [this](int lineNumber, const std::string& why) {
        diagnostics_.report(namespacePath_, lineNumber + 1, why);
    };
    std::string group;
    std::map<std::string, int> entryLines;
    int lineNumber = 0;
    int errorLine = -1;
    for (;; ++lineNumber) {
        bool endedLine = true;
        auto piece = reader.readPiece(kLineChars, &endedLine);
        if (!piece)
            break;
        const std::string& s = *piece;

        std::string syntaxError;
        if (const auto slash = s.find('/'); slash != std::string::npos) {
            const auto p = slash == 0 ? group.find(s.substr(1)) : std::string::npos;
            if (slash != 0) {
                syntaxError = "'/' must begin the line";
            } else if (p == std::string::npos) {
                syntaxError = quotedText(s) + " closes a group that is not open (the open group path: " +
                              (group.empty() ? std::string("none") : quotedText(group)) + ")";
            } else {
                group = p == 0 ? std::string() : group.substr(0, p - 1);
            }
        } else if (const auto e = s.find('='); e != std::string::npos) {
            if (e == 0)
                syntaxError = "'=' without a name before it";
            else if (e == s.size() - 1)
                syntaxError = "'=' without a display name after it";
            const std::string name = s.substr(0, e);
            const std::string key = joined(group, name);
            if (syntaxError.empty()) {
                if (const auto earlier = entryLines.find(key); earlier != entryLines.end())
                    tell(lineNumber, key + " is named again: line " + std::to_string(earlier->second + 1) +
                                         " is not used");
                if (name.find_first_of(" \t") != std::string::npos)
                    tell(lineNumber,
                         quotedText(name) +
                             " holds a blank, which is part of the name: the entry names nothing");
                else if (key.find("..") != std::string::npos || key.front() == '.')
                    tell(lineNumber,
                         key + " names nothing: an empty line above opened a group without a name");
            }
            entryLines[key] = lineNumber;
            nameMap[key] = s.substr(e + 1);
            if (opensGroup(s))
                group = key;
        } else if (opensGroup(s)) {
            group = joined(group, s);
        } else {
            tell(lineNumber,
                 quotedText(s) + " is not used: a channel or crate line needs '=' and a display name");
        }

        if (!syntaxError.empty()) {
            tell(lineNumber, "syntax error, " + syntaxError + ": no display name of the file is used");
            errorLine = lineNumber;
            break;
        }
        // A line longer than the buffer ends the reading (without an error).
        if (!endedLine && !reader.atEnd()) {
            tell(lineNumber, "longer than " + std::to_string(kLineChars) +
                                 " characters: the rest of the file is not read");
            break;
        }
    }
    if (errorLine >= 0) {
        namespaceError = true;
        report(1,
               "Syntax error in namespace file, line " + std::to_string(errorLine) +
                   "! Using namespace predefined by the Vorn Instruments",
               false);
    } else {
        report(1, "Using user defined namespace", false);
    }
}

std::string ServerConfig::itemName(const std::string& nodePath) const
{
    if (!namespaceError) {
        if (const auto it = nameMap.find(nodePath); it != nameMap.end())
            return it->second;
    }
    const auto dot = nodePath.rfind('.');
    return dot == std::string::npos ? nodePath : nodePath.substr(dot + 1);
}
