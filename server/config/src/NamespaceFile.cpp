// The namespace file: display names of lines, crates, modules and channels.
#include "server/ServerConfig.h"

#include "TextRules.h"
#include "platform/LineReader.h"

using configtext::startsWith;

namespace {

constexpr std::size_t kLineChars = 127;

// The group path grows with every line that names a line or a module folder.
bool opensGroup(const std::string& line) {
    return !startsWith(line, "ch") && !startsWith(line, "crate");
}

std::string joined(const std::string& group, const std::string& name) {
    return group.empty() ? name : group + "." + name;
}

} // namespace

void ServerConfig::readNamespaceFile() {
    platform::LineReader reader;
    if (namespacePath_.size() > kMaxPath || !reader.open(namespacePath_)) {
        report(1, "Using namespace predefined by the Vorn Instruments", false);
        return;
    }
    std::string group;
    int lineNumber = 0;
    int errorLine = -1;
    for (;; ++lineNumber) {
        bool endedLine = true;
        auto piece = reader.readPiece(kLineChars, &endedLine);
        if (!piece) break;
        const std::string& s = *piece;

        bool syntaxError = false;
        if (const auto slash = s.find('/'); slash != std::string::npos) {
            const auto p = slash == 0 ? group.find(s.substr(1)) : std::string::npos;
            if (p == std::string::npos) {
                syntaxError = true;
            } else {
                group = p == 0 ? std::string() : group.substr(0, p - 1);
            }
        } else if (const auto e = s.find('='); e != std::string::npos) {
            syntaxError = e == 0 || e == s.size() - 1;
            const std::string key = joined(group, s.substr(0, e));
            nameMap[key] = s.substr(e + 1);
            if (opensGroup(s)) group = key;
        } else if (opensGroup(s)) {
            group = joined(group, s);
        }

        if (syntaxError) {
            errorLine = lineNumber;
            break;
        }
        // A line longer than the buffer ends the reading (without an error).
        if (!endedLine && !reader.atEnd()) break;
    }
    if (errorLine >= 0) {
        namespaceError = true;
        report(1, "Syntax error in namespace file, line " + std::to_string(errorLine) +
                      "! Using namespace predefined by the Vorn Instruments",
               false);
    } else {
        report(1, "Using user defined namespace", false);
    }
}

std::string ServerConfig::itemName(const std::string& nodePath) const {
    if (!namespaceError) {
        if (const auto it = nameMap.find(nodePath); it != nameMap.end()) return it->second;
    }
    const auto dot = nodePath.rfind('.');
    return dot == std::string::npos ? nodePath : nodePath.substr(dot + 1);
}
