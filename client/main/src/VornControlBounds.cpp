// Channel bounds supervision with its interlock limits, and the staircase
// test pattern of set voltages, written once the operator agrees
// (ChannelBounds.h).
#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"
#include "client/procedures/ChannelBounds.h"
#include "desktop/Prompts.h"

void VornControl::setChannelBounds(int channel, bool avbnd, float voltageilkmax, float voltageilkmin,
                                   bool acbnd, float currentilkmax, float currentilkmin)
{
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const ModuleBusy busy(*this);
    ChannelBounds(sequenceFor(module))
        .run(channel, {avbnd, voltageilkmax, voltageilkmin, acbnd, currentilkmax, currentilkmin});
}

void VornControl::on_actionSetVoltageIncremental_triggered()
{
    const ModuleBusy busy(*this);
    QPointer<BaseModule> module = currentModule();
    // A declined pattern keeps its direction: asking again offers the same one.
    if (module && !writeTestPattern(*module, patternDescending_, desktop::prompts(), this))
        return;
    patternDescending_ = !patternDescending_;
}
