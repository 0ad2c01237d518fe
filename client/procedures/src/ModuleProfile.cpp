/*
 * Saves a module's settings to a text file of groups and key=value lines, and loads such a file
 * into a profile without writing to the module. save() reads the values from the module, converts
 * them to the units of channel 0 and hands them to ProfileText, which writes them in one go.
 * load() checks that the groups are there, then lets ProfileReader convert the values to the
 * module's units, building a listing for the user and a list of refusals. A loaded profile is fit
 * for use only when its refusals are empty; the range checks run last, on a profile that converted
 * fully.
 */
#include "client/procedures/ModuleProfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <optional>
#include <type_traits>

#include "client/procedures/ProfileLimits.h"
#include "ProfileText.h"
#include "client/device/BaseModule.h"
#include "client/device/DeviceUnits.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ModuleProfile", text);
}

const QString kModuleGroup = QStringLiteral("Module");
const QString kVoltageUnitKey = QStringLiteral("VoltageUnit");
const QString kCurrentUnitKey = QStringLiteral("CurrentUnit");
// Largest value accepted for the words read with this maximum: 65535 passes, 65536 and -1 are
// refused.
constexpr qint64 kWordMaximum = 0xFFFF;

QString channelGroup(int channel)
{
    return QStringLiteral("Channel%1").arg(channel);
}

// Texts in the neutral notation, whatever the user's locale.
QByteArray word16(quint32 value)
{
    return QString::asprintf("0x%04X", value).toLatin1();
}
QByteArray word32(quint32 value)
{
    return QString::asprintf("0x%08X", value).toLatin1();
}
// Three decimals serve voltages and ramp speeds; currents go through fixed6, because a small
// current in amperes would lose its digits here: 0.00025 would become "0.000".
QByteArray fixed3(float value)
{
    return QString::asprintf("%.3f", static_cast<double>(value)).toLatin1();
}
QByteArray fixed6(float value)
{
    return QString::asprintf("%.6f", static_cast<double>(value)).toLatin1();
}
QByteArray decimal(quint32 value)
{
    return QByteArray::number(value);
}

// How the listing shows a value: lower-case hexadecimal zero-filled to a
// width, unsigned decimal, or six significant digits with '.'.
QString hexShown(quint32 value, int width)
{
    return QString("%1").arg(value, width, 16, QChar('0'));
}
QString decimalShown(quint32 value)
{
    return QString::number(value);
}
QString floatShown(float value)
{
    return QString::number(static_cast<double>(value), 'g', 6);
}

// Units as the file records them: plain letters, "uA" for microamperes.
QByteArray voltageUnitName(int exponent)
{
    return exponent == 3 ? "kV" : "V";
}
QByteArray currentUnitName(int exponent)
{
    switch (exponent) {
    case -3:
        return "mA";
    case -6:
        return "uA";
    case -9:
        return "nA";
    default:
        return "A";
    }
}

// A plain number or word: what the profile's own values look like. Anything
// else (quotes, escapes, stored variants) is not converted.
bool isPlain(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letterOrDigit && c != '.' && c != '+' && c != '-')
            return false;
    }
    return true;
}

// A file's text as a message may quote it: printable characters only, short.
QString quoted(const QByteArray& text)
{
    constexpr int kShown = 32;
    QString shown;
    for (char c : text.left(kShown))
        shown += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('?');
    if (text.size() > kShown)
        shown += QStringLiteral("...");
    return '"' + shown + '"';
}

// Reads the groups of one load and writes the listing and the refusals.
class ProfileReader {
public:
    ProfileReader(const ProfileText& text, LoadedProfile& loaded) : text_(text), loaded_(loaded) {}

    void enter(const QString& group) { group_ = group; }

