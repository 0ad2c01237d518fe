#pragma once
// Small nodes for the core tests: a node that records the frames the factory
// asks for, with the shared recording line and test device.
#include <cstdint>
#include <string>
#include <vector>

#include "RecordingLine.h"
#include "TestDevice.h"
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

using vorntest::RecordingLine;
using vorntest::TestDevice;
