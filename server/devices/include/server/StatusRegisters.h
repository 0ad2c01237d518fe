#pragma once
#include <cstdint>
#include <optional>

// The status registers a module of either series reports, as far as they hold
// good values (absent otherwise). Each series adds the word it reads beside them.
struct ModuleStatusRegisters {
    std::optional<std::uint32_t> currentTrip;
    std::optional<std::uint32_t> regulationError;
    std::optional<std::uint32_t> hardwareILimit;
    std::optional<std::uint32_t> hardwareVLimit;
    std::optional<std::uint32_t> inhibit;
};
