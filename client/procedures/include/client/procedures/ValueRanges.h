#pragma once
// What the window's prompts accept for a module's values, in the module's
// units, so that every other way of writing them (scripts) accepts the same.

class BaseModule;

namespace value_ranges {

struct Range {
    double lower = 0;
    double upper = 0;
    bool contains(double value) const { return value >= lower && value <= upper; }
};

// True for the module whose set voltages may have either sign.
bool hasBipolarVoltage(BaseModule& module);

// A channel's set value: 0 up to the channel's nominal value, from minus
// nominal for modules whose output can be negative (voltages only).
Range channelSet(BaseModule& module, int channel, bool voltage);
// One set value for every channel: up to the largest nominal value of the
// module's channels, from minus it for a bipolar module (voltages only).
Range allChannelsSet(BaseModule& module, bool voltage);
// A channel's bounds: the maximum up to 1.01 times the nominal value, the
// minimum up to the nominal value.
Range interlockMax(BaseModule& module, int channel, bool voltage);
Range interlockMin(BaseModule& module, int channel, bool voltage);
// A channel's nominal value: 0 up to the hardware's nominal value.
Range nominalSet(BaseModule& module, int channel, bool voltage);
// Ramp speeds in % of nominal per second.
Range rampSpeed(bool voltage);
// The decimals a value is shown with.
constexpr int kLargestPrecision = 99;
// The delay of a delayed trip, in ms.
constexpr int kLargestTripDelay = 4095;
// Status, event, mask and control words of a module or a channel, the
// restart time and the special control command travel in 16 bits.
constexpr unsigned kLargestWord = 0xFFFF;

}  // namespace value_ranges
