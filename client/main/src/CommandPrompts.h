#pragma once
// What the command handlers of the main window share: the prompts' title, the
// range of the channels' nominal values and the note for channels that allow
// less than the prompt offers.

#include <QString>

#include <functional>

#include "client/procedures/ValueRanges.h"

class BaseModule;
class QMenu;

namespace command_prompts {

QString title();

// The smallest and the largest magnitude of a nominal value over channels.
struct NominalRange {
    float smallest = 0;
    float largest = 0;
    bool any = false;
    void add(float nominal);
};

// Over every channel of the module (0 to its channel count - 1).
NominalRange moduleRange(BaseModule& module, float (BaseModule::*nominal)(int));

// "\n\nNote: some channels will only allow ..." when the largest exceeds the
// smallest, else empty.
QString noteWhenSmaller(const NominalRange& range, const QString& unit);

// What the set-value prompt of one channel accepts (value_ranges::channelSet):
// 0 up to the channel's nominal value, from minus nominal for modules whose
// output can be negative (voltages only).
using SetValueRange = value_ranges::Range;
SetValueRange channelSetRange(BaseModule& module, int channel, bool voltage);
// True for the module whose set voltages may have either sign.
bool hasBipolarVoltage(BaseModule& module);

// A menu's first entry: its title, bold and disabled, then a separator.
void addMenuTitle(QMenu& menu, const QString& text);

}  // namespace command_prompts
