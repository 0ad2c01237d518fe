#pragma once
// The values of the first tab that the server would not use as the tool
// writes them: the server cuts a log level to its low byte, takes a cycle time
// that is not a number as 0 (polling without pause) and writes no log file
// into a folder that is not there.

#include <QString>

#include <optional>

#include "configtool/ServerIni.h"

namespace configtool {

struct RefusedValue {
    QString field;     // the label of the edit: "Cycle time", "Log level", "Log path"
    QString value;     // as typed
    QString accepted;  // what the server takes
};

// Cycle time: what the tool reads back from the ini file, 2 to 5 digits, from 10 ms up.
constexpr int kMinCycleTimeMs = 10;
constexpr int kMaxCycleTimeMs = 99999;
constexpr int kMaxLogLevel = 255;

// The first value that the edited file would carry and the server would not
// use as written; only keys the file has are written, so only those are
// checked (`present` is what the reader found in the file).
std::optional<RefusedValue> valueTheServerWouldNotUse(const IniValues& present, const IniChoices& choices);

}  // namespace configtool
