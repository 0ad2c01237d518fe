/*
 * Puts a module back to its hardware nominals and fixed default settings, then asks it to store
 * them. run() first writes the control word and nominals of the channels without checking, then
 * restoreChannel() writes them again and reads them back until they match. Unless a channel gave
 * up, restoreModuleValues() writes the module-wide values, waits for the stop state and sends the
 * save request. The module is held through a QPointer that can turn null while a step waits, so
 * run() tests it again between the stages.
 */
#include "client/procedures/FactoryRestore.h"
#include "client/device/StatusBits.h"

#include "SequenceWords.h"
#include "desktop/Prompts.h"

using namespace sequence_words;

namespace {

// The control word is written whole, so kStop is repeated here: the save request keeps the stop
// bit that restoreModuleValues() has set just before.
constexpr quint32 kSaveFactoryValues = module_control::kSaveSetValues | module_control::kAdjust |
                                       module_control::kClearEvents | module_control::kStop;
constexpr quint32 kAllEvents = 0xFFFFFFFFu;
constexpr int kChannelReads = 200;
constexpr int kStopAttempts = 199;

}  // namespace

FactoryRestore::FactoryRestore(SequenceContext context, Restored restored)
    : context_(std::move(context)), restored_(std::move(restored)),
      readBack_(context_.pause, context_.module, context_.log)
{}

void FactoryRestore::tell(const QString& text)
{
    context_.prompts.information(context_.promptParent, tr("vorn OPC Control"), text);
}

void FactoryRestore::run()
{
    const QPointer<BaseModule>& module = context_.module;
    if (!module)
        return;
    const int channels = qMax(0, module->GetModuleChannelNumber());
    // This pass only writes. restoreChannel() sends the same three values again and checks them,
    // one channel at a time.
    for (int i = 0; i < channels; ++i) {
        const float hwV = module->GetChannelVoltageHardwareNominal(i);
        const float hwI = module->GetChannelCurrentHardwareNominal(i);
        module->SetChannelControl(i, 0);
        module->SetChannelVoltageNominal(i, hwV);
        module->SetChannelCurrentNominal(i, hwI);
    }

    // A channel that does not take its values ends the restore before the
    // module values; the save wait below still runs.
    bool gaveUp = false;
    for (int i = 0; i < channels; ++i)
        if (!restoreChannel(i, gaveUp))
            break;
    if (!module)
        return;
    if (!gaveUp)
        restoreModuleValues();
    if (!module)
        return;

    // The wait ends once the saveSetValues bit reads as 0. Running out of attempts is only logged,
    // not shown to the user.
    const auto saved = readBack_.waitThenRead(
        kSaveDoneAttempts, [&] { return module->GetModuleControl(); },
        [](quint32 read) { return (read & module_control::kSaveSetValues) == 0; });
    if (!module)
        return;
    if (context_.log)
        context_.log(
            QString::asprintf("Control.saveSetValues: timeout = %d, control = %x", saved.left, saved.last));
}

// Returns true once the channel has taken its values. On false the caller stops the loop, and
// gaveUp tells whether the module values must be skipped as well.
bool FactoryRestore::restoreChannel(int i, bool& gaveUp)
{
    const QPointer<BaseModule>& module = context_.module;
    const float hwV = module->GetChannelVoltageHardwareNominal(i);
    const float hwI = module->GetChannelCurrentHardwareNominal(i);
    using Step = ReadBack::Step;
    // Any step other than Matched ends the channel, but only GaveUp sets the flag.
    const auto ended = [&](Step step) {
        gaveUp = step == Step::GaveUp;
        return step != Step::Matched;
    };

    if (ended(readBack_.setThenCheck(
            kChannelReads, QStringLiteral("Control[%1]: ").arg(i), [&] { module->SetChannelControl(i, 0); },
            [&] { return module->GetChannelControl(i); }, [](quint32 read) { return read == 0; },
            [&] { tell(tr("Error resetting Channel %1 Control word. Giving up.").arg(i)); })))
        return false;
    if (ended(readBack_.setThenCheck(
            kChannelReads, QStringLiteral("Vnominal[%1]:").arg(i),
            [&] { module->SetChannelVoltageNominal(i, hwV); },
            [&] { return module->GetChannelVoltageNominal(i); },
            [&](float read) { return sameNominal(hwV, read); },
            [&] { tell(tr("Error resetting Channel %1 voltage nominal. Giving up.").arg(i)); })))
        return false;
    if (ended(readBack_.setThenCheck(
            kChannelReads, QStringLiteral("Inominal[%1]:").arg(i),
            [&] { module->SetChannelCurrentNominal(i, hwI); },
            [&] { return module->GetChannelCurrentNominal(i); },
            [&](float read) { return sameNominal(hwI, read); },
            [&] { tell(tr("Error resetting Channel %1 current nominal. Giving up.").arg(i)); })))
        return false;

    // Reached only after the control word and both nominals have matched. These writes are not
    // read back. The voltage set value and the interlock limits become 0, while the current set
    // value becomes the full hardware nominal.
    module->SetChannelEventMask(i, kAllEvents);
    module->SetChannelVoltageSet(i, 0.0f);
    module->SetChannelCurrentSet(i, hwI);
    module->SetChannelVoltageIlkMaxSet(i, 0.0f);
    module->SetChannelVoltageIlkMinSet(i, 0.0f);
    module->SetChannelCurrentIlkMaxSet(i, 0.0f);
    module->SetChannelCurrentIlkMinSet(i, 0.0f);
    // The callback is optional, and it hears of a channel only after that channel's checked values
    // have matched.
    if (restored_)
        restored_(i, hwV, hwI);
    return true;
}

void FactoryRestore::restoreModuleValues()
{
    const QPointer<BaseModule>& module = context_.module;
    module->SetModuleVoltageRampSpeed(1.0f);
    module->SetModuleCurrentRampSpeed(50.0f);
    module->SetModuleEventMask(kAllEvents);
    module->SetModuleEventChannelMask(kAllEvents);
    module->SetModuleEventGroupMask(kAllEvents);
    module->SetModuleDigitalFilter(64);
    module->SetModuleAdcSamplesPerSecond(500);
    module->SetModuleRestartTime(0);
    module->SetModuleControl(module_control::kStop);

    // The save request below depends on the stop bit showing in the status, not just on the
    // control word having been sent.
    const auto stopped = readBack_.waitThenRead(
        kStopAttempts, [&] { return module->GetModuleStatus(); },
        [](quint32 status) { return (status & module_status::kStop) != 0; });
    if (!module)
        return;
    if (context_.log)
        context_.log(QString::asprintf("Mod.Status: timeout = %d", stopped.left));
    if (stopped.matched)
        module->SetModuleControl(kSaveFactoryValues);
    else
        tell(tr("Error setting Module to mode STOP. Giving up."));
}
