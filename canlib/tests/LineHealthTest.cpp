/*
 * Checks the two halves of the line's health apart from any bus: how error frames change the
 * flags, and which text a condition gives. The first test runs one health through a sequence of
 * frames. The second starts each case from a good condition and adds faults to it.
 */
#include "LineHealth.h"

#include <QCanBusFrame>

#include <gtest/gtest.h>

using namespace vorncan;

namespace {

// Builds an error frame with eight payload bytes, all zero except byte 1, which holds the
// controller detail.
QCanBusFrame errorFrame(QCanBusFrame::FrameErrors errors, unsigned char controllerDetail = 0)
{
    QCanBusFrame frame(QCanBusFrame::ErrorFrame);
    frame.setError(errors);
    QByteArray payload(8, '\0');
    payload[1] = static_cast<char>(controllerDetail);
    frame.setPayload(payload);
    return frame;
}

}  // namespace

TEST(LineHealth, ErrorFramesMoveTheControllerState)
{
    // The flags are those expected after the frame has been applied, not the change it makes.
    struct Step {
        QCanBusFrame frame;
        bool busOff;
        bool errorPassive;
    };
    // One sequence through the states a controller reports.
    const std::vector<Step> steps = {
        {errorFrame(QCanBusFrame::ControllerError, 0x04), false, false},  // warning level only
        {errorFrame(QCanBusFrame::ControllerError, 0x10), false, true},   // receive passive
        {errorFrame(QCanBusFrame::ControllerError, 0x40), false, false},  // back to active
        {errorFrame(QCanBusFrame::ControllerError, 0x20), false, true},   // transmit passive
        {errorFrame(QCanBusFrame::LostArbitrationError), false, true},    // not a state change
        {errorFrame(QCanBusFrame::BusOffError), true, true},
        {errorFrame(QCanBusFrame::ControllerRestartError), false, false},
    };
    // Shared by all steps, so their order matters: the lost arbitration expects errorPassive
    // because the 0x20 before it set it, and bus off leaves that flag alone. Only the restart at
    // the end clears both.
    LineHealth health;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        applyErrorFrame(health, steps[i].frame);
        // EXPECT lets the sequence run on after a mismatch, so the step number is needed to find
        // the first wrong one.
        EXPECT_EQ(health.busOff, steps[i].busOff) << "step " << i;
        EXPECT_EQ(health.errorPassive, steps[i].errorPassive) << "step " << i;
    }
}

TEST(LineHealth, StatusTextIsOkOnlyWhenNothingIsWrong)
{
    // The flags for open and connected start as false, so a good line has to set them. The fault
    // flags start clear.
    LineCondition good;
    good.open = true;
    good.connected = true;
    EXPECT_STREQ(statusTextOf(good), "OK");

    struct Case {
        std::function<void(LineCondition&)> change;
        const char* text;
    };
    // Apart from the last, each case also sets a fault that ranks lower than the one expected.
    // This pins the order of the checks in statusTextOf: a line that is both bus off and error
    // passive must read BUS OFF.
    const std::vector<Case> cases = {
        {[](LineCondition& c) {
             c.open = false;
             c.health.busOff = true;
         },
         "NOT OPEN"},
        {[](LineCondition& c) {
             c.connected = false;
             c.health.busOff = true;
         },
         "NOT CONNECTED"},
        {[](LineCondition& c) {
             c.health.busOff = true;
             c.health.errorPassive = true;
         },
         "BUS OFF"},
        {[](LineCondition& c) {
             c.health.errorPassive = true;
             c.sendQueueFull = true;
         },
         "ERROR PASSIVE"},
        {[](LineCondition& c) {
             c.sendQueueFull = true;
             c.receiveOverrun = true;
         },
         "SEND QUEUE FULL"},
        {[](LineCondition& c) { c.receiveOverrun = true; }, "RECEIVE OVERRUN"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the faults of one from reaching the next.
        LineCondition condition = good;
        c.change(condition);
        EXPECT_STREQ(statusTextOf(condition), c.text);
    }
}