    // An integer with its base taken from its prefix; with a maximum, a value
    // outside 0 to that maximum is refused.
    template <typename Field>
    void integer(const char* key, const char* defaultText, Field& field, const char* line, int hexWidth,
                 qint64 maximum = -1)
    {
        // A missing key takes the default text and goes through the same conversion. A key that is
        // present with an empty value does not: isPlain() rejects it and the file is refused.
        const std::optional<QByteArray> found = text_.value(group_, QLatin1String(key));
        const QByteArray text = found.value_or(QByteArray(defaultText));
        qint64 value = 0;
        const bool converted = isPlain(text) && integerOf<Field>(text, value);
        // When the text does not convert, the field keeps what the profile was created with, while
        // the listing shows 0 with a note.
        if (converted)
            field = static_cast<Field>(value);
        const auto shown = static_cast<quint32>(value);
        const QString listed = hexWidth > 0 ? hexShown(shown, hexWidth) : decimalShown(shown);
        list(QString::fromLatin1(line).arg(group_, listed), converted, key, text);
        // The field already holds the value by now. An out-of-range number therefore stays in the
        // profile, and only the refusal tells the caller not to use it.
        if (converted && maximum >= 0 && (value < 0 || value > maximum)) {
            const QString range = hexWidth > 0
                                      ? QStringLiteral("0x0000...0x%1").arg(maximum, 4, 16, QChar('0'))
                                      : QStringLiteral("0...%1").arg(maximum);
            refuse(tr("%1.%2 %3 is outside %4.")
                       .arg(group_, QLatin1String(key), QString::fromLatin1(text), range));
        }
    }

    // A number that is not finite counts as not converted: it never reaches
    // a module. A value in another unit is converted (exponents: from, to).
    void real(const char* key, const char* defaultText, float& field, const QString& label,
              const QString& tabs, std::optional<std::pair<int, int>> conversion = std::nullopt)
    {
        const std::optional<QByteArray> found = text_.value(group_, QLatin1String(key));
        const QByteArray text = found.value_or(QByteArray(defaultText));
        bool ok = false;
        // "nan" and "inf" are plain words that toFloat() accepts, so the test for a finite value
        // below is what keeps them out.
        float value = isPlain(text) ? QString::fromLatin1(text).toFloat(&ok) : 0.0f;
        ok = ok && std::isfinite(value);
        // With the pair (3, 0) a file value of 1.5 in kV becomes 1500 in V.
        if (ok && conversion)
            value = deviceunits::convertUnit(value, conversion->first, conversion->second);
        // Tested again because the conversion can overflow a float: 1e38 kV is finite, but the
        // same voltage in V is not.
        ok = ok && std::isfinite(value);
        if (ok)
            field = value;
        list(QStringLiteral("%1.%2%3%4").arg(group_, label, tabs, floatShown(ok ? value : 0.0f)), ok, key,
             text);
    }

    // The exponent of a unit the group records, if it does; a unit it
    // records that is not one of `quantity` is refused.
    std::optional<int> unit(const QString& key, std::optional<int> (*exponentOf)(const QString&),
                            const QString& quantity)
    {
        const std::optional<QByteArray> found = text_.value(group_, key);
        // No result has two meanings: a unit that is not recorded is fine and leaves the values
        // unconverted, while an unknown one also adds a refusal, so the load fails anyway.
        if (!found)
            return std::nullopt;
        const std::optional<int> exponent =
            isPlain(*found) ? exponentOf(QString::fromLatin1(*found)) : std::nullopt;
        if (!exponent)
            refuse(tr("%1.%2 %3 is not a %4 unit.").arg(group_, key, quoted(*found), quantity));
        return exponent;
    }

    void blankLine() { loaded_.listing << QString(); }

    void refuse(const QString& reason)
    {
        // The same reason can come up for several channels and for both quantities, for example
        // when the module's units are unknown. It is reported once.
        if (!loaded_.refusals.contains(reason))
            loaded_.refusals << reason;
    }

private:
    // The unsigned masks take 32 bits; every other value is a C int.
    template <typename Field>
    static bool integerOf(const QByteArray& text, qint64& value)
    {
        bool ok = false;
        if constexpr (std::is_same_v<Field, quint32>)
            value = QString::fromLatin1(text).toUInt(&ok, 0);
        else
            value = QString::fromLatin1(text).toInt(&ok, 0);
        if (!ok)
            value = 0;
        return ok;
    }

