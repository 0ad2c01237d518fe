#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace opctk::detail {

// The toolkit's trace file. Levels: 1 error, 2 warning, 3 info, 4 debug; a
// line is written when the mask of its level shares a bit with its group.
// When a line would take the file past maxFileSize bytes (0: no limit), the
// file rolls over: with backups it becomes <file>.1 (older ones move up to
// <file>.<maxBackups>, the oldest is dropped), without it starts anew.
class TraceFile {
public:
    ~TraceFile();
    bool open(const std::string& fileName, const std::uint32_t masks[4], std::uint32_t maxFileSize,
              std::uint32_t maxBackups);
    void write(int level, std::uint32_t group, const std::string& source, const std::string& text);
    void close();
    // Why the file could not be opened last ("not a regular file", ...).
    std::string error();

private:
    void rollOver();
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string name_;
    std::string error_;
    std::uint32_t masks_[4] = {};
    std::uint32_t maxSize_ = 0, maxBackups_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace opctk::detail
