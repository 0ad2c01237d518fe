#pragma once
// The staircase test pattern of set voltages: from the nominal voltage down
// in equal steps over the channels, or the same steps up to it. The step is
// the nominal voltage divided by the channel count, at most 100. Each value
// is the running sum of the steps, rounded down to a whole number.

#include <QList>

// The set voltage of each of `channels` channels (none for 0 or fewer).
QList<float> incrementalVoltages(double nominal, int channels, bool descending);