    // Adds exactly one listing line per value, converted or not, so the listing stays complete
    // even for a refused file.
    void list(const QString& line, bool converted, const char* key, const QByteArray& text)
    {
        if (converted) {
            loaded_.listing << line;
            return;
        }
        loaded_.listing << line + tr(" (not converted)");
        refuse(tr("%1.%2 %3 is not a number.").arg(group_, QLatin1String(key), quoted(text)));
    }

    const ProfileText& text_;
    LoadedProfile& loaded_;
    QString group_;
};

// The exponent of the unit channel n of a module shows `quantity` in; none
// when the module gives no unit it knows.
std::optional<int> voltageExponent(BaseModule& module, int channel)
{
    return deviceunits::voltageUnitExponent(module.voltageUnit(channel));
}

std::optional<int> currentExponent(BaseModule& module, int channel)
{
    return deviceunits::currentUnitExponent(module.currentUnit(channel));
}

}  // namespace

// Limits the count a module reports to 0...kMaxChannels. The loops that index the profile's
// channels, here and in the limit checks, take their bound from it; a negative count gives no
// channels.
int ModuleProfile::channelsOf(int channelCount)
{
    return qBound(0, channelCount, kMaxChannels);
}

// Gives a unit for labels and messages, with "V" standing in for an unknown one. A returned "V" is
// thus no proof that the module works in volts.
QString ModuleProfile::voltageUnitOf(BaseModule& module, int channel)
{
    const QString unit = module.voltageUnit(channel);
    return deviceunits::voltageUnitExponent(unit) ? unit : QStringLiteral("V");
}

QString ModuleProfile::currentUnitOf(BaseModule& module, int channel)
{
    const QString unit = module.currentUnit(channel);
    return deviceunits::currentUnitExponent(unit) ? unit : QStringLiteral("A");
}

