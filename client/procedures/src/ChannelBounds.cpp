#include "client/procedures/ChannelBounds.h"
#include "client/device/StatusBits.h"

#include "client/procedures/ReadBack.h"
#include "client/procedures/VoltagePattern.h"
#include "desktop/Prompts.h"

namespace {
constexpr int kControlReads = 199;
}  // namespace

void ChannelBounds::run(int channel, const Limits& limits)
{
    const QPointer<BaseModule>& module = context_.module;
    if (!module)
        return;
    const quint32 control = module->GetChannelControl(channel);
    const quint32 wanted =
        ((control & 0xF3FFu) | (limits.voltageBounds ? channel_control::kVoltageBounds : 0) |
         (limits.currentBounds ? channel_control::kCurrentBounds : 0)) &
        0xFFFFu;
    module->SetChannelControl(channel, wanted);

    const ReadBack readBack(context_.pause, module);
    const auto written = readBack.betweenReads(
        kControlReads, [&] { return module->GetChannelControl(channel); },
        [&](quint32 read) { return read == wanted; });
    if (!module)
        return;
    if (!written.matched) {
        context_.prompts.information(context_.promptParent, tr("vorn OPC Control"),
                                     tr("Error setting Channel %1 Control word. Giving up.").arg(channel));
        return;
    }
    module->SetChannelVoltageIlkMaxSet(channel, limits.voltageMax);
    module->SetChannelCurrentIlkMaxSet(channel, limits.currentMax);
    if (limits.voltageBounds)
        module->SetChannelVoltageIlkMinSet(channel, limits.voltageMin);
    if (limits.currentBounds)
        module->SetChannelCurrentIlkMinSet(channel, limits.currentMin);
}

void writeTestPattern(BaseModule& module, bool descending)
{
    const int channels = module.GetModuleChannelNumber();
    const float nominal = module.GetChannelVoltageNominal(0);
    const QList<float> values = incrementalVoltages(nominal, channels, descending);
    for (int i = 0; i < values.size(); ++i)
        module.SetChannelVoltageSet(i, values[i]);
}
