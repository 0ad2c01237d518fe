#pragma once
class QCanBusFrame;

namespace vorncan {

// What the controller reported through error frames.
struct LineHealth {
    bool busOff = false;
    bool errorPassive = false;
};

// Updates the health from one error frame (socketcan reports them).
void applyErrorFrame(LineHealth& health, const QCanBusFrame& frame);

// Everything GetCanStatus looks at.
struct LineCondition {
    bool open = false;
    bool connected = false;
    LineHealth health;
    bool sendQueueFull = false;
    bool receiveOverrun = false;
};

// "OK" exactly when the line is open, connected and free of errors.
const char* statusTextOf(const LineCondition& condition);

}  // namespace vorncan
