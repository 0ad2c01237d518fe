#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "Binding.h"

namespace opcbind {

// The items of a read answer line, read straight from the text without
// building a document of it (a read of a thousand items gives an answer of
// 100 KB); each item exactly as Binding::read takes it. Nothing when the line
// is no successful read answer of `expected` items.
std::optional<std::vector<Binding::Read>> parseReadAnswer(std::string_view line, std::size_t expected);
// The same through the general JSON parser, event by event: what
// parseReadAnswer falls back on for an answer not in the server's own form.
std::optional<std::vector<Binding::Read>> parseReadAnswerByDocument(std::string_view line,
                                                                    std::size_t expected);

}  // namespace opcbind
