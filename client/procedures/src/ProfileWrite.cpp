/*
 * Writes a module profile into the device in four stages: stop the module, send the channel and
 * module values unchecked, send each channel again with read-back, then have the module save its
 * set values. A stage that fails ends the run, so nothing is saved after a failed check. The
 * module can disappear during any wait or open prompt; the pointer in the context then turns null,
 * is tested after those points, and the run ends without a further message.
 */
#include "client/procedures/ProfileWrite.h"
#include "client/device/StatusBits.h"

#include "SequenceWords.h"
#include "client/procedures/ModuleProfile.h"
#include "desktop/Prompts.h"

using namespace sequence_words;

namespace {

// These limits count reads, not milliseconds. The log prints the attempts left as "timeout", so a
// channel value that matches on its first read is logged as 200.
constexpr int kStopAttempts = 2000;
constexpr int kChannelReads = 200;
constexpr int kSaveAckAttempts = 500;

}  // namespace

ProfileWrite::ProfileWrite(SequenceContext context, std::function<void(const QString&)> progress)
    : context_(std::move(context)), progress_(std::move(progress)),
      readBack_(context_.pause, context_.module, context_.log)
{}

void ProfileWrite::tell(const QString& text)
{
    context_.prompts.information(context_.promptParent, tr("vorn OPC Control"), text);
}

void ProfileWrite::run(const ModuleProfile& profile)
{
    // Without a module nothing is sent and nothing is reported.
    if (!context_.module)
        return;
    // Keeps the profile's own control bits and adds stop and clear-events: a profile control of
    // 0x1000 is sent as 0x1044.
    const quint32 stopControl = profile.control | module_control::kStop | module_control::kClearEvents;
    if (!stop(stopControl))
        return;
    // Both passes index profile.channels with this one count.
    const int channels = ModuleProfile::channelsOf(context_.module->GetModuleChannelNumber());
    writeAll(profile, channels);
    // A channel that fails returns before store(): the module stays stopped, the channels before
    // it keep their new values, and no save is requested.
    for (int i = 0; i < channels; ++i)
        if (!writeChecked(i, profile))
            return;
    store(stopControl);
}

bool ProfileWrite::stop(quint32 stopControl)
{
    // A guarded pointer rather than a plain one, because the lambdas below run between pauses in
    // which the module may be destroyed.
    const QPointer<BaseModule>& module = context_.module;
    progress_(tr("\nSetting Module to mode STOP ..."));
    module->SetModuleControl(stopControl);
    const auto stopped = readBack_.readThenWait(
        kStopAttempts, [&] { return module->GetModuleStatus(); },
        [](quint32 status) { return (status & module_status::kStop) != 0; });
    // Tested before the match: a module that is gone also yields no match, but must not bring up
    // the error message.
    if (!module)
        return false;
    if (!stopped.matched) {
        tell(
            tr("Error setting Module to mode STOP. Giving up.\nPlease turn the channels off and try again!"));
        return false;
    }
    return true;
}

// Everything at once first, unchecked: the checked pass below then finds the
// module's own limits in place.
void ProfileWrite::writeAll(const ModuleProfile& profile, int channels)
{
    // stop() returned true with the module still present, so it can be dereferenced here.
    BaseModule& module = *context_.module;
    for (int i = 0; i < channels; ++i) {
        const ModuleProfile::Channel& channel = profile.channels[i];
        module.SetChannelControl(i, static_cast<quint32>(channel.control));
        module.SetChannelVoltageNominal(i, channel.voltageMaxSet);
        module.SetChannelCurrentNominal(i, channel.currentMaxSet);
    }
    // The module-wide values are sent in this pass alone; the checked pass reads back the control
    // word and the two nominals of each channel.
    module.SetModuleEventMask(static_cast<quint32>(profile.eventMask));
    module.SetModuleEventChannelMask(profile.eventChannelMask);
    module.SetModuleEventGroupMask(profile.eventGroupMask);
    module.SetModuleDigitalFilter(static_cast<quint32>(profile.digitalFilter));
    module.SetModuleAdcSamplesPerSecond(static_cast<quint32>(profile.adcSamples));
    module.SetModuleRestartTime(static_cast<quint32>(profile.restartTime));
    module.SetModuleVoltageRampSpeed(profile.voltageRampSpeed);
    module.SetModuleCurrentRampSpeed(profile.currentRampSpeed);
}

