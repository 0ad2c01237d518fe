#pragma once

namespace opctk::detail {

// The delimiters the application was set up with ('.' and '#' by default).
// Read when item ids are composed and parsed; set before the namespace is built.
char addressSpaceDelimiter();
char propertyDelimiter();
void setAddressSpaceDelimiter(char c);
void setPropertyDelimiter(char c);

}  // namespace opctk::detail
