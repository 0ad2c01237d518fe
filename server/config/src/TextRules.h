#pragma once
#include <optional>
#include <string>
#include <string_view>

// The small text rules shared by the readers of the configuration files.
namespace configtext {

// A decimal number as the C library's atoi reads it (leading blanks and tabs,
// an optional sign, digits, anything after), but with nothing when no digit
// follows or the number does not fit an int.
std::optional<int> parseInt(std::string_view text);

// The text after the first blank (a tab does not count); nothing without a blank.
std::optional<std::string> valueAfterBlank(const std::string& line);

// Cuts a line at its first ';', and at the tab directly before it.
std::string removeComment(const std::string& line);

bool contains(const std::string& text, std::string_view part);
bool startsWith(const std::string& text, std::string_view prefix);

}  // namespace configtext
