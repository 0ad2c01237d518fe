/*
 * Gives a test its own directory below the system's temporary directory, with helpers that build
 * paths in it and write and read whole files byte for byte.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh directory for one test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-platform-XXXXXX").string();
        // mkdtemp replaces the six X in the buffer itself, so pattern holds the real name
        // afterwards.
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same directory a second time, while the other object may still use
    // it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::string& content) const
    {
        const auto target = path_ / name;
        std::filesystem::create_directories(target.parent_path());
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(target, std::ios::binary) << content;
        return target.string();
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    std::filesystem::path path_;
};
