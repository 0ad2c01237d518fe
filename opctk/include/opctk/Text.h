#pragma once
#include <string>
#include <string_view>

namespace opctk {

// Every byte is one Latin-1 character.
std::string latin1ToUtf8(std::string_view latin1);
// Characters above U+00FF and malformed sequences become the replacement.
std::string utf8ToLatin1(std::string_view utf8, char replacement = '?');
// Well-formed UTF-8 is kept; any byte that is not part of a well-formed
// sequence is read as a Latin-1 character (a unit text may hold a Latin-1 "µ").
std::string sanitizeUtf8(std::string_view text);

}  // namespace opctk
