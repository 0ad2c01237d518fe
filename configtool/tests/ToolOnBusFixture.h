#pragma once
// The tool's tests on a virtual CAN bus: the simulator hosting the bus with
// the devices a test names, the server started on the installation the tool
// wrote, and libOPCbind on the server's socket; all ended after each test.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "ChildProcess.h"
#include "FreePorts.h"
#include "OpcClient.h"
#include "Rig.h"
#include "ToolFixture.h"

class ToolOnBusFixture : public ToolFixture {
protected:
    void TearDown() override {
        if (opcUp) opc->quit();
        if (server && server->running()) {
            server->send("q\n");
            EXPECT_EQ(server->wait(std::chrono::seconds(40)), 0) << server->output();
        }
        if (sim && sim->running()) {
            sim->send("quit\n");
            sim->wait(std::chrono::seconds(10));
        }
    }

    // The simulator hosts the virtual bus, on a port block of this process's own.
    void startSimulator(const std::vector<const vorntest::Device*>& devices) {
        const std::string deviceFile = root.filePath("devices.txt").toStdString();
        std::ofstream file(deviceFile);
        for (const vorntest::Device* d : devices)
            file << d->line << " " << d->kind << " " << vorntest::hexText(d->id) << " " << d->deviceClass << " "
                 << d->channels << " " << d->serial << "\n";
        file.close();
        for (int attempt = 0, block = getpid() % 2000; attempt < 6; ++attempt, block = (block + 331) % 2000) {
            portBase = std::to_string(attempt == 0 ? vorntest::freePortBase() : 20000 + block * 16);
            vorntest::ChildProcess::Options o;
            o.program = VORN_BIN_DIR "/vornsim";
            o.args = {"--devices", deviceFile};
            o.env = {{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_PORT_BASE", portBase}};
            o.stderrFile = root.filePath("sim.log").toStdString();
            sim = std::make_unique<vorntest::ChildProcess>(o);
            const auto line = sim->nextLine(std::chrono::seconds(20));
            if (line && *line == "ready") return;
            ASSERT_EQ(sim->wait(std::chrono::seconds(5)), 1) << "the simulator did not start";  // 1: port taken
        }
        FAIL() << "no free port block for the virtual CAN bus";
    }

    // The server on the installation of the registry file, then libOPCbind on its socket.
    void startServer() {
        const std::string socket = root.filePath("opc.sock").toStdString();
        vorntest::ChildProcess::Options o;
        o.program = VORN_BIN_DIR "/vornOPCServer";
        o.env = {{"VORN_REGISTRY_FILE", root.filePath("registry.ini").toStdString()},
                 {"VORN_OPC_SOCKET", socket},
                 {"VORN_CAN_PLUGIN", "virtualcan"},
                 {"VORN_CAN_PORT_BASE", portBase}};
        o.unsetEnv = {"DISPLAY"};
        o.workDir = root.path().toStdString();
        o.stderrFile = root.filePath("server.err").toStdString();
        server = std::make_unique<vorntest::ChildProcess>(o);
        ASSERT_TRUE(server->waitForOutput("The OPC server is running!", std::chrono::seconds(30)))
            << server->output();
        setenv("VORN_OPC_SOCKET", socket.c_str(), 1);
        opc = std::make_unique<vorntest::OpcClient>();
        opc->init();
        opcUp = true;
    }

    std::string portBase;
    std::unique_ptr<vorntest::ChildProcess> sim;
    std::unique_ptr<vorntest::ChildProcess> server;
    std::unique_ptr<vorntest::OpcClient> opc;
    bool opcUp = false;
};
