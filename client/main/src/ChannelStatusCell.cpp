/*
 * Turns a channel's control and status words into the text and colour of its status cell. Modules
 * of class 90 are judged by the control word alone; for other classes the status bits are tested
 * in a fixed order and the first match decides. The texts are translated in the VornControl
 * context, and channelStatusTexts returns the whole translated list without colours.
 */
#include "client/main/ChannelStatusCell.h"
#include "client/device/StatusBits.h"

#include <QCoreApplication>

namespace {

constexpr int kMeasurementModuleClass = 90;

// This list has to match the literals passed to cell below. A text changed or added in only one
// place would be missing from channelStatusTexts.
const char* const kTexts[] = {"Both Measurements",
                              "Voltage Measurement",
                              "Ripple Measurement",
                              "Off",
                              "Current Limit",
                              "Emergency",
                              "Inhibit",
                              "Ramping",
                              "Constant Current",
                              "Constant Voltage",
                              "On"};

ChannelStatusCell cell(const char* text, Qt::GlobalColor colour)
{
    return {QCoreApplication::translate("VornControl", text), QColor(colour)};
}

ChannelStatusCell measurementCell(quint32 control)
{
    const bool voltage = control & channel_control::kVoltageMeasurement;
    const bool ripple = control & channel_control::kRippleMeasurement;
    if (voltage && ripple)
        return cell("Both Measurements", Qt::green);
    if (voltage)
        return cell("Voltage Measurement", Qt::green);
    if (ripple)
        return cell("Ripple Measurement", Qt::green);
    return cell("Off", Qt::yellow);
}

}  // namespace

ChannelStatusCell channelStatusCell(int deviceClass, quint32 control, quint32 status)
{
    if (deviceClass == kMeasurementModuleClass)
        return measurementCell(control);
    // The order is the priority: a channel that is on and also reports a current limit shows the
    // red text, not "On".
    if (status & channel_status::kCurrentLimit)
        return cell("Current Limit", Qt::red);
    if (status & channel_status::kEmergency)
        return cell("Emergency", Qt::red);
    if (status & channel_status::kInhibit)
        return cell("Inhibit", Qt::red);
    if (status & channel_status::kRamping)
        return cell("Ramping", Qt::green);
    if (status & channel_status::kConstantCurrent) {
        // Green needs both the reported on state and the on bit of the control word; if either is
        // missing, constant current is shown in yellow.
        const bool onAndSetOn = (status & channel_status::kOn) && (control & channel_control::kOn);
        return cell("Constant Current", onAndSetOn ? Qt::green : Qt::yellow);
    }
    if (status & channel_status::kConstantVoltage)
        return cell("Constant Voltage", Qt::green);
    if (status & channel_status::kOn)
        return cell("On", Qt::green);
    return cell("Off", Qt::lightGray);
}

QStringList channelStatusTexts()
{
    QStringList texts;
    for (const char* text : kTexts)
        texts << QCoreApplication::translate("VornControl", text);
    return texts;
}
