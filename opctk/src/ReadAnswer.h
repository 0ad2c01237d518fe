#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "opctk/Services.h"

namespace opctk {

// The answer line of a read, written as text without building a JSON
// document: the same bytes the document would print (members in key order,
// texts escaped alike), at a fraction of the cost for a read of many items.
std::string readAnswer(const nlohmann::json& id, const std::vector<ReadResult>& results);

}  // namespace opctk
