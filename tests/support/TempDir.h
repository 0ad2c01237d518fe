#pragma once
#include <filesystem>
#include <string>

namespace vorntest {

// A fresh directory below the system's temporary directory for one test,
// removed with everything in it afterwards, unless VORN_KEEP_TEST_DIR is set
// (to look at what a failed run left). path() is empty when it could not be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vorn-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes a file below the directory (making its folders); returns its path.
    std::string write(const std::string& name, const std::string& content) const;
    // The whole content of a file; empty when it cannot be read.
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
};

}  // namespace vorntest