// Sends the control word, the voltage nominal and the current nominal one after the other, each
// read back before the next is sent. A result other than Matched ends the write; the give-up
// lambda with its message runs when the attempts are used up, not when the module has gone.
bool ProfileWrite::writeChecked(int i, const ModuleProfile& profile)
{
    const QPointer<BaseModule>& module = context_.module;
    const ModuleProfile::Channel& channel = profile.channels[i];
    using Step = ReadBack::Step;

    const quint32 control = static_cast<quint32>(channel.control);
    if (readBack_.setThenCheck(
            kChannelReads, QStringLiteral("Control[%1]: ").arg(i),
            [&] { module->SetChannelControl(i, control); }, [&] { return module->GetChannelControl(i); },
            [&](quint32 read) { return read == control; },
            [&] {
                // The value shown is read anew for the message, so it can differ from the last one
                // compared. The channel number is filled in first, then both words together.
                tell(tr("Error setting Channel %1 Control word to %2 (read back %3). Giving up.")
                         .arg(i)
                         .arg(hex4(control), hex4(module->GetChannelControl(i))));
            }) != Step::Matched)
        return false;

    if (readBack_.setThenCheck(
            kChannelReads, QStringLiteral("Vnominal[%1]:").arg(i),
            [&] { module->SetChannelVoltageNominal(i, channel.voltageMaxSet); },
            [&] { return module->GetChannelVoltageNominal(i); },
            [&](float read) { return sameNominal(channel.voltageMaxSet, read); },
            [&] {
                tell(tr("Error setting Channel %1 VoltagMaxSet to %2 V (read back %3 V). Giving up.")
                         .arg(i)
                         .arg(general(channel.voltageMaxSet), general(module->GetChannelVoltageNominal(i))));
            }) != Step::Matched)
        return false;

    if (readBack_.setThenCheck(
            kChannelReads, QStringLiteral("Inominal[%1]:").arg(i),
            [&] { module->SetChannelCurrentNominal(i, channel.currentMaxSet); },
            [&] { return module->GetChannelCurrentNominal(i); },
            [&](float read) { return sameNominal(channel.currentMaxSet, read); },
            [&] {
                // Currents are held in amperes and shown in milliamperes: 0.0005 is reported as
                // 0.5 mA.
                tell(tr("Error setting Channel %1 CurrentMaxSet to %2 mA (read back %3 mA). Giving up.")
                         .arg(i)
                         .arg(general(channel.currentMaxSet * 1000.0),
                              general(module->GetChannelCurrentNominal(i) * 1000.0)));
            }) != Step::Matched)
        return false;

    // Reached once the control word and both nominals have read back as wanted. These values are
    // sent without a read-back.
    module->SetChannelVoltageSet(i, channel.voltageSet);
    module->SetChannelCurrentSet(i, channel.currentSet);
    module->SetChannelEventMask(i, static_cast<quint32>(channel.eventMask));
    module->SetChannelVoltageIlkMaxSet(i, channel.voltageIlkMaxSet);
    module->SetChannelVoltageIlkMinSet(i, channel.voltageIlkMinSet);
    module->SetChannelCurrentIlkMaxSet(i, channel.currentIlkMaxSet);
    module->SetChannelCurrentIlkMinSet(i, channel.currentIlkMinSet);
    return true;
}

// The save is a handshake on one bit of the control word: it is set with the request, seen set as
// the acknowledgement, and seen clear when the module has finished.
void ProfileWrite::store(quint32 stopControl)
{
    const QPointer<BaseModule>& module = context_.module;
    const auto logSave = [this](const ReadBack::Result<quint32>& saved) {
        if (context_.log)
            context_.log(QString::asprintf("Control.saveSetValues: timeout = %d, control = %x", saved.left,
                                           saved.last));
    };
    quint32 control = stopControl;
    for (;;) {
        // Stop is added again on every attempt, since a retry starts from a word read from the
        // module.
        module->SetModuleControl(control | module_control::kSaveSetValues | module_control::kStop);
        const auto acknowledged = readBack_.waitThenRead(
            kSaveAckAttempts, [&] { return module->GetModuleControl(); },
            [](quint32 read) { return (read & module_control::kSaveSetValues) != 0; });
        if (!module)
            return;
        logSave(acknowledged);
        if (acknowledged.matched)
            break;
        // The module may go away while the question is open, so the answer alone does not allow
        // another attempt.
        const auto again =
            context_.prompts.question(context_.promptParent, tr("vorn OPC Control"),
                                      tr("Error setting ModuleControl.DoSaveSetValues. Try again?"),
                                      QMessageBox::Yes | QMessageBox::No);
        if (!module || again != QMessageBox::Yes)
            return;
        // The retry builds on the word last read back instead of the one first sent.
        control = acknowledged.last;
    }

    // The same bit is now awaited clear, with the longer limit of 5000 reads.
    const auto saved = readBack_.waitThenRead(
        kSaveDoneAttempts, [&] { return module->GetModuleControl(); },
        [](quint32 read) { return (read & module_control::kSaveSetValues) == 0; });
    if (!module)
        return;
    logSave(saved);
    tell(tr("Profile written into device!"));
    // The message above may stay open for long; the module is tested once more before the last
    // write.
    if (!module)
        return;
    // The mask drops 0x8000, 0x0040 and 0x0004, which takes out the save and stop bits;
    // clear-events is then added back. A last word of 0x1044 becomes 0x1000 and is sent as 0x1040.
    module->SetModuleControl((saved.last & 0x7FBBu) | module_control::kClearEvents);
}
