/*
 * Stores string values under hive and key paths in an INI-like text file. Each operation takes the
 * process-wide mutex and loads the whole file into parsed lines, then walks them with a flag that
 * each section line sets or clears. Changes go back through save(), which writes a complete new
 * file and renames it over the old one. No contents are cached between calls, so an edit made to
 * the file by hand is seen by the next read.
 */
#include "platform/Registry.h"

#include "TextCase.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using detail::equalsIgnoringCase;
using detail::startsWithIgnoringCase;

// Serialises read-modify-write cycles of this process on the store.
std::mutex& storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string trimBlanks(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::string withoutTrailingBackslashes(std::string path)
{
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Trailing backslashes do not count: hive "H" with key "A\B\" gives "H\A\B", and an empty key
// means the hive itself.
std::string keyPath(const std::string& hive, const std::string& key)
{
    const std::string k = withoutTrailingBackslashes(key);
    return k.empty() ? hive : hive + "\\" + k;
}

bool hasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// One line of the store, parsed; the raw text is kept so that a rewrite changes
// nothing but the lines it means to.
struct Line {
    // Other covers blank lines, comments and whatever does not parse; such lines are carried along
    // for the rewrite.
    enum class Kind { Other, Section, Value } kind = Kind::Other;
    std::string text;
    std::string section;  // Section: the key path
    std::string name;     // Value
    std::string value;    // Value
};

Line parseLine(std::string text)
{
    // Drops the '\r' of a CRLF end. save() puts "\n" after each line, so a rewritten store has
    // plain line ends.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    Line line;
    line.text = text;
    const std::string trimmed = trimBlanks(text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
        return line;
    if (trimmed[0] == '[') {
        // The last ']' closes the path and text after it is ignored. A '[' line without one stays
        // Other, so it does not end the section above it.
        const auto close = trimmed.rfind(']');
        if (close != std::string::npos && close > 0) {
            line.kind = Line::Kind::Section;
            line.section = withoutTrailingBackslashes(trimBlanks(trimmed.substr(1, close - 1)));
        }
        return line;
    }
    // The first '=' splits the line: " Name = a=b " gives the name "Name" and the value "a=b",
    // while text keeps the outer blanks.
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos || eq == 0)
        return line;  // not a value line: kept as it is, never read
    line.kind = Line::Kind::Value;
    line.name = trimBlanks(trimmed.substr(0, eq));
    line.value = trimBlanks(trimmed.substr(eq + 1));
    return line;
}

// Missing and Failed must stay apart: a write may start a new store when there is none, but must
// not replace one it could not read.
enum class LoadResult { Ok, Missing, Failed };

LoadResult load(const std::string& file, std::vector<Line>& lines)
{
    // A FIFO or a device in place of the store must neither stop nor flood the reader.
    const TextFile store = readTextFile(file);
    if (!store.ok)
        return store.missing ? LoadResult::Missing : LoadResult::Failed;
    std::istringstream in(store.text);
    std::string text;
    bool first = true;
    while (std::getline(in, text)) {
        // Left in place, the mark would hide a '[' at the start of the first line, and that
        // section would not be recognised.
        if (first && text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);  // UTF-8 byte order mark
        first = false;
        lines.push_back(parseLine(text));
    }
    return LoadResult::Ok;
}

// Replaces the store in one step: a reader opening it at any moment gets either the old or the new
// contents, never half of them. On failure the old file stays and the temporary one is removed.
bool save(const std::string& storeFile, const std::vector<Line>& lines)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A store reached through a symbolic link is replaced where the link points, keeping the link.
    fs::path target(storeFile);
    if (fs::is_symlink(target, ec)) {
        target = fs::weakly_canonical(target, ec);
        if (ec)
            return false;
    }
    const std::string file = target.string();
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return false;
    }

    std::string content;
    for (const Line& line : lines)
        content += line.text + "\n";

    // The temporary file lies in the target's own directory, because rename() cannot cross file
    // systems.
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;

    // Keep the mode of the file being replaced; a new store is readable by all.
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(file.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        // umask() can only be read by setting it, hence the second call. fchmod() ignores the
        // mask, so it is applied by hand: 0644 under a mask of 027 becomes 0640.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    bool ok = ::fchmod(fd, mode) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        // write() may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the store's name on
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close() stands on the left so that it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool isSectionOf(const Line& line, const std::string& path)
{
    return line.kind == Line::Kind::Section && equalsIgnoringCase(line.section, path);
}

// The added backslash keeps siblings out: for "H\Foo", "H\Foo\Bar" matches but "H\Foobar" does
// not.
bool isSectionBelow(const Line& line, const std::string& path)
{
    return line.kind == Line::Kind::Section &&
           (equalsIgnoringCase(line.section, path) || startsWithIgnoringCase(line.section, path + "\\"));
}

// Drops the lines for which drop(line) holds, read in file order; rewrites the
// store only when something was dropped. A missing store has nothing to drop.
template <class Drop>
bool removeLines(const std::string& file, Drop drop)
{
    // Held from load to save, so that no other writer of this process comes in between and loses
    // its change.
    std::lock_guard lock(storeMutex());
    std::vector<Line> lines;
    const LoadResult loaded = load(file, lines);
    if (loaded == LoadResult::Missing)
        return true;
    if (loaded == LoadResult::Failed)
        return false;
    std::vector<Line> kept;
    bool changed = false;
    for (Line& line : lines) {
        if (drop(line))
            changed = true;
        else
            kept.push_back(std::move(line));
    }
    return !changed || save(file, kept);
}

}  // namespace

std::string Registry::defaultFile()
{
    const char* fromEnvironment = std::getenv("VORN_REGISTRY_FILE");
    // An empty variable counts as unset.
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return "/etc/vorn/registry.ini";
}

Registry::Registry(std::string file) : file_(std::move(file)) {}

std::optional<std::string> Registry::readString(const std::string& hive, const std::string& key,
                                                const std::string& name) const
{
    std::lock_guard lock(storeMutex());
    std::vector<Line> lines;
    if (load(file_, lines) != LoadResult::Ok)
        return std::nullopt;
    const std::string path = keyPath(hive, key);
    // Stays empty when the name is absent, which differs from a value that is present but empty. A
    // key may have several sections, and the search covers them all.
    std::optional<std::string> found;
    bool inKey = false;
    for (const Line& line : lines) {
        if (line.kind == Line::Kind::Section)
            inKey = isSectionOf(line, path);
        else if (inKey && line.kind == Line::Kind::Value && equalsIgnoringCase(line.name, name))
            found = line.value;  // a later line of the same name wins
    }
    return found;
}

bool Registry::writeString(const std::string& hive, const std::string& key, const std::string& name,
                           const std::string& value)
{
    // What the line format cannot hold is refused rather than stored altered.
    const std::string path = keyPath(hive, key);
    if (hive.empty() || hasLineBreak(path) || path.find(']') != std::string::npos)
        return false;
    // Each of these would read back differently: outer blanks are trimmed, '=' would cut the name
    // short, and a leading ';', '#' or '[' would turn the line into a comment or a section. A
    // value may contain '='.
    if (name.empty() || hasLineBreak(name) || name.find('=') != std::string::npos ||
        trimBlanks(name) != name || name[0] == ';' || name[0] == '#' || name[0] == '[')
        return false;
    if (hasLineBreak(value) || trimBlanks(value) != value)
        return false;

    std::lock_guard lock(storeMutex());
    std::vector<Line> lines;
    if (load(file_, lines) == LoadResult::Failed)
        return false;

    const Line newLine = parseLine(name + "=" + value);
    bool inKey = false;
    bool written = false;
    // The header or last value line of the key's last section, after which a new value goes. With
    // "[H\K]", "a=1", "" and "[H\L]" this is 1, so the new line lands at index 2, ahead of the
    // blank line.
    std::size_t lastLineOfKey = std::string::npos;
    for (std::size_t i = 0; i < lines.size();) {
        Line& line = lines[i];
        if (line.kind == Line::Kind::Section) {
            inKey = isSectionOf(line, path);
            if (inKey)
                lastLineOfKey = i;
        } else if (inKey) {
            if (line.kind == Line::Kind::Value && equalsIgnoringCase(line.name, name)) {
                // The first match takes the new value and later ones are erased, since
                // readString() would prefer them. The index stays, as the next line has moved into
                // this place.
                if (written) {
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                line = newLine;
                written = true;
            }
            if (line.kind == Line::Kind::Value)
                lastLineOfKey = i;
        }
        ++i;
    }
    if (!written) {
        if (lastLineOfKey != std::string::npos) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastLineOfKey + 1), newLine);
        } else {
            // A blank line sets the new section off, unless the store is empty or already ends in
            // one.
            if (!lines.empty() && !trimBlanks(lines.back().text).empty())
                lines.push_back(parseLine(""));
            lines.push_back(parseLine("[" + path + "]"));
            lines.push_back(newLine);
        }
    }
    return save(file_, lines);
}

// Removes the key with all keys below it. The flag holds until the next section line, so comments
// and blank lines inside go too.
bool Registry::removeKey(const std::string& hive, const std::string& key)
{
    const std::string path = keyPath(hive, key);
    bool removing = false;
    return removeLines(file_, [&](const Line& line) {
        if (line.kind == Line::Kind::Section)
            removing = isSectionBelow(line, path);
        return removing;
    });
}

// Drops each line of that name, as a remaining duplicate would become the value. A name that is
// not there counts as success.
bool Registry::removeValue(const std::string& hive, const std::string& key, const std::string& name)
{
    const std::string path = keyPath(hive, key);
    bool inKey = false;
    return removeLines(file_, [&](const Line& line) {
        if (line.kind == Line::Kind::Section)
            inKey = isSectionOf(line, path);
        return inKey && line.kind == Line::Kind::Value && equalsIgnoringCase(line.name, name);
    });
}

}  // namespace platform
