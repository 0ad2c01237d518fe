// Unit texts and factors, and the model-name table in both directions.
#include <gtest/gtest.h>

#include "client/device/DeviceUnits.h"

#include <QLocale>

using namespace deviceunits;

// The lookup compares the whole text as it stands. "KV" and "kV " both fall back to volts, so
// folding case or trimming spaces would fail here. Currents work the same way, with amperes as the
// fallback.
TEST(DeviceUnits, UnitTextsChooseTheIndexExactlyWithCase)
{
    EXPECT_EQ(voltageUnitIndex("kV"), Kilovolt);
    for (const char* other : {"KV", "kv", "V", "", "kV "})
        EXPECT_EQ(voltageUnitIndex(other), Volt) << other;

    EXPECT_EQ(currentUnitIndex("nA"), Nanoampere);
    EXPECT_EQ(currentUnitIndex("uA"), Microampere);
    // The literal is split because a hex escape takes in every hex digit after it: written in one
    // piece, the "A" would become part of the escape.
    EXPECT_EQ(currentUnitIndex(QString::fromUtf8("\xC2\xB5"
                                                 "A")),
              Microampere);
    EXPECT_EQ(currentUnitIndex("mA"), Milliampere);
    for (const char* other : {"A", "MA", "UA", "", "µ"})
        EXPECT_EQ(currentUnitIndex(other), Ampere) << other;

    EXPECT_EQ(currentUnitText(Microampere), QString::fromUtf8("\xC2\xB5"
                                                              "A"));
    EXPECT_EQ(currentUnitText(7), "A");
}

// Units are given as powers of ten, so a value is scaled by 10^(from - to): 1500 V from 0 to 3
// gives 1.5 kV.
TEST(DeviceUnits, ConversionUsesTheTableFactorsForVoltsAndAmperes)
{
    // Server in V and A, as the fixed table of factors has it.
    struct Case {
        int from, to;
        float value, expected;
    };
    // The comparison is exact, so the expected values are worked out in double and rounded to
    // float once. double(2e-9f) starts from the rounded float that convertUnit receives, not from
    // the slightly different double 2e-9.
    const Case cases[] = {
        {0, 3, 1500.0f, float(1500.0 * 0.001)},
        {3, 0, 1.5f, 1500.0f},
        {0, -9, 2e-9f, float(double(2e-9f) * 1e9)},
        {-9, 0, 5.0f, float(5.0 * 1e-9)},
        {0, -6, 2e-6f, float(double(2e-6f) * 1e6)},
        {-6, 0, 5.0f, float(5.0 * 1e-6)},
        {0, -3, 0.25f, 250.0f},
        {-3, 0, 250.0f, float(250.0 * 1e-3)},
        {0, 0, 1.25f, 1.25f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertUnit(c.value, c.from, c.to), c.expected) << c.from << " -> " << c.to;
}

TEST(DeviceUnits, ServerUnitTextsGiveTheirPowerOfTen)
{
    EXPECT_EQ(voltageUnitExponent("kV"), 3);
    EXPECT_EQ(voltageUnitExponent("V"), 0);
    EXPECT_EQ(voltageUnitExponent("mV"), -3);
    // In Latin-1 the single byte B5 is the same character that UTF-8 writes as C2 B5.
    EXPECT_EQ(currentUnitExponent(QString::fromLatin1("\xB5"
                                                      "A")),
              -6);  // as the library gives it
    EXPECT_EQ(currentUnitExponent("uA"), -6);
    EXPECT_EQ(currentUnitExponent("nA"), -9);
    EXPECT_EQ(currentUnitExponent("A"), 0);
    for (const char* unknown : {"", "%", "kA", "VV"}) {
        EXPECT_FALSE(voltageUnitExponent(unknown)) << unknown;
        EXPECT_FALSE(currentUnitExponent(unknown)) << unknown;
    }
}

TEST(DeviceUnits, ModelNamesBothWays)
{
    const std::pair<int, const char*> table[] = {
        {20, "K12N0"}, {21, "T16G0"}, {22, "Q101N0"}, {23, "Q201N0"}, {24, "T08N0"}, {25, "T08Y0"},
        {26, "T08Y2"}, {27, "T08N2"}, {28, "T08H0"},  {29, "K24G0"},  {30, "T01N0"}, {31, "T01N1"},
        {32, "T01N2"}, {35, "R02N0"}, {36, "R02N1"},  {37, "R02N2"},  {38, "W02N2"}, {39, "R06N2"},
        {40, "ZOBX"},  {41, "ZOBW"},  {60, "Q101N1"}, {70, "T16N1"},  {90, "P12N0"},
    };
    for (const auto& [deviceClass, name] : table) {
        EXPECT_EQ(modelName(deviceClass), name);
        EXPECT_EQ(deviceClassOfModel(name), deviceClass) << name;
    }
    // This name works in one direction only: class 21 gives back "T16G0", so the entry would fail
    // the round trip in the table above.
    EXPECT_EQ(deviceClassOfModel("T24G1"), 21);
    // 33 and 34 are gaps inside the table, the others lie outside its runs of classes.
    for (int unknown : {0, 5, 33, 34, 42, 255, -1})
        EXPECT_EQ(modelName(unknown), "") << unknown;
    // Prefixes, lower case and a trailing space all give -1, so a name has to match as a whole.
    for (const char* unknown : {"", "T0", "T08N9", "t08n0", "R0", "ZOB", "P12N0 "})
        EXPECT_EQ(deviceClassOfModel(unknown), -1) << unknown;
}

TEST(DeviceUnits, NumbersAreFixedPointWithoutFieldWidth)
{
    // The default locale is shared by the whole process. It is kept here and put back at the end,
    // and the checks between are EXPECTs, which do not leave the test before that.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(formatNumber(1.25, 3), "1.250");
    EXPECT_EQ(formatNumber(-2, 0), "-2");
    EXPECT_EQ(formatNumber(12345678.0, 1), "12,345,678.0");
    QLocale::setDefault(before);
}
