/*
 * Holds one typed value, converts it between types and prints it, alone or with its quality and
 * timestamp. The type tag decides which number field is read, so the factories set the tag and the
 * field together. Conversion goes through a double: text is parsed or a number widened, then
 * fromNumber checks the range of the target and builds the result. A failed conversion yields an
 * empty Variant instead of an error, so callers have to look at the type they got back.
 */
#include "opctk/Variant.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace opctk {

namespace {

bool isNumeric(VarType t)
{
    return t == VT_R4 || t == VT_BOOL || t == VT_UI1 || t == VT_UI2 || t == VT_UI4;
}

std::string lowerTrimmed(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    std::string out = text.substr(first, last - first + 1);
    // The lambda takes unsigned char because tolower is undefined for negative char values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Parses the whole text as a number; "true"/"false" count as 1 and 0.
bool parseNumber(const std::string& text, double& out)
{
    const std::string t = lowerTrimmed(text);
    if (t == "true") {
        out = 1.0;
        return true;
    }
    if (t == "false") {
        out = 0.0;
        return true;
    }
    if (t.empty())
        return false;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // from_chars does not accept a leading plus, so it is skipped by hand.
    if (*begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, out);
    // The parse has to end at the end of the text, so "12abc" is refused and not read as 12.
    return ec == std::errc() && ptr == end;
}

// Last step of every conversion to a numeric type. An empty Variant means that the number does not
// fit the target.
Variant fromNumber(double d, VarType target)
{
    // NaN is sorted out first: it compares unequal to 0.0 and would otherwise turn into a true
    // BOOL.
    if (std::isnan(d))
        return {};
    switch (target) {
    case VT_R4:
        if (std::fabs(d) > std::numeric_limits<float>::max())
            return {};
        return Variant::r4(static_cast<float>(d));
    case VT_BOOL:
        return Variant::boolean(d != 0.0);
    case VT_UI1:
    case VT_UI2:
    case VT_UI4: {
        if (!std::isfinite(d))
            return {};
        // Rounding comes before the range check. In the default rounding mode halves go to the
        // even neighbour: 2.5 gives 2 and 3.5 gives 4. For UI1, 255.4 becomes 255 and fits, but
        // 255.5 becomes 256 and is refused.
        const double r = std::nearbyint(d);
        const double max = target == VT_UI1   ? 0xFF
                           : target == VT_UI2 ? 0xFFFF
                                              : static_cast<double>(0xFFFFFFFFu);
        if (r < 0.0 || r > max)
            return {};
        if (target == VT_UI1)
            return Variant::ui1(static_cast<std::uint8_t>(r));
        if (target == VT_UI2)
            return Variant::ui2(static_cast<std::uint16_t>(r));
        return Variant::ui4(static_cast<std::uint32_t>(r));
    }
    default:
        return {};
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of
    // the era, day 306 of that year, which gives 1 January. The year is 1969 until the last step
    // adds one for January and February.
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to round the era down.
    // That keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

}  // namespace

Variant Variant::r4(float v)
{
    Variant out;
    out.type_ = VT_R4;
    out.num_.r4 = v;
    return out;
}

Variant Variant::boolean(bool v)
{
    Variant out;
    out.type_ = VT_BOOL;
    out.num_.b = v;
    return out;
}

Variant Variant::ui1(std::uint8_t v)
{
    Variant out;
    out.type_ = VT_UI1;
    out.num_.ui1 = v;
    return out;
}

Variant Variant::ui2(std::uint16_t v)
{
    Variant out;
    out.type_ = VT_UI2;
    out.num_.ui2 = v;
    return out;
}

Variant Variant::ui4(std::uint32_t v)
{
    Variant out;
    out.type_ = VT_UI4;
    out.num_.ui4 = v;
    return out;
}

Variant Variant::bstr(std::string v)
{
    Variant out;
    out.type_ = VT_BSTR;
    out.str_ = std::move(v);
    return out;
}

// Text and empty values give 0.0 here. Text is not parsed, which is why convertedTo handles
// VT_BSTR before calling this.
double Variant::toDouble() const
{
    switch (type_) {
    case VT_R4:
        return num_.r4;
    case VT_BOOL:
        return num_.b ? 1.0 : 0.0;
    case VT_UI1:
        return num_.ui1;
    case VT_UI2:
        return num_.ui2;
    case VT_UI4:
        return num_.ui4;
    default:
        return 0.0;
    }
}

// Text is never non-zero, not even "1", because VT_BSTR does not count as numeric.
bool Variant::isNonZero() const
{
    return isNumeric(type_) && toDouble() != 0.0;
}

// An equal type returns a copy before any other check, so nothing is rounded or reparsed.
// Otherwise text "300" to UI1 parses as 300, exceeds 255 and comes back empty, while "true" to UI2
// gives 1.
Variant Variant::convertedTo(VarType target) const
{
    if (target == type_)
        return *this;
    if (type_ == VT_EMPTY || target == VT_EMPTY)
        return {};
    if (target == VT_BSTR)
        return bstr(toText());
    if (type_ == VT_BSTR) {
        double d = 0.0;
        if (!parseNumber(str_, d))
            return {};
        return fromNumber(d, target);
    }
    return fromNumber(toDouble(), target);
}

std::string Variant::toText() const
{
    switch (type_) {
    case VT_R4: {
        char buf[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float: 0.1f prints as 0.1, with no digits from widening to double.
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, num_.r4);
        return ec == std::errc() ? std::string(buf, ptr) : std::string();
    }
    case VT_BOOL:
        return num_.b ? "true" : "false";
    case VT_UI1:
        return std::to_string(num_.ui1);
    case VT_UI2:
        return std::to_string(num_.ui2);
    case VT_UI4:
        return std::to_string(num_.ui4);
    case VT_BSTR:
        return str_;
    default:
        return {};
    }
}

void Variant::scaleR4(float factor)
{
    if (type_ == VT_R4)
        num_.r4 *= factor;
}

// Types are compared first and nothing is converted, so UI1 3 differs from UI2 3. Two empty values
// are equal, and an R4 NaN is not equal to itself.
bool Variant::operator==(const Variant& o) const
{
    if (type_ != o.type_)
        return false;
    switch (type_) {
    case VT_R4:
        return num_.r4 == o.num_.r4;
    case VT_BOOL:
        return num_.b == o.num_.b;
    case VT_UI1:
        return num_.ui1 == o.num_.ui1;
    case VT_UI2:
        return num_.ui2 == o.num_.ui2;
    case VT_UI4:
        return num_.ui4 == o.num_.ui4;
    case VT_BSTR:
        return str_ == o.str_;
    default:
        return true;
    }
}

DateTime DateTime::now()
{
    return DateTime(platform::nowFileTime());
}

// ft_ counts 100 ns ticks from 1601-01-01. 116444736000000000 ticks are 11644473600000 ms, or
// 134774 whole days, which prints as 1970-01-01 00:00:00.000. Ticks below a millisecond are cut
// off, not rounded.
std::string DateTime::toString() const
{
    if (!isSet())
        return "unset";
    constexpr std::uint64_t kTicksPerMs = 10000;
    constexpr std::uint64_t kMsPerDay = 86400000;
    constexpr std::int64_t kDays1601To1970 = 134774;
    const std::uint64_t totalMs = ft_ / kTicksPerMs;
    // The cast to signed comes before the subtraction so that dates before 1970 give a negative
    // day count instead of wrapping.
    const std::int64_t days = static_cast<std::int64_t>(totalMs / kMsPerDay) - kDays1601To1970;
    const std::uint64_t msOfDay = totalMs % kMsPerDay;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u.%03u", static_cast<long long>(year),
                  month, day, static_cast<unsigned>(msOfDay / 3600000),
                  static_cast<unsigned>(msOfDay / 60000 % 60), static_cast<unsigned>(msOfDay / 1000 % 60),
                  static_cast<unsigned>(msOfDay % 1000));
    return buf;
}

std::string ValueQT::toString() const
{
    char quality[8];
    std::snprintf(quality, sizeof quality, "0x%02x", static_cast<unsigned>(quality_));
    return value_.toText() + " (quality " + quality + ", " + timestamp_.toString() + ")";
}

}  // namespace opctk
