/*
 * Helpers for the command prompts and menus. A module's nominal values are folded into a smallest
 * and largest magnitude, from which the prompts take their bounds and the note about channels that
 * allow less; the checks for single channels are passed on to value_ranges.
 */
#include "CommandPrompts.h"

#include <QCoreApplication>
#include <QMenu>

#include <cmath>

#include "client/device/BaseModule.h"

namespace command_prompts {

QString title()
{
    return QCoreApplication::translate("VornControl", "vorn OPC Control");
}

void NominalRange::add(float nominal)
{
    const float magnitude = std::fabs(nominal);
    // The first value sets both ends, since the initial zeros would otherwise remain the smallest.
    // Adding -500 and then 1000 gives 500 and 1000.
    if (!any || magnitude < smallest)
        smallest = magnitude;
    if (!any || magnitude > largest)
        largest = magnitude;
    any = true;
}

NominalRange moduleRange(BaseModule& module, float (BaseModule::*nominal)(int))
{
    NominalRange range;
    const int channels = module.GetModuleChannelNumber();
    for (int channel = 0; channel < channels; ++channel)
        range.add((module.*nominal)(channel));
    return range;
}

QString noteWhenSmaller(const NominalRange& range, const QString& unit)
{
    // Equal ends give no note, which includes a module without channels, where both stay 0.
    if (!(range.largest > range.smallest))
        return QString();
    return QCoreApplication::translate("VornControl", "\n\nNote: some channels will only allow %L1 %2.")
        .arg(double(range.smallest))
        .arg(unit);
}

bool hasBipolarVoltage(BaseModule& module)
{
    return value_ranges::hasBipolarVoltage(module);
}

SetValueRange channelSetRange(BaseModule& module, int channel, bool voltage)
{
    return value_ranges::channelSet(module, channel, voltage);
}

void addMenuTitle(QMenu& menu, const QString& text)
{
    constexpr int kTitleWeight = 75;
    QAction* title = menu.addAction(text);
    QFont bold = title->font();
    bold.setWeight(kTitleWeight);
    title->setFont(bold);
    title->setEnabled(false);
    menu.addSeparator();
}

}  // namespace command_prompts
