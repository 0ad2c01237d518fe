/*
 * Folds controller error frames into two flags and picks one status text for a line. The flags
 * stay in the caller's LineHealth between frames, and statusTextOf ranks them with the line's
 * other conditions.
 */
#include "LineHealth.h"

#include <QCanBusFrame>

namespace vorncan {

namespace {
// Byte 1 of a controller error frame (Linux CAN error frame layout).
constexpr unsigned char kRxPassive = 0x10;
constexpr unsigned char kTxPassive = 0x20;
constexpr unsigned char kBackToActive = 0x40;
}  // namespace

void applyErrorFrame(LineHealth& health, const QCanBusFrame& frame)
{
    const QCanBusFrame::FrameErrors errors = frame.error();
    // A restart clears both flags and ends here, so other error bits in the same frame are
    // ignored.
    if (errors & QCanBusFrame::ControllerRestartError) {
        health = LineHealth{};
        return;
    }
    if (errors & QCanBusFrame::BusOffError)
        health.busOff = true;
    if (errors & QCanBusFrame::ControllerError) {
        const QByteArray payload = frame.payload();
        const unsigned char detail = payload.size() > 1 ? static_cast<unsigned char>(payload[1]) : 0;
        // Passive bits win over the back-to-active bit: 0x50 sets errorPassive. A detail of 0, as
        // from a short payload, changes nothing.
        if (detail & (kRxPassive | kTxPassive))
            health.errorPassive = true;
        else if (detail & kBackToActive)
            health.errorPassive = false;
    }
}

const char* statusTextOf(const LineCondition& condition)
{
    // The order of these checks is the ranking.
    if (!condition.open)
        return "NOT OPEN";
    if (!condition.connected)
        return "NOT CONNECTED";
    if (condition.health.busOff)
        return "BUS OFF";
    if (condition.health.errorPassive)
        return "ERROR PASSIVE";
    if (condition.sendQueueFull)
        return "SEND QUEUE FULL";
    if (condition.receiveOverrun)
        return "RECEIVE OVERRUN";
    return "OK";
}

}  // namespace vorncan
