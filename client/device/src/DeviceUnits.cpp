/*
 * Translates between unit texts, unit indexes and powers of ten, and between device classes and
 * model names. A conversion takes two exponents, from a text or an index, and hands them to
 * convertUnit. The index functions fall back on volt or ampere for unknown input, while the
 * text-to-exponent functions return nullopt, so use those where an unknown unit must be noticed.
 */
#include "client/device/DeviceUnits.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace deviceunits {

namespace {

// Built from the code point, so it does not depend on the source file's encoding. The similar
// Greek letter mu, U+03BC, does not match.
const QString kMicroSign = QString(QChar(0x00B5));

bool isMicro(const QString& text)
{
    return text == QLatin1String("uA") || text == kMicroSign + QLatin1String("A");
}

struct Model {
    int deviceClass;
    const char* name;
};

// Searched from the front; the numbers have gaps, so class 33, for one, has no name.
constexpr std::array<Model, 23> kModels{{
    {20, "K12N0"}, {21, "T16G0"}, {22, "Q101N0"}, {23, "Q201N0"}, {24, "T08N0"}, {25, "T08Y0"},
    {26, "T08Y2"}, {27, "T08N2"}, {28, "T08H0"},  {29, "K24G0"},  {30, "T01N0"}, {31, "T01N1"},
    {32, "T01N2"}, {35, "R02N0"}, {36, "R02N1"},  {37, "R02N2"},  {38, "W02N2"}, {39, "R06N2"},
    {40, "ZOBX"},  {41, "ZOBW"},  {60, "Q101N1"}, {70, "T16N1"},  {90, "P12N0"},
}};

}  // namespace

int voltageUnitIndex(const QString& text)
{
    // Compared exactly, without trimming: " kV" counts as volt here, though voltageUnitExponent
    // accepts it.
    return text == QLatin1String("kV") ? Kilovolt : Volt;
}

int currentUnitIndex(const QString& text)
{
    if (text == QLatin1String("nA"))
        return Nanoampere;
    if (isMicro(text))
        return Microampere;
    if (text == QLatin1String("mA"))
        return Milliampere;
    return Ampere;
}

QString voltageUnitText(int index)
{
    return index == Kilovolt ? QStringLiteral("kV") : QStringLiteral("V");
}

QString currentUnitText(int index)
{
    switch (index) {
    case Nanoampere:
        return QStringLiteral("nA");
    case Microampere:
        return kMicroSign + QLatin1String("A");
    case Milliampere:
        return QStringLiteral("mA");
    default:
        return QStringLiteral("A");
    }
}

std::optional<int> voltageUnitExponent(const QString& unitText)
{
    const QString t = unitText.trimmed();
    if (t == QLatin1String("V"))
        return 0;
    if (t == QLatin1String("kV"))
        return 3;
    // Millivolt has an exponent but no index of its own; voltageUnitIndex turns "mV" into Volt.
    if (t == QLatin1String("mV"))
        return -3;
    return std::nullopt;
}

std::optional<int> currentUnitExponent(const QString& unitText)
{
    const QString t = unitText.trimmed();
    if (t == QLatin1String("A"))
        return 0;
    if (t == QLatin1String("mA"))
        return -3;
    if (isMicro(t))
        return -6;
    if (t == QLatin1String("nA"))
        return -9;
    return std::nullopt;
}

int voltageIndexExponent(int index)
{
    return index == Kilovolt ? 3 : 0;
}

int currentIndexExponent(int index)
{
    switch (index) {
    case Nanoampere:
        return -9;
    case Microampere:
        return -6;
    case Milliampere:
        return -3;
    default:
        return 0;
    }
}

float convertUnit(float value, int fromExponent, int toExponent)
{
    // Literal powers of ten, so that the factors are exactly 1e9, 1e-9, 0.001 ...
    static constexpr double kPowers[] = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4,
                                         1e-3,  1e-2,  1e-1,  1.0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                         1e6,   1e7,   1e8,   1e9,  1e10, 1e11, 1e12};
    const int shift = fromExponent - toExponent;
    if (shift == 0 || shift < -12 || shift > 12)
        return value;
    // The table's middle entry, 12, is 1.0. From kV (3) to V (0) the shift is 3, entry 15 is 1e3,
    // and 1.5 becomes 1500. Shifts beyond 12 either way return the value unchanged.
    return static_cast<float>(static_cast<double>(value) * kPowers[shift + 12]);
}

QString formatNumber(double value, int precision)
{
    // The L makes Qt use the default locale's decimal and group separators, so the text is for
    // display.
    return QStringLiteral("%L1").arg(value, 0, 'f', precision, QLatin1Char(' '));
}

QString modelName(int deviceClass)
{
    for (const Model& m : kModels)
        if (m.deviceClass == deviceClass)
            return QString::fromLatin1(m.name);
    return QString();
}

int deviceClassOfModel(const QString& name)
{
    // A second name for class 21. The way back differs: modelName(21) gives "T16G0".
    if (name == QLatin1String("T24G1"))
        return 21;
    for (const Model& m : kModels)
        if (name == QLatin1String(m.name))
            return m.deviceClass;
    return -1;
}

}  // namespace deviceunits
