#pragma once
// The tool's tests on a virtual CAN bus: the simulator hosting the bus with
// the devices a test names, the server started on the installation the tool
// wrote (the one the registry store names), and libOPCbind on the server's
// socket; all ended after each test.
#include <memory>
#include <string>
#include <vector>

#include "Rig.h"
#include "ToolFixture.h"

class ToolOnBusFixture : public ToolFixture {
protected:
    void TearDown() override
    {
        if (!rig_)
            return;
        const std::string problem = rig_->stop();
        EXPECT_TRUE(problem.empty()) << problem;
    }

    void startSimulator(const std::vector<const vorntest::Device*>& devices)
    {
        vorntest::RigOptions options;
        for (const vorntest::Device* d : devices)
            options.devices.push_back(*d);
        options.serverAtStart = false;
        options.registryFile = root_.filePath("registry.ini").toStdString();
        rig_ = std::make_unique<vorntest::Rig>(options);
        ASSERT_TRUE(rig_->ok()) << rig_->failure();
    }

    // The server on the installation of the registry store, then libOPCbind on its socket.
    void startServer() { ASSERT_TRUE(rig_->startServer()) << rig_->failure(); }

    std::unique_ptr<vorntest::Rig> rig_;
};
