#pragma once
// The bounds supervision of one channel: its voltage and current bounds bits
// in the control word, read back before the interlock limits are written,
// and the staircase test pattern of set voltages over a module's channels.

#include <QCoreApplication>

#include "client/procedures/SequenceContext.h"

class ChannelBounds {
    Q_DECLARE_TR_FUNCTIONS(VornControl)
public:
    struct Limits {
        bool voltageBounds = false;
        float voltageMax = 0;
        float voltageMin = 0;
        bool currentBounds = false;
        float currentMax = 0;
        float currentMin = 0;
    };

    explicit ChannelBounds(SequenceContext context) : context_(std::move(context)) {}

    // The minimum limits are written only with their bounds bit set.
    void run(int channel, const Limits& limits);

private:
    SequenceContext context_;
};

// Writes the staircase of VoltagePattern.h into the module's set voltages,
// from channel 0's nominal voltage.
void writeTestPattern(BaseModule& module, bool descending);
