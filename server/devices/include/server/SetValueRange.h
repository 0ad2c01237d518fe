#pragma once
#include <algorithm>
#include <cmath>

// The range a channel takes a set value in, in the units the value travels
// in. A set value outside it, or not finite, is refused with nothing sent:
// the server never clamps or guesses what the operator meant.
struct SetValueRange {
    double low = 0.0;
    double high = 0.0;

    // Whether value lies in the range. A value beyond a bound by no more than
    // the rounding of the unit scale (a nominal value written back as it was
    // read) counts as on the bound. An unknown range (bounds not finite, or
    // empty) holds nothing.
    bool holds(double value) const
    {
        if (!std::isfinite(value) || !std::isfinite(low) || !std::isfinite(high) || !(low < high))
            return false;
        const double slack = 1e-6 * std::max(std::fabs(low), std::fabs(high));
        return value >= low - slack && value <= high + slack;
    }

    // The value moved onto the bound it overshoots by rounding alone.
    double onBounds(double value) const { return std::clamp(value, low, high); }

    // The part both ranges share (the all-channel values go to every channel).
    SetValueRange sharedWith(const SetValueRange& other) const
    {
        return {std::max(low, other.low), std::min(high, other.high)};
    }
};
