/*
 * Gives the version stamped at build time for a fixed list of program names, going by the name
 * alone: the path is cut to its last component, compared without regard to case, and an unlisted
 * name yields nullopt.
 */
#include "platform/Version.h"

#include "BuildVersion.h"
#include "TextCase.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

// The system's programs, whose version block the build stamps.
constexpr const char* kProgramFiles[] = {"vornOPCServer.exe", "vornOpcControl.exe", "vornOpcConfig.exe"};

}  // namespace

std::optional<FileVersion> readFileVersion(const char* programFileName)
{
    if (!programFileName || std::getenv("VORN_VERSION_UNREADABLE"))
        return std::nullopt;
    std::string name(programFileName);
    // Cuts at either kind of separator, so "a\vornOpcConfig.exe" and "a/vornOpcConfig.exe" both
    // leave "vornOpcConfig.exe".
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    for (const char* program : kProgramFiles) {
        if (detail::equalsIgnoringCase(name, program))
            return FileVersion{VORN_VERSION_A, VORN_VERSION_B, VORN_VERSION_C, VORN_VERSION_D};
    }
    return std::nullopt;
}

}  // namespace platform
