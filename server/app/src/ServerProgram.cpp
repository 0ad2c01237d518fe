/*
 * Takes the server through its whole life, from the command line to the exit code. Requests for
 * help or version are answered without creating a server. Otherwise runServer creates it,
 * initialises the toolkit, handles registration commands, goes through the start-up steps and
 * waits in the window's message loop. Once the toolkit setup has been reached, the ways out end in
 * endWith, which closes the toolkit before it deletes the server.
 */
#include "server/ServerProgram.h"

#include <cstdio>

#include "opctk/Application.h"
#include "opctk/Transport.h"
#include "platform/StatusWindow.h"
#include "platform/Version.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

namespace {

constexpr int kExitFailure = 1;

constexpr const char* kHelp =
    "Usage: vornOPCServer [--help | --version | /RegServer | /UnregServer]\n"
    "\n"
    "Runs the high-voltage server: reads the installation that the registry store names,\n"
    "opens the CAN lines of its ini file, publishes the devices of its OPC configuration\n"
    "file on the server's socket and shows its state in a status window (an X11 window\n"
    "when DISPLAY is set, else numbered lines on the console).\n"
    "\n"
    "  --help          print this text and end\n"
    "  --version       print the version and end\n"
    "  /RegServer      write the server's identity into the registry store and end\n"
    "  /UnregServer    remove it from the registry store and end\n"
    "\n"
    "q in the status window, its close button, SIGINT, SIGTERM and SIGHUP stop the server:\n"
    "every module gets its log-off frame and the socket is removed.\n"
    "\n"
    "Environment: VORN_REGISTRY_FILE (the registry store), VORN_OPC_SOCKET (the socket),\n"
    "VORN_CAN_PLUGIN, VORN_CAN_INTERFACE, VORN_CAN_PORT_BASE (the CAN bus), VORN_LOG.\n"
    "\n"
    "Exit status: 0 after a stop; 1 when the server cannot start, with the reason on\n"
    "standard error (with the X11 window, once the window is closed).\n";

// The order matters: terminate() is called on the server object, so the object must still exist.
// The lines have to be gone by then, or destroyServer would call the toolkit again after its
// release. That holds for the callers: they come either before createLines or after shutdownLines.
int endWith(OpcServer* server, int exitCode)
{
    server->terminate();
    OpcServer::destroyServer();
    return exitCode;
}

// Failed gives exit code 1 and leaves the reason on show; Stopped gives 0 and goes straight to the
// teardown, without a message loop.
enum class StartUp { Running, Failed, Stopped };

// The start-up after the toolkit is initialised. A stop asked for on the way
// (a signal, the window's close) ends it between two steps. The socket comes
// before the CAN lines: a second server on the same socket ends without
// touching the bus of the first.
StartUp startUp(OpcServer& server, platform::StatusWindow& window, bool iniRead)
{
    const auto stopAsked = [&window] { return window.closeRequested(); };
    // A missing ini file is judged here and not in runServer, so that the registration commands
    // work without one.
    if (!iniRead)
        return StartUp::Failed;
    if (stopAsked())
        return StartUp::Stopped;
    if (server.start() < 0) {
        server.config().diagnostics().report(opctk::defaultSocketPath(), "socket cannot be opened (" +
                                                                             opctk::getApp()->lastError() +
                                                                             "): the server does not start");
        return StartUp::Failed;
    }
    if (stopAsked())
        return StartUp::Stopped;
    // createLines returns false both for a line that failed and for a stop on the way, so the
    // window is asked which it was.
    if (!server.createLines(&window))
        return stopAsked() ? StartUp::Stopped : StartUp::Failed;
    if (stopAsked())
        return StartUp::Stopped;
    // The file is offered to open lines, so it comes after createLines, and before buildNamespace,
    // in which the lines add their parts to the tree.
    server.readOpcConfigFile();
    if (stopAsked())
        return StartUp::Stopped;
    server.buildNamespace();
    server.setStatusLine(server.statusLineBase() + 6, "Built OPC name space!");
    server.ready();
    // Comes after buildNamespace, which fills statusItems_ without a lock; the status thread reads
    // that map from its first pass on.
    server.startThreads();
    server.setStatusLine(server.statusLineBase() + 7, "The OPC server is running!");
    window.show(platform::StatusWindow::Show::Minimized);
    return StartUp::Running;
}

}  // namespace

// Looks only at the first word: "--version x" is answered, "/RegServer --help" is not. An empty
// result means that the caller should run the server.
std::optional<int> answerInformationRequest(const std::string& commandLine, std::FILE* out)
{
    const auto first = commandLine.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const auto end = commandLine.find_first_of(" \t", first);
    // For "  --help x" first is 2 and end is 8, so six characters are taken. Without a blank
    // behind the word, the rest of the text is taken.
    const std::string word = commandLine.substr(first, end == std::string::npos ? end : end - first);
    if (word == "--help") {
        std::fputs(kHelp, out);
        return 0;
    }
    if (word == "--version") {
        if (const auto v = platform::readFileVersion("vornOPCServer.exe")) {
            std::fprintf(out, "vornOPCServer %s (%u.%u.%u.%u)\n",
                         OpcServer::versionText(static_cast<int>(v->a), static_cast<int>(v->b * 10 + v->c),
                                                static_cast<int>(v->d))
                             .c_str(),
                         v->a, v->b, v->c, v->d);
        } else {
            std::fputs("vornOPCServer (version unknown)\n", out);
        }
        return 0;
    }
    return std::nullopt;
}

int runServer(platform::StatusWindow& window, const std::string& commandLine, const ServerRunOptions& options)
{
    if (OpcServer::instance())
        return kExitFailure;
    const bool iniRead = options.installDir ? OpcServer::createServer(&window, *options.installDir)
                                            : OpcServer::createServer(&window);
    OpcServer* server = OpcServer::instance();
    if (options.lineFactory)
        server->setLineFactory(options.lineFactory);
    // Checked before the toolkit is set up, so the server is deleted directly and not through
    // endWith.
    if (server->config().fatalBitRate()) {
        OpcServer::destroyServer();
        return kExitFailure;
    }

    server->setupApplication();
    vornCreator creator;  // the toolkit's object factory; outlives the toolkit's namespace
    if (server->initializeToolkit(&creator) < 0) {
        std::fputs("vornOPCServer: the OPC toolkit cannot be initialised: the server does not start\n",
                   stderr);
        return endWith(server, kExitFailure);
    }

    const long registration = server->processCommandLine(commandLine);
    if (registration != 0) {
        const bool succeeded = registration == 1;
        traceMessage(server, 2, 0x80000000, "_tWinMain",
                     succeeded ? "Registration succeeded" : "Registration failed");
        return endWith(server, succeeded ? 0 : kExitFailure);
    }

    const StartUp outcome = startUp(*server, window, iniRead);
    if (outcome == StartUp::Failed) {
        // Uses the row that would have held "The OPC server is running!".
        server->setStatusLine(server->statusLineBase() + 7, "The OPC server could not be started!");
        window.show(platform::StatusWindow::Show::Normal);
        // A window on a screen stays until it is closed; a console has no one to wait for.
        if (window.isOnScreen())
            window.runMessageLoop();
    } else if (outcome == StartUp::Running) {
        window.runMessageLoop();
    }

    showTerminateMessage(&window);
    // Runs for each outcome, since a failed or stopped start-up may already have opened some
    // lines.
    server->shutdownLines();
    server->stop();
    return endWith(server, outcome == StartUp::Failed ? kExitFailure : 0);
}
