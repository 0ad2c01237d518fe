#pragma once
// A device whose state the tests set by hand, and which records what the line
// asks of it. Header only: the tests that use it link the server core.
#include <atomic>
#include <optional>
#include <vector>

#include "server/OpcNode.h"

namespace vorntest {

class TestDevice : public OPCDevice {
public:
    explicit TestDevice(CommLine* line, std::uint16_t idWord = 0x0200) : OPCDevice(line), id(idWord) {}

    void buildAddressSpace(vornCreator*, vornDaAddressSpaceElement*) override {}
    void fillPollList(PollList& fastList) override
    {
        fastList.insert(fastList.end(), fast.begin(), fast.end());
    }
    void fillSlowPollList(PollList& slowList) override
    {
        slowList.insert(slowList.end(), slow.begin(), slow.end());
    }
    bool isInitialized() override { return initialized; }
    bool isLoggedOn() override { return loggedOn; }
    void communicationLost() override
    {
        ++lostCount;
        loggedOn = false;
    }
    void onFrameReceived(std::uint32_t idWord, const std::uint8_t* buffer, platform::FileTime) override
    {
        received.push_back(idWord);
        receivedLength.push_back(buffer[0]);
        receivedCount.fetch_add(1);
    }
    void invalidateItems() override {}
    std::uint16_t canId() override { return id; }
    const CanFrame* logOnFrame() override { return logOn ? &*logOn : nullptr; }
    const CanFrame* retryFrame() override { return retry ? &*retry : nullptr; }
    bool logOnAtClose() override { return closeLogOn; }
    void updateTimeAlive(platform::FileTime) override { ++timeAliveCount; }

    // Sets the write hold as a held write would: 2 queued, 1 sent, 0 none.
    void setWriteHold(std::uint16_t count)
    {
        writeHold.release();
        if (count == 0)
            return;
        writeHold.hold();
        if (count == 1)
            writeHold.lowerAfterSend();
    }

    std::uint16_t id;
    bool initialized = true;
    bool loggedOn = true;
    bool closeLogOn = false;
    std::optional<CanFrame> logOn;
    std::optional<CanFrame> retry;
    std::vector<CanFrame> fast;
    std::vector<CanFrame> slow;
    std::vector<std::uint32_t> received;
    std::vector<std::uint8_t> receivedLength;
    std::atomic<int> receivedCount{0};
    int lostCount = 0;
    int timeAliveCount = 0;
};

}  // namespace vorntest
