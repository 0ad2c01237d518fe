#pragma once
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "opctk/Variant.h"

namespace opctk {

// Type names used on the wire: "EMPTY", "R4", "BOOL", "UI1", "UI2", "UI4", "BSTR".
const char* varTypeName(VarType t);
std::optional<VarType> varTypeFromName(std::string_view name);

// {"type":"R4","value":12.5}; an empty variant is {"type":"EMPTY","value":null}.
nlohmann::json variantToJson(const Variant& v);
// The inverse; nothing when the type is unknown or the value does not fit it
// (wrong JSON kind, out of range, a fraction for an integer type).
std::optional<Variant> variantFromJson(const nlohmann::json& j);

// Result codes travel as unsigned 32-bit numbers (0, 2147500037 for E_FAIL).
std::uint32_t resultCodeToWire(long result);

}  // namespace opctk
