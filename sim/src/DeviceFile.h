#pragma once

#include "Device.h"

#include <string>
#include <variant>
#include <vector>

namespace vornsim {

// The device file: one device a line, "line kind identifier class channels serial",
// '#' starts a comment. Returns the devices, or the first error with its line number.
std::variant<std::vector<DeviceSpec>, std::string> parseDeviceFile(const std::string& text);

}  // namespace vornsim
