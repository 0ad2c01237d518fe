#pragma once
#include <QString>

#include <optional>

// Units, number formats and model names of the client's modules.
namespace deviceunits {

// The client's own units, by index.
enum VoltageUnitIndex { Volt = 0, Kilovolt = 1 };
enum CurrentUnitIndex { Nanoampere = 0, Microampere = 1, Milliampere = 2, Ampere = 3 };

// "kV" (exactly) gives Kilovolt, every other text Volt.
int voltageUnitIndex(const QString& text);
// "nA", "uA" or "µA", "mA" exactly; every other text Ampere.
int currentUnitIndex(const QString& text);
// "V"/"kV"; "nA", "µA" (micro sign), "mA", "A" (any other index).
QString voltageUnitText(int index);
QString currentUnitText(int index);

// A unit as a power of ten of volts or amperes: "kV" 3, "mA" -3, "µA" or
// "uA" -6, "nA" -9, "V" and "A" 0. No value for a text that is not a voltage
// or current unit (empty, "%", a failed read).
std::optional<int> voltageUnitExponent(const QString& unitText);
std::optional<int> currentUnitExponent(const QString& unitText);
// The exponent of one of the client's own units.
int voltageIndexExponent(int index);
int currentIndexExponent(int index);

// A value from one unit to another of the same quantity: multiplied by
// 10^(from - to), the product formed in double and rounded to float.
float convertUnit(float value, int fromExponent, int toExponent);

// "%L1" of the value in fixed notation with the given decimals, in the default locale.
QString formatNumber(double value, int precision);

// Model name of a device class; empty for a class outside the table.
QString modelName(int deviceClass);
// Device class of a model name (exact, with case); -1 when none. "T24G1" is 21.
int deviceClassOfModel(const QString& modelName);

}  // namespace deviceunits
