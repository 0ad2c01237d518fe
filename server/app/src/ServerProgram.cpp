#include "server/ServerProgram.h"

#include "platform/StatusWindow.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

namespace {

int endWith(OpcServer* server, int exitCode)
{
    server->terminate();
    OpcServer::destroyServer();
    return exitCode;
}

}  // namespace

int runServer(platform::StatusWindow& window, const std::string& commandLine, const ServerRunOptions& options)
{
    if (OpcServer::instance())
        return 1;
    const bool iniRead = options.installDir ? OpcServer::createServer(&window, *options.installDir)
                                            : OpcServer::createServer(&window);
    OpcServer* server = OpcServer::instance();
    if (options.lineFactory)
        server->setLineFactory(options.lineFactory);
    if (server->config().fatalBitRate()) {
        OpcServer::destroyServer();
        return 1;
    }

    server->setupApplication();
    vornCreator creator;  // the toolkit's object factory; outlives the toolkit's namespace
    if (server->initializeToolkit(&creator) < 0)
        return endWith(server, 1);

    const long registration = server->processCommandLine(commandLine);
    if (registration != 0) {
        const bool succeeded = registration == 1;
        traceMessage(server, 2, 0x80000000, "_tWinMain",
                     succeeded ? "Registration succeeded" : "Registration failed");
        return endWith(server, succeeded ? 0 : 1);
    }

    if (iniRead && server->createLines(&window) && server->start() >= 0) {
        server->readOpcConfigFile();
        server->buildNamespace();
        server->setStatusLine(server->statusLineBase() + 6, "Built OPC name space!");
        server->ready();
        server->startThreads();
        server->setStatusLine(server->statusLineBase() + 7, "The OPC server is running!");
        window.show(platform::StatusWindow::Show::Minimized);
    } else {
        server->setStatusLine(server->statusLineBase() + 7, "The OPC server could not be started!");
        window.show(platform::StatusWindow::Show::Normal);
    }

    window.runMessageLoop();

    showTerminateMessage(&window);
    server->shutdownLines();
    server->stop();
    return endWith(server, 0);
}
