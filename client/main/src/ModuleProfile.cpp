/*
 * Writes a module's settings to a QSettings store and reads them back into a profile, one group
 * for the module and one for each channel. Saving takes the values straight from the module and
 * writes numbers as locale-neutral text. Loading goes through ProfileReader, which converts a
 * text, stores it in the profile when it is usable and logs one listing line for it. Both
 * directions use the same group names, keys and channel limit, so a key changed on one side has to
 * change on the other. Loading fills the profile and sends nothing to a module.
 */
#include "client/main/ModuleProfile.h"

#include <QSettings>

#include <cmath>
#include <optional>
#include <type_traits>

#include "client/device/BaseModule.h"

namespace {

const QString kModuleGroup = QStringLiteral("Module");

QString channelGroup(int channel) { return QStringLiteral("Channel%1").arg(channel); }

// Texts in the neutral notation, whatever the user's locale.
QString word16(quint32 value) { return QString::asprintf("0x%04X", value); }
QString word32(quint32 value) { return QString::asprintf("0x%08X", value); }
QString fixed3(float value) { return QString::asprintf("%.3f", static_cast<double>(value)); }
QString fixed6(float value) { return QString::asprintf("%.6f", static_cast<double>(value)); }

// How the listing shows a value: lower-case hexadecimal zero-filled to a
// width, unsigned decimal, or six significant digits with '.'.
QString hexShown(quint32 value, int width) { return QString("%1").arg(value, width, 16, QChar('0')); }
QString decimalShown(quint32 value) { return QString::number(value); }
// Large and small values switch to an exponent: 1234567 is shown as 1.23457e+06.
QString floatShown(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

// Reads the groups of one load and writes the listing.
class ProfileReader {
public:
    // Both arguments are kept as references, so the settings and the log function must outlive the
    // reader.
    ProfileReader(QSettings& settings, const std::function<void(const QString&)>& log)
        : m_settings(settings), m_log(log) {}

    // The group name is also kept for the listing, where it replaces %1. QSettings nests its
    // groups, so a missing leave() would put the next group inside this one.
    void enter(const QString& group) {
        m_settings.beginGroup(group);
        m_group = group;
    }
    void leave() { m_settings.endGroup(); }

    // An integer with its base taken from its prefix.
    template <typename Field>
    void integer(const char* key, const char* defaultText, Field& field, const char* line,
                 int hexWidth) {
        // Base 0 follows the C prefixes: "0x10" gives 16, "10" gives 10 and "010" gives 8.
        const std::optional<Field> value = integerOf<Field>(text(key, defaultText));
        // A text that does not convert leaves the field at the value the profile was created with,
        // while the listing shows 0 for it.
        if (value) field = *value;
        const quint32 shown = value ? static_cast<quint32>(*value) : 0;
        // Width 0 selects decimal. With width 4 the value 16 becomes "0010", and the line's own
        // text supplies the 0x in front.
        emitLine(line, hexWidth > 0 ? hexShown(shown, hexWidth) : decimalShown(shown));
    }

    // A number that is not finite counts as not converted: it never reaches a module.
    void real(const char* key, const char* defaultText, float& field, const char* line) {
        bool ok = false;
        const float value = text(key, defaultText).toFloat(&ok);
        const bool usable = ok && std::isfinite(value);
        if (usable) field = value;
        emitLine(line, floatShown(usable ? value : 0.0f));
    }

    void blankLine() { m_log(QString()); }

private:
    // The unsigned masks take 32 bits; every other value is a C int, of which
    // the 16-bit control word keeps the low bits.
    template <typename Field>
    static std::optional<Field> integerOf(const QString& text) {
        bool ok = false;
        if constexpr (std::is_same_v<Field, quint32>) {
            // toUInt is needed for masks with the top bit set: "0xFFFFFFFF" converts here, whereas
            // toInt fails above 2147483647.
            const quint32 value = text.toUInt(&ok, 0);
            return ok ? std::optional<Field>(value) : std::nullopt;
        } else {
            const int value = text.toInt(&ok, 0);
            // The cast drops what the field cannot hold: in a 16-bit field 0x12345 becomes 0x2345.
            return ok ? std::optional<Field>(static_cast<Field>(value)) : std::nullopt;
        }
    }

    QString text(const char* key, const char* defaultText) const {
        // The default stands in for a missing key only. A key that is present with an unreadable
        // text does not fall back to it; the conversion fails instead.
        return m_settings.value(QLatin1String(key), QLatin1String(defaultText)).toString();
    }

    void emitLine(const char* line, const QString& value) {
        // The two-argument arg() replaces both markers in one step, so a percent sign inside the
        // group or value is not taken for a marker. The "(%)" in some lines stays as it is,
        // because no digit follows the sign.
        m_log(QString::fromLatin1(line).arg(m_group, value));
    }

    QSettings& m_settings;
    const std::function<void(const QString&)>& m_log;
    QString m_group;
};

}  // namespace

// Limits a reported count to 0..kMaxChannels; a negative count gives no channels. save() and
// load() both go through it, and load() relies on it to stay inside profile.channels.
int ModuleProfile::channelsOf(int channelCount) { return qBound(0, channelCount, kMaxChannels); }

void ModuleProfile::save(BaseModule& module, QSettings& settings) {
    settings.beginGroup(kModuleGroup);
    // Words are written with the 0x prefix because load() takes the base from it; without it
    // "0010" would be read back as octal 8.
    settings.setValue("Control", word16(module.GetModuleControl()));
    settings.setValue("EventMask", word16(module.GetModuleEventMask()));
    settings.setValue("EventChannelMask", word32(module.GetModuleEventChannelMask()));
    settings.setValue("EventGroupMask", word32(module.GetModuleEventGroupMask()));
    settings.setValue("RestartTime", module.GetModuleRestartTime());
    settings.setValue("AdcSamples", module.GetModuleAdcSamplesPerSecond());
    settings.setValue("DigitalFilter", module.GetModuleDigitalFilter());
    settings.setValue("VoltageRampSpeed", fixed3(module.GetModuleVoltageRampSpeed()));
    settings.setValue("CurrentRampSpeed", fixed3(module.GetModuleCurrentRampSpeed()));
    settings.endGroup();

    const int channels = channelsOf(module.GetModuleChannelNumber());
    for (int n = 0; n < channels; ++n) {
        settings.beginGroup(channelGroup(n));
        settings.setValue("Control", word16(module.GetChannelControl(n)));
        settings.setValue("EventMask", word16(module.GetChannelEventMask(n)));
        settings.setValue("VoltageSet", fixed3(module.GetChannelVoltageSet(n)));
        // Currents get six decimals where voltages get three: 0.0004 A would be stored as "0.000"
        // with three, and is "0.000400" here.
        settings.setValue("CurrentSet", fixed6(module.GetChannelCurrentSet(n)));
        settings.setValue("VoltageIlkMinSet", fixed3(module.GetChannelVoltageIlkMinSet(n)));
        settings.setValue("VoltageIlkMaxSet", fixed3(module.GetChannelVoltageIlkMaxSet(n)));
        settings.setValue("CurrentIlkMinSet", fixed6(module.GetChannelCurrentIlkMinSet(n)));
        settings.setValue("CurrentIlkMaxSet", fixed6(module.GetChannelCurrentIlkMaxSet(n)));
        // The two MaxSet keys hold the channel's nominal values, not a separate setting.
        settings.setValue("VoltageMaxSet", fixed3(module.GetChannelVoltageNominal(n)));
        settings.setValue("CurrentMaxSet", fixed6(module.GetChannelCurrentNominal(n)));
        settings.endGroup();
    }
}

ModuleProfile ModuleProfile::load(QSettings& settings, int channelCount,
                                  const std::function<void(const QString&)>& log) {
    ModuleProfile profile;
    ProfileReader read(settings, log);

    read.enter(kModuleGroup);
    read.integer("Control", "0", profile.control, "%1.Control\t\t0x%2", 4);
    read.integer("EventMask", "0", profile.eventMask, "%1.EventMask\t\t0x%2", 4);
    read.integer("EventChannelMask", "0", profile.eventChannelMask, "%1.EventChannelMask\t\t0x%2", 8);
    read.integer("EventGroupMask", "0", profile.eventGroupMask, "%1.EventGroupMask\t\t0x%2", 8);
    read.integer("RestartTime", "0", profile.restartTime, "%1.RestartTime (ms)\t\t%2", 0);
    // When the key is missing, these texts supply the value: 500 here, 64 for the filter below,
    // and 1 and 50 for the two ramp speeds.
    read.integer("AdcSamples", "500", profile.adcSamples, "%1.AdcSamples (1/s)\t\t%2", 0);
    read.integer("DigitalFilter", "64", profile.digitalFilter, "%1.DigitalFilter\t\t%2", 0);
    read.real("VoltageRampSpeed", "1", profile.voltageRampSpeed, "%1.VoltageRampSpeed (%)\t%2");
    read.real("CurrentRampSpeed", "50", profile.currentRampSpeed, "%1.CurrentRampSpeed (%)\t%2");
    read.leave();

    const int channels = channelsOf(channelCount);
    for (int n = 0; n < channels; ++n) {
        Channel& channel = profile.channels[n];
        read.blankLine();
        read.enter(channelGroup(n));
        read.integer("Control", "0", channel.control, "%1.Control\t\t0x%2", 4);
        read.integer("EventMask", "0", channel.eventMask, "%1.EventMask\t\t0x%2", 4);
        read.real("VoltageSet", "0", channel.voltageSet, "%1.VoltageSet (V)\t\t%2");
        read.real("CurrentSet", "0", channel.currentSet, "%1.CurrentSet (A)\t\t%2");
        read.real("VoltageIlkMinSet", "0", channel.voltageIlkMinSet, "%1.VoltageIlkMinSet (V)\t%2");
        read.real("VoltageIlkMaxSet", "0", channel.voltageIlkMaxSet, "%1.VoltageIlkMaxSet (V)\t%2");
        read.real("CurrentIlkMinSet", "0", channel.currentIlkMinSet, "%1.CurrentIlkMinSet (A)\t%2");
        read.real("CurrentIlkMaxSet", "0", channel.currentIlkMaxSet, "%1.CurrentIlkMaxSet (A)\t%2");
        read.real("VoltageMaxSet", "0", channel.voltageMaxSet, "%1.VoltageMaxSet (V)\t\t%2");
        read.real("CurrentMaxSet", "0", channel.currentMaxSet, "%1.CurrentMaxSet (A)\t%2");
        read.leave();
    }
    return profile;
}
