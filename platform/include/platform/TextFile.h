#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Bounds of a configuration text file. Anything else than a regular file (a
// FIFO, a device such as /dev/zero, a directory) is refused without blocking,
// and so is a file larger than maxBytes or with a line longer than
// maxLineChars characters (the line end not counted).
struct TextFileLimits {
    std::size_t maxBytes = 16 * 1024 * 1024;
    std::size_t maxLineChars = 4096;
};

struct TextFile {
    bool ok = false;
    bool missing = false;  // the path names nothing
    std::string text;      // the whole file when ok
    std::string why;       // why not, when not ok: "is a FIFO, not a regular file", ...
};

// Reads the whole file: opened without blocking and without waiting for a
// writer, checked to be a regular file within the limits, read into memory.
TextFile readTextFile(const std::string& path, const TextFileLimits& limits = {});

}  // namespace platform
