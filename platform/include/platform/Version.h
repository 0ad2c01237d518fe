#pragma once
#include <optional>

namespace platform {

struct FileVersion {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

// The version block of one of the system's program files (stamped in by the
// build from the CMake project version). Empty when the block is unreadable:
// an unknown file name, or the environment variable VORN_VERSION_UNREADABLE set
// (for tests).
std::optional<FileVersion> readFileVersion(const char* programFileName);

}  // namespace platform
