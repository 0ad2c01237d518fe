/*
 * Works out the lowest and highest value for set values, interlock limits, nominals and ramp
 * speeds. All but the ramp speeds are derived from nominals read from the module at each call,
 * taken as magnitudes so that the upper bound is not negative.
 */
#include "client/procedures/ValueRanges.h"

#include <QString>

#include <cmath>

#include "client/device/BaseModule.h"

namespace value_ranges {

namespace {

// Lets an interlock maximum lie 1 % above the nominal: 3000 gives 3030.
constexpr double kBoundsHeadroom = 1.01;
constexpr double kLargestRampSpeed = 100;

double nominalOf(BaseModule& module, int channel, bool voltage)
{
    return std::fabs(voltage ? module.GetChannelVoltageNominal(channel)
                             : module.GetChannelCurrentNominal(channel));
}

}  // namespace

bool hasBipolarVoltage(BaseModule& module)
{
    return module.firmwareName() == QLatin1String("T08H0");
}

Range channelSet(BaseModule& module, int channel, bool voltage)
{
    const double nominal = nominalOf(module, channel, voltage);
    // With a nominal of 3000, a bipolar module gets -3000 to 3000, others 0 to 3000. Currents
    // start at 0 on both.
    return {voltage && hasBipolarVoltage(module) ? -nominal : 0.0, nominal};
}

Range allChannelsSet(BaseModule& module, bool voltage)
{
    // The widest channel decides, so the range can exceed a smaller channel's nominal. Without
    // channels it is 0 to 0.
    double largest = 0;
    const int channels = module.GetModuleChannelNumber();
    for (int channel = 0; channel < channels; ++channel)
        largest = std::fmax(largest, nominalOf(module, channel, voltage));
    return {voltage && hasBipolarVoltage(module) ? -largest : 0.0, largest};
}

Range interlockMax(BaseModule& module, int channel, bool voltage)
{
    return {0.0, nominalOf(module, channel, voltage) * kBoundsHeadroom};
}

Range interlockMin(BaseModule& module, int channel, bool voltage)
{
    return {0.0, nominalOf(module, channel, voltage)};
}

Range nominalSet(BaseModule& module, int channel, bool voltage)
{
    // The nominal is itself the value being set here, so the hardware nominal bounds it.
    return {0.0, std::fabs(voltage ? module.GetChannelVoltageHardwareNominal(channel)
                                   : module.GetChannelCurrentHardwareNominal(channel))};
}

Range rampSpeed(bool voltage)
{
    return {voltage ? 0.001 : 1.0, kLargestRampSpeed};
}

}  // namespace value_ranges
