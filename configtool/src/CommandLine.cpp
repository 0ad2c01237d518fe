/*
 * Looks through the arguments in order and lets the first exact match of --help or --version
 * decide, so later ones are not looked at. Other arguments are passed over without a message, and
 * with no match the empty result lets the caller carry on.
 */
#include "configtool/CommandLine.h"

#include <cstring>

#include "platform/Version.h"

namespace configtool {

namespace {

constexpr const char* kUsage =
    "Usage: vornOpcConfig [--help | --version]\n"
    "\n"
    "Edits the vorn OPC server's ini file (vornOPCServer.ini in the installation directory that the\n"
    "registry store names: VORN_REGISTRY_FILE, else /etc/vorn/registry.ini), shows the devices found\n"
    "on its CAN lines and writes the OPC configuration file. Finish writes both files.\n"
    "\n"
    "  --help     print this text and end\n"
    "  --version  print the version and end\n";

}  // namespace

std::optional<int> answerInfoOption(int argc, char* argv[], std::FILE* out)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, out);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "%s Version %s\n", kProgramName, kProgramVersion);
            // The build line is extra: when no file version can be read, it is left out and the
            // exit code stays 0.
            if (const auto build = platform::readFileVersion("vornOpcConfig.exe"))
                std::fprintf(out, "build %u.%u.%u.%u\n", build->a, build->b, build->c, build->d);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace configtool
