#pragma once
// The tool's own command-line options, answered before any window is made.

#include <cstdio>
#include <optional>

namespace configtool {

constexpr const char* kProgramName = "vorn OPC Config";
constexpr const char* kProgramVersion = "6.004";

// For --help or --version among the arguments: prints the usage or the version
// to `out` and gives the exit code; none otherwise (the window opens).
std::optional<int> answerInfoOption(int argc, char* argv[], std::FILE* out = stdout);

}  // namespace configtool
