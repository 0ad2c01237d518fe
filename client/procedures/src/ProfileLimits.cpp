/*
 * Checks a loaded profile against the limits of the module it is meant for and returns one message
 * for each value outside them. Module-wide settings are checked only where they differ from what
 * the module has now, while channel values are always checked. Each channel's nominals are held
 * against the hardware nominals first, and then serve as the bounds for its set values and
 * interlock limits. Channel values must already be in the module's units, since nothing is
 * converted here.
 */
#include "client/procedures/ProfileLimits.h"

#include <QCoreApplication>

#include <cmath>

#include "client/device/BaseModule.h"
#include "client/procedures/ModuleProfile.h"

namespace profile_limits {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProfileLimits", text);
}

constexpr double kVoltageRampLowest = 0.001, kCurrentRampLowest = 1.0, kRampHighest = 100.0;
const QList<qint32> kAdcChoices{50, 60, 100, 500};
const QList<qint32> kFilterChoices{1, 16, 64, 256, 1024};
// The upper interlock limits may lie 1 % above the nominal: with a nominal of 6000 V, up to 6060
// V.
constexpr double kInterlockMaxHeadroom = 1.01;

QString shown(double value)
{
    return QString::number(value, 'g', 6);
}

// A value read back from a file and converted between units may differ from
// a bound in its last digits.
bool within(double value, double lowest, double highest)
{
    constexpr double kSlack = 1e-6;
    return value >= lowest - std::fabs(lowest) * kSlack && value <= highest + std::fabs(highest) * kSlack;
}

// Collects messages in the caller's list, which must outlive it. A failed check does not stop the
// later ones, so the user sees all problems at once.
class Checks {
public:
    explicit Checks(QStringList& out) : out_(out) {}

    void range(const QString& name, double value, double lowest, double highest, const QString& unit)
    {
        if (within(value, lowest, highest))
            return;
        out_ << tr("%1 %2 %3 is outside %4...%5 %3.")
                    .arg(name, shown(value), unit, shown(lowest), shown(highest));
    }

    void choice(const QString& name, qint32 value, const QList<qint32>& choices)
    {
        if (choices.contains(value))
            return;
        QStringList texts;
        for (qint32 c : choices)
            texts << QString::number(c);
        out_ << tr("%1 %2 is not one of %3.").arg(name, QString::number(value), texts.join(", "));
    }

private:
    QStringList& out_;
};

// From 0 to `nominal`, whichever its sign.
std::pair<double, double> upTo(double nominal)
{
    return {std::min(0.0, nominal), std::max(0.0, nominal)};
}

}  // namespace

QStringList outOfRange(const ModuleProfile& profile, BaseModule& module)
{
    QStringList out;
    Checks check(out);

    // A value equal to the module's present one is accepted even outside the range, so a profile
    // saved from this module is not refused for a setting the module itself holds.
    if (profile.voltageRampSpeed != module.GetModuleVoltageRampSpeed())
        check.range("Module.VoltageRampSpeed", profile.voltageRampSpeed, kVoltageRampLowest, kRampHighest,
                    "%/s");
    if (profile.currentRampSpeed != module.GetModuleCurrentRampSpeed())
        check.range("Module.CurrentRampSpeed", profile.currentRampSpeed, kCurrentRampLowest, kRampHighest,
                    "%/s");
    if (quint32(profile.adcSamples) != module.GetModuleAdcSamplesPerSecond())
        check.choice("Module.AdcSamples", profile.adcSamples, kAdcChoices);
    if (quint32(profile.digitalFilter) != module.GetModuleDigitalFilter())
        check.choice("Module.DigitalFilter", profile.digitalFilter, kFilterChoices);

    const bool bipolar = module.firmwareName() == QLatin1String(kBipolarModel);
    const int channels = ModuleProfile::channelsOf(module.GetModuleChannelNumber());
    for (int n = 0; n < channels; ++n) {
        const ModuleProfile::Channel& channel = profile.channels[n];
        const QString group = QStringLiteral("Channel%1.").arg(n);
        const QString v = ModuleProfile::voltageUnitOf(module, n);
        const QString a = ModuleProfile::currentUnitOf(module, n);

        // The hardware nominal carries the sign: on a channel with a negative one, a positive
        // VoltageMaxSet is refused.
        const auto [vMaxLowest, vMaxHighest] = upTo(module.GetChannelVoltageHardwareNominal(n));
        check.range(group + "VoltageMaxSet", channel.voltageMaxSet, vMaxLowest, vMaxHighest, v);
        const auto [iMaxLowest, iMaxHighest] = upTo(module.GetChannelCurrentHardwareNominal(n));
        check.range(group + "CurrentMaxSet", channel.currentMaxSet, iMaxLowest, iMaxHighest, a);

        // The bounds come from the profile's own nominals, not from the module's present ones.
        // Their sign is dropped because the set values are given as magnitudes, except on a
        // bipolar module, where VoltageSet may run from minus to plus the nominal.
        const double vNominal = std::fabs(channel.voltageMaxSet);
        const double iNominal = std::fabs(channel.currentMaxSet);
        check.range(group + "VoltageSet", channel.voltageSet, bipolar ? -vNominal : 0.0, vNominal, v);
        check.range(group + "CurrentSet", channel.currentSet, 0.0, iNominal, a);
        check.range(group + "VoltageIlkMinSet", channel.voltageIlkMinSet, 0.0, vNominal, v);
        check.range(group + "VoltageIlkMaxSet", channel.voltageIlkMaxSet, 0.0,
                    vNominal * kInterlockMaxHeadroom, v);
        check.range(group + "CurrentIlkMinSet", channel.currentIlkMinSet, 0.0, iNominal, a);
        check.range(group + "CurrentIlkMaxSet", channel.currentIlkMaxSet, 0.0,
                    iNominal * kInterlockMaxHeadroom, a);
    }
    return out;
}

}  // namespace profile_limits
