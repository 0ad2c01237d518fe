// The namespace file: display names of lines, crates, modules and channels.
#include "server/ServerConfig.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "TextRules.h"
#include "platform/LineReader.h"

using configtext::startsWith;

namespace {

// The first 127 characters of a longer line are still handled as a line before readNamespaceFile
// stops there.
constexpr std::size_t kLineChars = 127;

// The group path grows with every line that names a line or a module folder.
bool opensGroup(const std::string& line)
{
    // Judged by the start of the whole line: "ch0=Anode" leaves the group path as it is, while
    // "line1" or "line1=Lab" extends it. An empty line has neither prefix, so it counts as opening
    // a group.
    return !startsWith(line, "ch") && !startsWith(line, "crate");
}

std::string joined(const std::string& group, const std::string& name)
{
    // An empty group is the top level: "line1" stays "line1", while "ch0" under "line1.module2"
    // becomes "line1.module2.ch0", the form of path that itemName looks up.
    return group.empty() ? name : group + "." + name;
}

bool holdsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// The display names given to the entries of one group (the lines, the devices
// of a line, the channels of a module): two alike would give their items the
// same ids.
class SiblingNames {
public:
    struct Holder {
        std::string key;
        // Counted from 0; the messages add 1.
        int line;
    };
    // The entry that already shows this name in the group, other than key itself.
    std::optional<Holder> holder(const std::string& group, const std::string& key,
                                 const std::string& display) const
    {
        const auto g = shown_.find(group);
        if (g == shown_.end())
            return std::nullopt;
        const auto it = g->second.find(display);
        // A key that repeats its own display name is no clash; without this test a second,
        // identical entry would be refused.
        if (it == g->second.end() || it->second.key == key)
            return std::nullopt;
        return it->second;
    }
    // Ask holder() first: a display name held by another key would be overwritten here. Dropping
    // the key's earlier name frees it for the siblings, so a key shows at most one name in its
    // group.
    void give(const std::string& group, const std::string& key, const std::string& display, int line)
    {
        drop(group, key);
        shown_[group][display] = Holder{key, line};
    }
    // The inner map is ordered by display name, so the key has to be searched for. The first hit
    // is enough because give() keeps one name per key; a key without a name changes nothing.
    void drop(const std::string& group, const std::string& key)
    {
        auto& names = shown_[group];
        for (auto it = names.begin(); it != names.end(); ++it) {
            if (it->second.key == key) {
                names.erase(it);
                return;
            }
        }
    }

private:
    // Group path, then display name, to the entry that shows it. Equal names in different groups
    // do not meet.
    std::map<std::string, std::map<std::string, Holder>> shown_;
};

}  // namespace

