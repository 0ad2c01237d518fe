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
// from channel 0's nominal voltage, once the operator has agreed: a question
// names the module, says that every channel's set voltage is written, channels
// that are on included, and gives the highest value. No (or Escape) writes
// nothing. False when the operator said no; true when written or when the
// module has no channel to write.
bool writeTestPattern(BaseModule& module, bool descending, desktop::Prompts& prompts, QWidget* parent);
