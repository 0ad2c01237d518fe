/*
 * Turns text into numbers and back, and wraps variables as named properties with a getter and a
 * setter. The setters made here parse first and assign only on success, so refused text returns
 * false and leaves the variable as it was. The wrappers hold references, so each variable must
 * outlive its property.
 */
#include "Property.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vornsim {

// Nine significant digits: 1234567.891 becomes "1234567.89", so reading the text back may not
// restore the exact value.
std::string numberText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::optional<double> parseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    if (text == "true" || text == "on")
        return 1.0;
    if (text == "false" || text == "off")
        return 0.0;
    // strtod sets errno on a range error but does not clear it, so an old error would otherwise
    // reject good text.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "12V"; isfinite refuses "inf" and "nan", which
    // strtod accepts.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<uint32_t> parseWord(const std::string& text, uint32_t max)
{
    // With max 0 even "on" is refused, since its value 1 would exceed the limit.
    if (text == "true" || text == "on")
        return max >= 1 ? std::optional<uint32_t>(1) : std::nullopt;
    if (text == "false" || text == "off")
        return 0u;
    return parseUnsigned(text, max);
}

std::optional<uint32_t> parseUnsigned(const std::string& text, uint32_t max)
{
    // strtoull accepts a minus sign and wraps the result, so "-18446744073709551615" would come
    // out as 1 and pass the limit.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the prefix: "0x1F" is 31 and "010" is octal, giving 8.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return std::nullopt;
    return uint32_t(v);
}

Property doubleProperty(std::string name, double& ref, bool writable)
{
    Property p{std::move(name), [&ref] { return numberText(ref); }, {}};
    // When not writable, the setter stays an empty function, which must be tested before it is
    // called.
    if (writable)
        p.set = [&ref](const std::string& t) {
            auto v = parseNumber(t);
            if (!v)
                return false;
            ref = *v;
            return true;
        };
    return p;
}

Property boolProperty(std::string name, bool& ref, bool writable)
{
    Property p{std::move(name), [&ref] { return std::string(ref ? "1" : "0"); }, {}};
    if (writable)
        p.set = [&ref](const std::string& t) {
            auto v = parseWord(t, 1);
            if (!v)
                return false;
            ref = *v != 0;
            return true;
        };
    return p;
}

Property wordProperty(std::string name, uint32_t& ref, uint32_t max)
{
    return Property{std::move(name), [&ref] { return std::to_string(ref); },
                    [&ref, max](const std::string& t) {
                        auto v = parseWord(t, max);
                        if (!v)
                            return false;
                        ref = *v;
                        return true;
                    }};
}

Property word16Property(std::string name, uint16_t& ref)
{
    return Property{std::move(name), [&ref] { return std::to_string(ref); },
                    [&ref](const std::string& t) {
                        auto v = parseWord(t, 0xFFFF);
                        if (!v)
                            return false;
                        // The limit of 0xFFFF makes this cast lossless; "65536" is refused rather
                        // than wrapped to 0.
                        ref = uint16_t(*v);
                        return true;
                    }};
}

Property readOnly(std::string name, std::function<std::string()> get)
{
    return Property{std::move(name), std::move(get), {}};
}

}  // namespace vornsim
