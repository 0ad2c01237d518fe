#pragma once
// A module profile: the settings of one high-voltage module as a profile file
// holds them. The file is Qt's ini form: a group "Module" and one group
// "Channel<n>" per channel, every value under a fixed key. Words are saved as
// upper-case hexadecimal texts ("0x00AB"), set values with fixed decimals,
// the three counts as plain numbers. Loading converts each text back (words
// by their prefix: 0x hexadecimal, a leading 0 octal, else decimal) and lists
// every value it read, one log line each.

#include <QString>

#include <array>
#include <functional>

class BaseModule;
class QSettings;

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

    // Writes the module's settings into `settings`, each value read from the
    // module as it is written: the group "Module", then one group per channel
    // of the module. Other groups and keys of the file stay as they are.
    static void save(BaseModule& module, QSettings& settings);

    // Reads the group "Module" and the groups of channels 0 to channelCount - 1.
    // A missing key gives its default; a text that does not convert leaves the
    // value at 0. Each value read goes to `log` as one line.
    static ModuleProfile load(QSettings& settings, int channelCount,
                              const std::function<void(const QString&)>& log);
};
