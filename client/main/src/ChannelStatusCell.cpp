#include "client/main/ChannelStatusCell.h"
#include "client/device/StatusBits.h"

#include <QCoreApplication>

namespace {

constexpr int kMeasurementModuleClass = 90;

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
    if (status & 0x4000)
        return cell("Current Limit", Qt::red);
    if (status & 0x20)
        return cell("Emergency", Qt::red);
    if (status & 0x1000)
        return cell("Inhibit", Qt::red);
    if (status & 0x10)
        return cell("Ramping", Qt::green);
    if (status & 0x40) {
        const bool onAndSetOn = (status & 0x8) && (control & 0x8);
        return cell("Constant Current", onAndSetOn ? Qt::green : Qt::yellow);
    }
    if (status & 0x80)
        return cell("Constant Voltage", Qt::green);
    if (status & 0x8)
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
