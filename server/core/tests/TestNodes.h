#pragma once
// Small nodes for the core tests: a node that records the frames the factory
// asks for, a line that records queued frames and a device on it.
#include <cstdint>
#include <string>
#include <vector>

#include "server/AddressSpaceElement.h"
#include "server/OpcNode.h"

// Records createReadFrame / createWriteFrame calls and the owner callbacks.
class RecordingNode : public vornOPCNode {
public:
    struct FrameCall {
        char kind;  // 'R' read frame, 'W' write frame
        std::uint16_t command;
        int argument;  // expected answers or value size
        bool operator==(const FrameCall&) const = default;
    };

    CanFrame* createReadFrame(std::uint16_t command, int expectedAnswers) override
    {
        frameCalls.push_back({'R', command, expectedAnswers});
        auto* frame = new CanFrame();
        frame->idWord = 0x0201;
        frame->length = 1;
        frame->data[0] = static_cast<std::uint8_t>(command);
        frame->expectedAnswers = expectedAnswers;
        return frame;
    }
    CanFrame* createWriteFrame(std::uint16_t command, std::uint8_t valueSize) override
    {
        frameCalls.push_back({'W', command, valueSize});
        auto* frame = new CanFrame();
        frame->idWord = 0x0200;
        frame->length = static_cast<std::uint8_t>(valueSize + 1);
        frame->data[0] = static_cast<std::uint8_t>(command);
        frame->valueSize = valueSize;
        frame->valueOffset = 2;
        return frame;
    }
    void onItemRead(vornDaAddressSpaceElement*) override { ++reads; }
    void onItemWrite(vornDaAddressSpaceElement* element) override
    {
        ++writes;
        if (element->writeFrame)
            framesAtWrite.push_back(*element->writeFrame);
    }

    std::vector<FrameCall> frameCalls;
    int reads = 0;
    int writes = 0;
    std::vector<CanFrame> framesAtWrite;
};

// A line that records what its devices queue, in order.
class RecordingLine : public CommLine {
public:
    struct Queued {
        char queue;  // 'R' read queue, 'W' write queue
        CanFrame frame;
    };
    bool queueReadFrame(const CanFrame* frame) override
    {
        queued.push_back({'R', *frame});
        return true;
    }
    void queueWriteFrame(const CanFrame* frame) override { queued.push_back({'W', *frame}); }
    bool admitWrite() override { return !writeQueueFull; }
    int buildAddressSpace(vornCreator*, opctk::DaAddressSpaceElement*) override { return 0; }
    void sendStep() override {}
    void receiveStep() override {}
    bool acceptConfigLine(std::string) override { return false; }
    std::string statusText() override { return "OK"; }
    void setLiveInsertion(bool) override {}

    std::vector<Queued> queued;
    bool writeQueueFull = false;
};

// A device whose initialisation state the test sets.
class TestDevice : public OPCDevice {
public:
    using OPCDevice::OPCDevice;
    void buildAddressSpace(vornCreator*, vornDaAddressSpaceElement*) override {}
    bool isInitialized() override { return initialized; }
    bool isLoggedOn() override { return initialized; }
    void communicationLost() override {}
    void onFrameReceived(std::uint32_t, const std::uint8_t*, platform::FileTime) override {}
    void invalidateItems() override {}
    std::uint16_t canId() override { return 0x0200; }
    void updateTimeAlive(platform::FileTime) override {}

    bool initialized = false;
};
