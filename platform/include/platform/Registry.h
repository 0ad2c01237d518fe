#pragma once
#include <optional>
#include <string>

namespace platform {

// A small registry store backed by a text file: one section per key, the full
// key path as its name ("HKEY_LOCAL_MACHINE\SOFTWARE\vornOPCServer"; a trailing
// backslash is ignored), then name=value lines of string values. Lines starting
// with ';' or '#' are comments. File: $VORN_REGISTRY_FILE, else /etc/vorn/registry.ini.
// Hives, key paths and value names match without regard to case; blanks around
// names and values are not part of them. UTF-8.
class Registry {
public:
    static std::string defaultFile();
    explicit Registry(std::string file = defaultFile());

    // hive e.g. "HKEY_LOCAL_MACHINE", key e.g. "SOFTWARE\\vornOPCServer\\".
    std::optional<std::string> readString(const std::string& hive, const std::string& key,
                                          const std::string& name) const;
    // Write and remove rewrite the file atomically (temporary file, then rename),
    // creating its directory when missing, and keep every other line as it was.
    // A name or value the format cannot hold (a line break, blanks at either end,
    // '=' in a name) is refused. Removing what is not there succeeds.
    bool writeString(const std::string& hive, const std::string& key, const std::string& name,
                     const std::string& value);
    bool removeKey(const std::string& hive, const std::string& key);  // key and its subkeys
    bool removeValue(const std::string& hive, const std::string& key, const std::string& name);

    const std::string& file() const { return file_; }

private:
    std::string file_;
};

}  // namespace platform
