#pragma once

namespace vornsim {

// The physics of one output channel, shared by both module series: set values, measured
// values that ramp toward the set value, and the conditions that cut the output.
// Voltages are in volts and currents in amperes.
struct ChannelModel {
    double nominalV = 3000.0;
    double nominalI = 0.003;
    double vset = 0.0;
    double iset = 0.0;
    double vmeas = 0.0;
    double imeas = 0.0;
    double load = 1e9;          // ohms; the measured current follows vmeas / load
    bool fixedCurrent = false;  // set when a test fixes the measured current itself
    bool bipolar = false;       // the output can be negative, down to minus the nominal voltage

    bool on = false;
    bool emergency = false;
    bool tripped = false;
    bool inhibit = false;
    bool voltageLimit = false;
    bool currentLimit = false;
    bool inputError = false;

    // Voltage the output is heading for: the set value while the channel may deliver it.
    double target() const;
    bool ramping() const;
    // Output cut at once (emergency off, current trip, external inhibit).
    bool cut() const { return emergency || tripped || inhibit; }

    void setVoltage(double v);
    void setCurrent(double i);
    void switchOn(bool value);
    void setEmergency(bool value);
    void trip();

    // Moves the measured voltage toward the target at `rampPercent` of the nominal voltage
    // per second; a cut output drops to 0 at once.
    void tick(double seconds, double rampPercent);
};

}  // namespace vornsim
