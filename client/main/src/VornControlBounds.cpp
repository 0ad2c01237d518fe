// Channel bounds supervision with its interlock limits, and the staircase
// test pattern of set voltages.
#include <QDebug>

#include "ReadBack.h"
#include "client/device/BaseModule.h"
#include "client/main/VoltagePattern.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"

namespace {
constexpr quint32 kVoltageBounds = 0x0800;  // channel control bit 11
constexpr quint32 kCurrentBounds = 0x0400;  // channel control bit 10
constexpr int kControlReads = 199;
}  // namespace

void VornControl::setChannelBounds(int channel, bool avbnd, float voltageilkmax,
                                   float voltageilkmin, bool acbnd, float currentilkmax,
                                   float currentilkmin) {
    QPointer<BaseModule> module = currentModule();
    if (!module) return;
    const ModuleBusy busy(*this);
    const quint32 control = module->GetChannelControl(channel);
    const quint32 wanted = ((control & 0xF3FFu) | (avbnd ? kVoltageBounds : 0) |
                            (acbnd ? kCurrentBounds : 0)) & 0xFFFFu;
    module->SetChannelControl(channel, wanted);

    const ReadBack readBack([this](int ms) { delay(ms); }, module);
    const auto written = readBack.betweenReads(
        kControlReads, [&] { return module->GetChannelControl(channel); },
        [&](quint32 read) { return read == wanted; });
    if (!module) return;
    if (!written.matched) {
        desktop::prompts().information(
            this, tr("vorn OPC Control"),
            tr("Error setting Channel %1 Control word. Giving up.").arg(channel));
        return;
    }
    module->SetChannelVoltageIlkMaxSet(channel, voltageilkmax);
    module->SetChannelCurrentIlkMaxSet(channel, currentilkmax);
    if (avbnd) module->SetChannelVoltageIlkMinSet(channel, voltageilkmin);
    if (acbnd) module->SetChannelCurrentIlkMinSet(channel, currentilkmin);
}

void VornControl::on_actionSetVoltageIncremental_triggered() {
    if (BaseModule* module = currentModule()) {
        const int channels = module->GetModuleChannelNumber();
        const float nominal = module->GetChannelVoltageNominal(0);
        const QList<float> values = incrementalVoltages(nominal, channels, m_patternDescending);
        for (int i = 0; i < values.size(); ++i) module->SetChannelVoltageSet(i, values[i]);
    }
    m_patternDescending = !m_patternDescending;
}
