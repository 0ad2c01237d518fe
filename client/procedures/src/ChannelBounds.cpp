/*
 * Applies bounds to one channel in two stages, and fills a module's set voltages with a staircase.
 * For the bounds, the control word is written and polled until it reads back exactly; the limits
 * follow only then, so a failed or interrupted read-back leaves them untouched. For the staircase,
 * all values are computed before the operator is asked, so the question can name the highest.
 */
#include "client/procedures/ChannelBounds.h"
#include "client/device/StatusBits.h"

#include "client/procedures/ReadBack.h"
#include "client/procedures/VoltagePattern.h"
#include "desktop/Prompts.h"

#include <algorithm>

namespace {
constexpr int kControlReads = 199;
}  // namespace

void ChannelBounds::run(int channel, const Limits& limits)
{
    const QPointer<BaseModule>& module = context_.module;
    if (!module)
        return;
    const quint32 control = module->GetChannelControl(channel);
    // Bits 10 and 11 are cleared before the requested bounds bits are added, and the other low 16
    // bits are kept. With neither bound requested, 0x0C08 becomes 0x0008.
    const quint32 wanted =
        ((control & 0xF3FFu) | (limits.voltageBounds ? channel_control::kVoltageBounds : 0) |
         (limits.currentBounds ? channel_control::kCurrentBounds : 0)) &
        0xFFFFu;
    module->SetChannelControl(channel, wanted);

    const ReadBack readBack(context_.pause, module);
    // Up to 199 reads with 1 ms between them. The whole word is compared, so a difference in any
    // bit counts as no match.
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

bool writeTestPattern(BaseModule& module, bool descending, desktop::Prompts& prompts, QWidget* parent)
{
    const int channels = module.GetModuleChannelNumber();
    const float nominal = module.GetChannelVoltageNominal(0);
    const QList<float> values = incrementalVoltages(nominal, channels, descending);
    // Also keeps max_element() below from being dereferenced on an empty list.
    if (values.isEmpty())
        return true;
    // The peak lies at the first or the last channel depending on the direction, so it is searched
    // for.
    const float highest = *std::max_element(values.begin(), values.end());
    const QString question =
        ChannelBounds::tr("Write a test pattern of set voltages to module %1 (serial number %2)?\n\n"
                          "This sets the voltage of every channel of the module, channels that are on "
                          "included, to a staircase of values up to %L3 %4.")
            .arg(module.GetModuleAddress())
            .arg(module.GetModuleSerialNumber())
            .arg(double(highest))
            .arg(module.voltageUnit(0));
    if (prompts.question(parent, ChannelBounds::tr("vorn OPC Control"), question,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    // The list holds one value per channel, so the index is the channel number.
    for (int i = 0; i < values.size(); ++i)
        module.SetChannelVoltageSet(i, values[i]);
    return true;
}
