#include "client/procedures/VoltagePattern.h"

#include <cmath>

namespace {
constexpr double kLargestStep = 100.0;
}

QList<float> incrementalVoltages(double nominal, int channels, bool descending)
{
    QList<float> values;
    if (channels <= 0)
        return values;
    const double step = qMin(nominal / channels, kLargestStep);
    // Summed channel by channel: where rounding leaves the sum just short of
    // a whole number, the channel gets the number below it.
    double value = descending ? nominal : nominal - step * (channels - 1);
    for (int i = 0; i < channels; ++i) {
        values << static_cast<float>(std::floor(value));
        value += descending ? -step : step;
    }
    return values;
}
