#pragma once
#include <string>

namespace platform {

// Maps a Windows library file name to the platform's: "vornpcan3.dll" -> "libvornpcan3.so".
std::string platformLibraryName(const std::string& windowsName);

// Loads a library by its Windows file name: beside the program first, then on
// the usual paths. Libraries stay loaded until the process ends (never unloaded).
class Library {
public:
    Library() = default;
    bool load(const std::string& windowsName);
    bool isLoaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;  // nullptr when missing
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string error_;
    std::string path_;
};

}  // namespace platform
