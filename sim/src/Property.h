#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornsim {

// A named value of a device model that the `get` and `set` commands reach.
struct Property {
    std::string name;
    std::function<std::string()> get;
    std::function<bool(const std::string&)> set;  // empty: read-only; false: bad value
};

using Properties = std::vector<Property>;

std::string numberText(double v);
std::optional<double> parseNumber(const std::string& text);
// Decimal or 0x hexadecimal, within [0, max].
std::optional<uint32_t> parseUnsigned(const std::string& text, uint32_t max = 0xFFFFFFFFu);
// As parseUnsigned, and also true/on (1) and false/off (0).
std::optional<uint32_t> parseWord(const std::string& text, uint32_t max = 0xFFFFFFFFu);

Property doubleProperty(std::string name, double& ref, bool writable = true);
Property boolProperty(std::string name, bool& ref, bool writable = true);
Property wordProperty(std::string name, uint32_t& ref, uint32_t max = 0xFFFFFFFFu);
Property word16Property(std::string name, uint16_t& ref);
Property readOnly(std::string name, std::function<std::string()> get);

}  // namespace vornsim
