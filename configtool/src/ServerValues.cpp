#include "configtool/ServerValues.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace configtool {

namespace {

// Plain decimal digits in [min, max]: no sign, blank or other character,
// which the server would drop or read as something else.
bool isWholeNumber(const QString& text, int min, int max)
{
    static const QRegularExpression digits("^[0-9]{1,9}$");
    if (!digits.match(text).hasMatch())
        return false;
    const int value = text.toInt();
    return value >= min && value <= max;
}

}  // namespace

std::optional<RefusedValue> valueTheServerWouldNotUse(const IniValues& present, const IniChoices& choices)
{
    if (present.cycleTime && !isWholeNumber(choices.cycleTime, kMinCycleTimeMs, kMaxCycleTimeMs))
        return RefusedValue{"Cycle time", choices.cycleTime,
                            QString("a whole number of milliseconds from %1 to %2, digits only")
                                .arg(kMinCycleTimeMs)
                                .arg(kMaxCycleTimeMs)};
    if (present.logLevel && !isWholeNumber(choices.logLevel, 0, kMaxLogLevel))
        return RefusedValue{"Log level", choices.logLevel,
                            QString("a whole number from 0 to %1, digits only").arg(kMaxLogLevel)};
    // An empty path is the server's working directory.
    if (present.logPath && !choices.logPath.isEmpty() && !QFileInfo(choices.logPath).isDir())
        return RefusedValue{"Log path", choices.logPath,
                            "a folder that exists (or none: the server's working folder)"};
    return std::nullopt;
}

}  // namespace configtool
