/*
 * Starts the simulator on a block of ports and retries with another block when that one is taken.
 * The caller receives either a running process that has printed "ready", together with its port
 * base, or no process and a reason.
 */
#include "Simulator.h"

#include <unistd.h>

#include "FreePorts.h"

namespace vorntest {

LaunchedSimulator launchSimulator(const std::filesystem::path& devicesFile,
                                  const std::filesystem::path& logFile,
                                  const std::vector<std::string>& options)
{
    LaunchedSimulator launched;
    // The port block this process holds; others from the process id when it
    // is taken (another bus of this process runs).
    const int blocks = 2000;
    int block = static_cast<int>(getpid() % blocks);
    // The first attempt uses freePortBase(), later ones a computed block. With process id 4242,
    // block starts at 242, so the second attempt takes 573 and port base 20000 + 573 * 16 = 29168.
    // The highest possible base is 51984, within the port range.
    for (int attempt = 0; attempt < 6; ++attempt, block = (block + 331) % blocks) {
        launched.portBase = attempt == 0 ? freePortBase() : 20000 + block * 16;
        ChildProcess::Options o;
        o.program = VORN_BIN_DIR "/vornsim";
        o.args = options;
        o.args.insert(o.args.end(), {"--devices", devicesFile.string()});
        o.env = {{"VORN_CAN_PLUGIN", "virtualcan"},
                 {"VORN_CAN_PORT_BASE", std::to_string(launched.portBase)}};
        o.workDir = devicesFile.parent_path().string();
        o.stderrFile = logFile.string();
        launched.process = std::make_unique<ChildProcess>(o);
        const auto line = launched.process->nextLine(std::chrono::seconds(60));
        if (line && *line == "ready")
            return launched;
        const int code = launched.process->wait(std::chrono::seconds(5));
        launched.process.reset();
        // Another exit code would not be cured by other ports, so the search ends at once.
        if (code != 1) {  // 1: the port block was taken
            launched.failure =
                "the simulator did not start (exit " + std::to_string(code) + "), see " + logFile.string();
            return launched;
        }
    }
    launched.failure = "no free port block for the virtual CAN bus";
    return launched;
}

}  // namespace vorntest
