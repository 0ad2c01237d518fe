/*
 * Moves one channel's measured voltage toward its goal step by step and works out the current from
 * it. The setters change set values and conditions, and tick turns them into output; emergency off
 * and a trip also zero the voltage without waiting for a tick.
 */
#include "ChannelModel.h"

#include <algorithm>
#include <cmath>

namespace vornsim {

namespace {
// Scaled by the nominal voltage: a 3000 V channel counts as settled within 3e-6 V, so rounding
// leaves no endless ramp.
constexpr double kSettled = 1e-9;
}

double ChannelModel::target() const
{
    return on && !cut() ? vset : 0.0;
}

bool ChannelModel::ramping() const
{
    return std::fabs(vmeas - target()) > kSettled * std::max(1.0, nominalV);
}

void ChannelModel::setVoltage(double v)
{
    if (std::isfinite(v))  // a device refuses a value that is no number
        vset = std::clamp(v, bipolar ? -std::max(0.0, nominalV) : 0.0, std::max(0.0, nominalV));
}

void ChannelModel::setCurrent(double i)
{
    if (std::isfinite(i))
        iset = std::clamp(i, 0.0, std::max(0.0, nominalI));
}

void ChannelModel::switchOn(bool value)
{
    if (value)
        tripped = false;  // switching on again re-arms a tripped channel
    on = value;
}

void ChannelModel::setEmergency(bool value)
{
    emergency = value;
    if (value)
        vmeas = 0.0;
}

void ChannelModel::trip()
{
    tripped = true;
    on = false;
    vmeas = 0.0;
}

void ChannelModel::tick(double seconds, double rampPercent)
{
    if (cut()) {
        vmeas = 0.0;
    } else {
        const double goal = target();
        // At 20 percent, 3000 V nominal and 0.1 s the step is 60 V; min and max stop it at the
        // goal.
        const double step = std::max(0.0, rampPercent) / 100.0 * nominalV * std::max(0.0, seconds);
        if (vmeas < goal)
            vmeas = std::min(goal, vmeas + step);
        else if (vmeas > goal)
            vmeas = std::max(goal, vmeas - step);
    }
    if (!fixedCurrent)
        imeas = load > 0.0 ? vmeas / load : 0.0;
}

}  // namespace vornsim
