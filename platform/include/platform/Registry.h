#pragma once
#include <optional>
#include <string>

namespace platform {

// A small registry store backed by a text file: one section per key, the full
// key path as its name ("HKEY_LOCAL_MACHINE\SOFTWARE\vornOPCServer"; a trailing
// backslash is ignored), then name=value lines of string values. Lines starting
// with ';' or '#' are comments. File: $VORN_REGISTRY_FILE, else /etc/vorn/registry.ini.
class Registry {
public:
    static std::string defaultFile();
    explicit Registry(std::string file = defaultFile());

    // hive e.g. "HKEY_LOCAL_MACHINE", key e.g. "SOFTWARE\\vornOPCServer\\".
    std::optional<std::string> readString(const std::string& hive, const std::string& key,
                                          const std::string& name) const;
    // Write and remove rewrite the file atomically (temporary file, then rename).
    bool writeString(const std::string& hive, const std::string& key,
                     const std::string& name, const std::string& value);
    bool removeKey(const std::string& hive, const std::string& key);  // key and its subkeys
    bool removeValue(const std::string& hive, const std::string& key, const std::string& name);

    const std::string& file() const { return file_; }
private:
    std::string file_;
};

} // namespace platform
