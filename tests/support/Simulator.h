#pragma once
// The device simulator as a child process, hosting a virtual CAN bus.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vorntest {

struct LaunchedSimulator {
    std::unique_ptr<ChildProcess> process;  // null when it did not start
    int portBase = 0;                       // VORN_CAN_PORT_BASE of its bus
    std::string failure;                    // why it did not start
};

// Starts the simulator on the devices of `devicesFile` and waits until it is
// ready, on a port block free at the time (another when it was taken since).
// `options` go before the device file; its standard error goes to `logFile`.
LaunchedSimulator launchSimulator(const std::filesystem::path& devicesFile,
                                  const std::filesystem::path& logFile,
                                  const std::vector<std::string>& options = {});

}  // namespace vorntest
