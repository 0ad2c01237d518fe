#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the server tells about the lines of the OPC configuration file. A line
// is offered to the CAN lines, which take it or not; this explains the
// outcome by the same rules (the fields, the line names, the device kinds and
// classes the server serves): why a line was dropped, and what of a line that
// was taken is changed or not used.
struct ConfigLineReport {
    // The first rule the line fails; empty when none is found.
    std::string whyDropped;
    // Values changed or ignored, for a line that is taken.
    std::vector<std::string> notes;
    // The fields, when the line has five and its identifier is a number.
    std::optional<std::string> lineName;
    std::optional<std::string> deviceName;
    std::optional<std::uint32_t> identifier;
};

// openLines: the names of the open CAN lines ("can0", ...).
ConfigLineReport checkConfigLine(const std::string& text, const std::vector<std::string>& openLines);
