#pragma once
// A module profile: the settings of one high-voltage module as a profile file
// holds them. The file is an ini-like text: a group "Module" and one group
// "Channel<n>" per channel, every value under a fixed key. Words are saved as
// upper-case hexadecimal texts ("0x00AB"), set values with fixed decimals,
// the three counts as plain numbers, and the module's voltage and current
// units as "VoltageUnit" and "CurrentUnit" in "Module" (V or kV; A, mA, uA or
// nA). Loading reads the file as plain text, converts each value back (words
// by their prefix: 0x hexadecimal, a leading 0 octal, else decimal), converts
// voltages and currents from the units the file records into the module's,
// lists every value it read, one line each, and says why the profile must not
// be written when it must not.

#include <QString>
#include <QStringList>

#include <array>

class BaseModule;
struct LoadedProfile;

struct ModuleProfile {
    // The channel arrays' size; a module reporting more channels is cut there.
    static constexpr int kMaxChannels = 64;

    struct Channel {
        qint32 control = 0;
        qint32 eventMask = 0;
        float voltageSet = 0;
        float currentSet = 0;
        float voltageIlkMinSet = 0;
        float voltageIlkMaxSet = 0;
        float currentIlkMinSet = 0;
        float currentIlkMaxSet = 0;
        float voltageMaxSet = 0;
        float currentMaxSet = 0;
    };

    quint16 control = 0;
    qint32 eventMask = 0;
    quint32 eventChannelMask = 0;
    quint32 eventGroupMask = 0;
    qint32 restartTime = 0;
    qint32 adcSamples = 0;
    qint32 digitalFilter = 0;
    float voltageRampSpeed = 0;
    float currentRampSpeed = 0;
    std::array<Channel, kMaxChannels> channels{};

    // The number of channel groups a profile holds for a module that reports
    // `channelCount` channels: 0 to kMaxChannels.
    static int channelsOf(int channelCount);

    // The unit a module shows channel n's voltages or currents in, as the
    // listing and messages name it: the module's own text, "V" or "A" when
    // the module gives none.
    static QString voltageUnitOf(BaseModule& module, int channel);
    static QString currentUnitOf(BaseModule& module, int channel);

    // Writes the module's settings into the profile file at `path`, each
    // value read from the module as it is written: the group "Module" with
    // the units of channel 0, then one group per channel of the module, its
    // values in those units. Other groups, keys and lines of an existing file
    // stay as they are; a file there that is not a profile is left alone.
    // Empty on success, else the reason, and the file there is unchanged.
    static QString save(BaseModule& module, const QString& path);

    // Reads the profile file at `path` for `module`: the group "Module" and
    // the groups of its channels 0 to channelsOf(count) - 1. A missing key
    // gives its default. A file that is not a profile text, or lacks one of
    // those groups, is refused with nothing listed. A text that does not
    // convert leaves its value at 0, is listed as not converted and refuses
    // the profile. Values are listed in the module's units. Every value is
    // checked against what the main window's prompts accept (ProfileLimits.h).
    static LoadedProfile load(const QString& path, BaseModule& module);
};

struct LoadedProfile {
    ModuleProfile profile;
    QStringList listing;   // one line for each value read
    QStringList refusals;  // why the profile must not be written; empty when it may
};
