/*
 * Converts Variant values to and from JSON objects holding a "type" name and a "value". The names
 * come from one function and are looked up by comparing against it, so writing and reading share a
 * spelling. Writing has a result for any variant, while reading is strict: a wrong shape, an
 * unknown type name or a value outside the range of the type gives nullopt, not a rounded or
 * wrapped number.
 */
#include "opctk/ValueJson.h"

#include <cmath>
#include <limits>

#include "opctk/Text.h"

namespace opctk {

const char* varTypeName(VarType t)
{
    switch (t) {
    case VT_R4:
        return "R4";
    case VT_BOOL:
        return "BOOL";
    case VT_UI1:
        return "UI1";
    case VT_UI2:
        return "UI2";
    case VT_UI4:
        return "UI4";
    case VT_BSTR:
        return "BSTR";
    default:
        return "EMPTY";
    }
}

// The match is exact and case-sensitive. A new type must be added both to this array and to the
// switch in varTypeName, or it can be written but not read back.
std::optional<VarType> varTypeFromName(std::string_view name)
{
    static constexpr VarType all[] = {VT_EMPTY, VT_R4, VT_BOOL, VT_UI1, VT_UI2, VT_UI4, VT_BSTR};
    for (VarType t : all)
        if (name == varTypeName(t))
            return t;
    return std::nullopt;
}

nlohmann::json variantToJson(const Variant& v)
{
    // Filled in place: an initializer list would copy the value once more.
    nlohmann::json out(nlohmann::json::value_t::object);
    out["type"] = varTypeName(v.type());
    nlohmann::json& value = out["value"];
    switch (v.type()) {
    case VT_R4:
        value = static_cast<double>(v.asR4());
        break;
    case VT_BOOL:
        value = v.asBool();
        break;
    case VT_UI1:
        value = v.asUI1();
        break;
    case VT_UI2:
        value = v.asUI2();
        break;
    case VT_UI4:
        value = v.asUI4();
        break;
    case VT_BSTR:
        // nlohmann::json throws when it dumps a string that is not valid UTF-8, so the text is
        // cleaned before it goes in.
        value = sanitizeUtf8(v.asBstr());
        break;
    default:
        value = nullptr;
        break;
    }
    return out;
}

namespace {

// The library keeps unsigned, signed and floating numbers apart, so each kind has its own range
// check before the narrowing cast. With max 255, 255 passes and 256 or -1 gives nullopt.
std::optional<std::uint32_t> unsignedFrom(const nlohmann::json& j, std::uint32_t max)
{
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u <= max)
            return static_cast<std::uint32_t>(u);
        return std::nullopt;
    }
    if (j.is_number_integer()) {
        const auto i = j.get<std::int64_t>();
        if (i >= 0 && static_cast<std::uint64_t>(i) <= max)
            return static_cast<std::uint32_t>(i);
        return std::nullopt;
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // Whole floats are accepted: 2.0 gives 2, while 2.5 fails the floor test. NaN fails the
        // first comparison.
        if (d >= 0 && d <= max && std::floor(d) == d)
            return static_cast<std::uint32_t>(d);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Variant> variantFromJson(const nlohmann::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    auto typeIt = j.find("type");
    auto valueIt = j.find("value");
    if (typeIt == j.end() || !typeIt->is_string() || valueIt == j.end())
        return std::nullopt;
    auto type = varTypeFromName(typeIt->get_ref<const std::string&>());
    if (!type)
        return std::nullopt;
    const nlohmann::json& v = *valueIt;
    switch (*type) {
    case VT_EMPTY:
        return v.is_null() ? std::optional<Variant>(Variant()) : std::nullopt;
    case VT_R4: {
        if (!v.is_number())
            return std::nullopt;
        const double d = v.get<double>();
        // The range is checked as a double because converting a value too large for a float is
        // undefined. 1e39 is refused here.
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
            return std::nullopt;
        return Variant::r4(static_cast<float>(d));
    }
    case VT_BOOL:
        if (!v.is_boolean())
            return std::nullopt;
        return Variant::boolean(v.get<bool>());
    case VT_UI1:
        if (auto u = unsignedFrom(v, 0xFF))
            return Variant::ui1(static_cast<std::uint8_t>(*u));
        return std::nullopt;
    case VT_UI2:
        if (auto u = unsignedFrom(v, 0xFFFF))
            return Variant::ui2(static_cast<std::uint16_t>(*u));
        return std::nullopt;
    case VT_UI4:
        if (auto u = unsignedFrom(v, 0xFFFFFFFFu))
            return Variant::ui4(*u);
        return std::nullopt;
    case VT_BSTR:
        if (!v.is_string())
            return std::nullopt;
        return Variant::bstr(v.get<std::string>());
    }
    return std::nullopt;
}

// Keeps the low 32 bits, so a negative code has the same wire value whether long has 32 or 64
// bits: -2147467259 becomes 0x80004005.
std::uint32_t resultCodeToWire(long result)
{
    return static_cast<std::uint32_t>(result);
}

}  // namespace opctk