// Returns the reason for a failure, or the result of the write. Every failure before the last line
// leaves the file on disk as it was, because the values are gathered in memory first.
QString ModuleProfile::save(BaseModule& module, const QString& path)
{
    // Saving over a file keeps what it holds besides the profile's values, so
    // the file must be one this reader can keep.
    ProfileText text;
    // exists() is false for a link whose target is missing, hence the second test. Reading such a
    // link fails, and the save ends rather than replacing the link.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QString error;
        text = ProfileText::readFile(path, &error);
        if (!error.isEmpty())
            return tr("The file there is not a profile and is left as it is. %1").arg(error);
    }

    // Values are recorded in the units of channel 0; a module whose units
    // cannot be told would leave a file read a thousand times off.
    const std::optional<int> voltageUnit = voltageExponent(module, 0);
    const std::optional<int> currentUnit = currentExponent(module, 0);
    if (!voltageUnit || !currentUnit)
        return tr("The module's voltage and current units are not known.");

    text.set(kModuleGroup, "Control", word16(module.GetModuleControl()));
    text.set(kModuleGroup, "EventMask", word16(module.GetModuleEventMask()));
    text.set(kModuleGroup, "EventChannelMask", word32(module.GetModuleEventChannelMask()));
    text.set(kModuleGroup, "EventGroupMask", word32(module.GetModuleEventGroupMask()));
    text.set(kModuleGroup, "RestartTime", decimal(module.GetModuleRestartTime()));
    text.set(kModuleGroup, "AdcSamples", decimal(module.GetModuleAdcSamplesPerSecond()));
    text.set(kModuleGroup, "DigitalFilter", decimal(module.GetModuleDigitalFilter()));
    text.set(kModuleGroup, "VoltageRampSpeed", fixed3(module.GetModuleVoltageRampSpeed()));
    text.set(kModuleGroup, "CurrentRampSpeed", fixed3(module.GetModuleCurrentRampSpeed()));
    // The two unit entries give the unit for the voltages and currents of all channel groups, so
    // the channel values below must be converted to them.
    text.set(kModuleGroup, kVoltageUnitKey, voltageUnitName(*voltageUnit));
    text.set(kModuleGroup, kCurrentUnitKey, currentUnitName(*currentUnit));

    const int channels = channelsOf(module.GetModuleChannelNumber());
    for (int n = 0; n < channels; ++n) {
        const std::optional<int> channelVoltageUnit = voltageExponent(module, n);
        const std::optional<int> channelCurrentUnit = currentExponent(module, n);
        // Returning here discards what was set so far; a file with only some of the channels is
        // never written.
        if (!channelVoltageUnit || !channelCurrentUnit)
            return tr("The voltage and current units of channel %1 are not known.").arg(n);
        // If channel 0 shows kV and this channel shows V, its 1500 goes through convertUnit(1500,
        // 0, 3) and is recorded as "1.500".
        auto volts = [&](float value) {
            return deviceunits::convertUnit(value, *channelVoltageUnit, *voltageUnit);
        };
        auto amperes = [&](float value) {
            return deviceunits::convertUnit(value, *channelCurrentUnit, *currentUnit);
        };
        const QString group = channelGroup(n);
        text.set(group, "Control", word16(module.GetChannelControl(n)));
        text.set(group, "EventMask", word16(module.GetChannelEventMask(n)));
        text.set(group, "VoltageSet", fixed3(volts(module.GetChannelVoltageSet(n))));
        text.set(group, "CurrentSet", fixed6(amperes(module.GetChannelCurrentSet(n))));
        text.set(group, "VoltageIlkMinSet", fixed3(volts(module.GetChannelVoltageIlkMinSet(n))));
        text.set(group, "VoltageIlkMaxSet", fixed3(volts(module.GetChannelVoltageIlkMaxSet(n))));
        text.set(group, "CurrentIlkMinSet", fixed6(amperes(module.GetChannelCurrentIlkMinSet(n))));
        text.set(group, "CurrentIlkMaxSet", fixed6(amperes(module.GetChannelCurrentIlkMaxSet(n))));
        // The two MaxSet keys hold the channel's nominals. On loading they bound the channel's
        // other set values.
        text.set(group, "VoltageMaxSet", fixed3(volts(module.GetChannelVoltageNominal(n))));
        text.set(group, "CurrentMaxSet", fixed6(amperes(module.GetChannelCurrentNominal(n))));
    }
    return text.writeFile(path);
}

