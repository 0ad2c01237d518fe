#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace opcbind {

// Copies a Latin-1 text into a buffer of the given size, cut to size - 1
// bytes (every Latin-1 byte is a whole character) and always NUL-terminated.
void copyToBuffer(const std::string& text, char* buffer, std::size_t size);

// Joins the entries with ';' so that the text and its NUL fit the size; a list
// that would not fit is cut after the last whole entry that does.
std::string joinWithin(const std::vector<std::string>& entries, std::size_t size);

}  // namespace opcbind
