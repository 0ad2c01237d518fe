// Channel bounds supervision with its interlock limits, and the staircase
// test pattern of set voltages (ChannelBounds.h).
#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"
#include "client/procedures/ChannelBounds.h"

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
    if (BaseModule* module = currentModule())
        writeTestPattern(*module, patternDescending_);
    patternDescending_ = !patternDescending_;
}
