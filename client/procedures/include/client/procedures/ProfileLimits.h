#pragma once
// What the main window's prompts accept for each value a profile writes into
// a module, so that a profile cannot send what an operator could not type:
// the ramp speeds of the ramp prompts (voltage 0.001 to 100 %/s, current 1 to
// 100 %/s), the ADC rates and filter steps of their choice lists, 16-bit words
// and restart times (read with the file), set values from 0 (or minus the
// nominal value on modules with outputs of either sign) to the nominal value,
// and the interlock limits of the bounds dialog (minimum up to the nominal
// value, maximum up to 1.01 times it). Set values and limits are measured
// against the profile's own nominal values, which the write puts into the
// channel and reads back before them; those nominal values against the
// channel's hardware nominal values. A module-wide value equal to what the
// module reports is accepted too: writing it changes nothing.

#include <QStringList>

class BaseModule;
struct ModuleProfile;

namespace profile_limits {

// The model whose set voltages may be of either sign.
inline constexpr const char* kBipolarModel = "T08H0";

// One text for every value outside what its prompt accepts, naming the value
// and the range in the module's units; empty when every value may be written.
QStringList outOfRange(const ModuleProfile& profile, BaseModule& module);

}  // namespace profile_limits
