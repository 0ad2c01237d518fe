#pragma once
#include <cstdio>
#include <optional>
#include <string>

#include "server/OpcServer.h"

namespace platform {
class StatusWindow;
}

struct ServerRunOptions {
    std::optional<std::string> installDir;  // default: from the registry store
    OpcServer::LineFactory lineFactory;     // default: CAN lines
};

// The whole life of the server on a status window: start-up, the message loop
// until q/Q, the close of the window, a stop signal or a shutdown request, and
// shutdown. A stop asked for during start-up ends it at the next step. A
// server that cannot start ends at once after its shutdown (a window on a
// screen stays until it is closed). Returns the process exit code: 0 after a
// stop, 1 when the server could not start.
int runServer(platform::StatusWindow& window, const std::string& commandLine,
              const ServerRunOptions& options = {});

// --help and --version as the first word of the command line: the text is
// printed to out and the exit code returned, before any window, CAN line or
// socket is made; nothing for any other command line.
std::optional<int> answerInformationRequest(const std::string& commandLine, std::FILE* out = stdout);