// Reads the module for its channel count, units and limits but sets nothing on it. The caller has
// to look at the refusals before using the profile, which may be filled only in part.
LoadedProfile ModuleProfile::load(const QString& path, BaseModule& module)
{
    LoadedProfile loaded;
    QString error;
    const ProfileText text = ProfileText::readFile(path, &error);
    if (!error.isEmpty()) {
        loaded.refusals << error;
        return loaded;
    }
    const int channels = channelsOf(module.GetModuleChannelNumber());
    // The turn with -1 stands for the module group, so it is checked before the channels. The
    // first missing group ends the load before anything is listed. Groups for more channels than
    // the module has are ignored.
    for (int n = -1; n < channels; ++n) {
        const QString group = n < 0 ? kModuleGroup : channelGroup(n);
        if (!text.hasGroup(group)) {
            loaded.refusals << (n < 0
                                    ? tr("The file has no group [%1]: it is not a module profile.").arg(group)
                                    : tr("The file has no group [%1], and the module has %2 channels.")
                                          .arg(group)
                                          .arg(channels));
            return loaded;
        }
    }

    ModuleProfile& profile = loaded.profile;
    // The reader writes to the same loaded object that this method returns, and the profile
    // reference points into it too.
    ProfileReader read(text, loaded);

    read.enter(kModuleGroup);
    read.integer("Control", "0", profile.control, "%1.Control\t\t0x%2", 4, kWordMaximum);
    read.integer("EventMask", "0", profile.eventMask, "%1.EventMask\t\t0x%2", 4, kWordMaximum);
    // No maximum is passed for the two 32-bit masks: their conversion already rejects what does
    // not fit.
    read.integer("EventChannelMask", "0", profile.eventChannelMask, "%1.EventChannelMask\t\t0x%2", 8);
    read.integer("EventGroupMask", "0", profile.eventGroupMask, "%1.EventGroupMask\t\t0x%2", 8);
    read.integer("RestartTime", "0", profile.restartTime, "%1.RestartTime (ms)\t\t%2", 0, kWordMaximum);
    read.integer("AdcSamples", "500", profile.adcSamples, "%1.AdcSamples (1/s)\t\t%2", 0);
    read.integer("DigitalFilter", "64", profile.digitalFilter, "%1.DigitalFilter\t\t%2", 0);
    // The ramp speeds are percentages, so they get no unit conversion.
    read.real("VoltageRampSpeed", "1", profile.voltageRampSpeed, "VoltageRampSpeed (%)", "\t");
    read.real("CurrentRampSpeed", "50", profile.currentRampSpeed, "CurrentRampSpeed (%)", "\t");
    // A file without units holds its values in the module's units.
    const std::optional<int> fileVoltageUnit =
        read.unit(kVoltageUnitKey, deviceunits::voltageUnitExponent, tr("voltage"));
    const std::optional<int> fileCurrentUnit =
        read.unit(kCurrentUnitKey, deviceunits::currentUnitExponent, tr("current"));

    for (int n = 0; n < channels; ++n) {
        // Into the module's unit of the channel from the file's, when the file records one.
        auto conversion = [&](std::optional<int> fileUnit,
                              std::optional<int> moduleUnit) -> std::optional<std::pair<int, int>> {
            if (!fileUnit)
                return std::nullopt;
            if (!moduleUnit) {
                read.refuse(
                    tr("The module's units are not known: the profile's values cannot be converted."));
                return std::nullopt;
            }
            return std::make_pair(*fileUnit, *moduleUnit);
        };
        const auto volts = conversion(fileVoltageUnit, voltageExponent(module, n));
        const auto amperes = conversion(fileCurrentUnit, currentExponent(module, n));
        const QString v = voltageUnitOf(module, n);
        const QString a = currentUnitOf(module, n);

        Channel& channel = profile.channels[n];
        read.blankLine();
        read.enter(channelGroup(n));
        read.integer("Control", "0", channel.control, "%1.Control\t\t0x%2", 4, kWordMaximum);
        read.integer("EventMask", "0", channel.eventMask, "%1.EventMask\t\t0x%2", 4, kWordMaximum);
        read.real("VoltageSet", "0", channel.voltageSet, "VoltageSet (" + v + ")", "\t\t", volts);
        read.real("CurrentSet", "0", channel.currentSet, "CurrentSet (" + a + ")", "\t\t", amperes);
        read.real("VoltageIlkMinSet", "0", channel.voltageIlkMinSet, "VoltageIlkMinSet (" + v + ")", "\t",
                  volts);
        read.real("VoltageIlkMaxSet", "0", channel.voltageIlkMaxSet, "VoltageIlkMaxSet (" + v + ")", "\t",
                  volts);
        read.real("CurrentIlkMinSet", "0", channel.currentIlkMinSet, "CurrentIlkMinSet (" + a + ")", "\t",
                  amperes);
        read.real("CurrentIlkMaxSet", "0", channel.currentIlkMaxSet, "CurrentIlkMaxSet (" + a + ")", "\t",
                  amperes);
        read.real("VoltageMaxSet", "0", channel.voltageMaxSet, "VoltageMaxSet (" + v + ")", "\t\t", volts);
        read.real("CurrentMaxSet", "0", channel.currentMaxSet, "CurrentMaxSet (" + a + ")", "\t", amperes);
    }

    // Only a fully converted profile is checked against the limits. Otherwise fields that kept
    // their initial values could add misleading messages to the real reason.
    if (loaded.refusals.isEmpty())
        loaded.refusals = profile_limits::outOfRange(profile, module);
    return loaded;
}