// Reads the file once from top to bottom. A line closes a group ('/'), gives a display name ('='),
// opens a group, or is reported as unused; the meaning of an entry depends on the group path built
// by the lines above it.
void ServerConfig::readNamespaceFile()
{
    platform::LineReader reader;
    const auto unreadable = whyUnreadable(namespacePath_, kMaxPath);
    // The file is opened only if whyUnreadable finds no reason against it. When the open itself
    // fails, unreadable is empty, hence the value_or below.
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
    // Unlike nameLines this also keeps refused entries, so a repeated key is noticed even if its
    // earlier line was not used.
    std::map<std::string, int> entryLines;
    SiblingNames siblings;
    int lineNumber = 0;
    int errorLine = -1;
    for (;; ++lineNumber) {
        bool endedLine = true;
        auto piece = reader.readPiece(kLineChars, &endedLine);
        if (!piece)
            break;
        const std::string& s = *piece;

        std::string syntaxError;
        // The slash is looked for before '=', so "ch0=A/B" is a syntax error and not an entry.
        if (const auto slash = s.find('/'); slash != std::string::npos) {
            const auto p = slash == 0 ? group.find(s.substr(1)) : std::string::npos;
            if (slash != 0) {
                syntaxError = "'/' must begin the line";
            } else if (p == std::string::npos) {
                syntaxError = quotedText(s) + " closes a group that is not open (the open group path: " +
                              (group.empty() ? std::string("none") : quotedText(group)) + ")";
            } else {
                // With the group "line1.module2", "/module2" is found at 6 and substr(0, 5) leaves
                // "line1", without the dot. A match at 0, as for "/line1" or a bare "/", closes
                // the whole path.
                group = p == 0 ? std::string() : group.substr(0, p - 1);
            }
        } else if (const auto e = s.find('='); e != std::string::npos) {
            if (e == 0)
                syntaxError = "'=' without a name before it";
            else if (e == s.size() - 1)
                syntaxError = "'=' without a display name after it";
            const std::string name = s.substr(0, e);
            const std::string key = joined(group, name);
            // Only the first '=' separates: "ch0=a=b" gives ch0 the display name "a=b".
            const std::string display = s.substr(e + 1);
            bool used = true;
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
                if (holdsNul(name)) {
                    tell(lineNumber, quotedText(name) + " holds a NUL character: the entry is not used");
                    used = false;
                } else if (holdsNul(display)) {
                    tell(lineNumber, "the display name of " + key + " holds a NUL character: " + key +
                                         " keeps its own name");
                    // Within a group the earlier line keeps a disputed name and the later entry
                    // falls back to its own.
                    used = false;
                } else if (const auto holder = siblings.holder(group, key, display)) {
                    tell(lineNumber, quotedText(display) + " is already the name of " + holder->key +
                                         " (line " + std::to_string(holder->line + 1) + "): " + key +
                                         " keeps its own name, " + quotedText(name) +
                                         ", so that the items of both stay apart");
                    used = false;
                }
            }
            entryLines[key] = lineNumber;
            if (used) {
                nameMap[key] = display;
                nameLines[key] = lineNumber;
                siblings.give(group, key, display, lineNumber);
            } else {
                // A refused entry also cancels an earlier one for the same key: after "ch0=A" and
                // then "ch0=B" with B already taken, ch0 has no display name and A is free again.
                nameMap.erase(key);
                nameLines.erase(key);
                siblings.drop(group, key);
            }
            // The group may change only now, since give() and drop() above need the parent's path.
            // It opens even if the display name was refused, because the lines below build their
            // keys on the internal name.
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
        // Names stored before the bad line stay in nameMap; this flag makes itemName pass over
        // them.
        namespaceError = true;
        report(1,
               "Syntax error in namespace file, line " + std::to_string(errorLine) +
                   "! Using namespace predefined by the Vorn Instruments",
               false);
    } else {
        report(1, "Using user defined namespace", false);
    }
}

// Without a usable entry the last part of the path is the name: "line1.module2.ch3" gives "ch3".
std::string ServerConfig::itemName(const std::string& nodePath) const
{
    if (!namespaceError) {
        if (const auto it = nameMap.find(nodePath); it != nameMap.end())
            return it->second;
    }
    const auto dot = nodePath.rfind('.');
    return dot == std::string::npos ? nodePath : nodePath.substr(dot + 1);
}

// Catches clashes that reading the file cannot see: a display name equal to a reserved name or to
// the own name of a node without an entry. The result follows the order of paths, which must name
// siblings.
std::vector<std::string> ServerConfig::settleSiblingNames(const std::vector<std::string>& paths,
                                                          const std::vector<std::string>& reserved)
{
    const std::size_t n = paths.size();
    std::vector<std::string> own(n), shown(n);
    std::vector<bool> renamed(n);
    std::vector<int> line(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto dot = paths[i].rfind('.');
        own[i] = dot == std::string::npos ? paths[i] : paths[i].substr(dot + 1);
        shown[i] = itemName(paths[i]);
        // An entry that merely repeats the own name does not count as renamed, as there is nothing
        // to take back.
        renamed[i] = shown[i] != own[i];
        if (const auto it = nameLines.find(paths[i]); it != nameLines.end())
            line[i] = it->second;
    }
    // Every pass gives at least one renamed node back its own name, and the
    // own names of siblings differ: the loop ends with names that all differ.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!renamed[i])
                continue;
            std::string holder;
            if (std::find(reserved.begin(), reserved.end(), shown[i]) != reserved.end()) {
                holder = "the server's own folder " + quotedText(shown[i]);
            } else {
                for (std::size_t j = 0; j < n && holder.empty(); ++j) {
                    if (j == i || shown[j] != shown[i])
                        continue;
                    if (!renamed[j])
                        holder = paths[j];
                    else if (line[j] < line[i])
                        holder = paths[j] + " (line " + std::to_string(line[j] + 1) + ")";
                }
            }
            if (holder.empty())
                continue;
            diagnostics_.report(namespacePath_, line[i] + 1,
                                quotedText(shown[i]) + " is already the name of " + holder + ": " + paths[i] +
                                    " keeps its own name, " + quotedText(own[i]) +
                                    ", so that the items of both stay apart");
            shown[i] = own[i];
            renamed[i] = false;
            // Later calls of itemName must agree with the names returned here.
            nameMap.erase(paths[i]);
            nameLines.erase(paths[i]);
            changed = true;
        }
    }
    return shown;
}
