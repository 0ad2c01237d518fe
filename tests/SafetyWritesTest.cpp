// Writes that take energy away under a flood of writes: never refused for a
// full queue and on the bus within a few frames; set values of a flood
// coalesce per item, so that they never fill the queue.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Flood.h"
#include "RigSuite.h"
#include "support/LineClient.h"

using namespace vorntest;
using nlohmann::json;

namespace {

const Device kGuarded{0, "f24", 0x228, 24, 8, "480123"};  // ma05: its emergency goes through the flood
const Device kBusy{0, "f24", 0x230, 24, 8, "480124"};     // ma06: written by every flooding client

// One write request of every channel of d, eight times over, of items of one type.
json floodRequest(const Device& d, const std::string& item, const json& value)
{
    json items = json::array();
    for (int round = 0; round < 8; ++round)
        for (int channel = 0; channel < d.channels; ++channel)
            items.push_back({{"id", d.channelItem(channel, item)}, {"value", value}});
    return {{"op", "write"}, {"items", items}};
}

json writeRequest(const std::string& id, const json& value)
{
    return {{"op", "write"}, {"items", {{{"id", id}, {"value", value}}}}};
}

// The frames the simulator received from a byte offset of its log until the
// first line that starts with `until` (-1 when none came).
int framesBefore(const fs::path& log, std::uintmax_t from, const std::string& until)
{
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(from));
    int frames = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(until, 0) == 0)
            return frames;
        if (line.rfind("rx can0 ", 0) == 0)
            ++frames;
    }
    return -1;
}

}  // namespace

class SafetyWrites : public RigSuite<SafetyWrites> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kGuarded, kBusy};
        o.cycleTime = 200;
        o.logLevel = "1";
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kGuarded, &kBusy})
            ASSERT_TRUE(comesOnline(*d));
    }
};

TEST_F(SafetyWrites, EmergencyOffGoesThroughAFullQueueWithinAFewFrames)
{
    const fs::path simLog = rig().simulatorLog();
    Flood flood(rig().socketPath(), 8, [&](int) {
        return floodRequest(kBusy, "EventMask", {{"type", "UI2"}, {"value", 0x1234}});
    });
    ASSERT_TRUE(eventually([&] { return flood.refused() > 0; })) << "the flood fills the write queue";

    opctk::test::LineClient operatorClient(rig().socketPath().string());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(simBecomes(kGuarded, "3", "emergency", "0"));
        const std::uintmax_t offset = fs::file_size(simLog);
        const json answer = operatorClient.request(
            writeRequest(kGuarded.channelItem(3, "Emergency"), {{"type", "BOOL"}, {"value", true}}));
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        EXPECT_EQ(answer["items"][0]["result"], 0) << answer.dump() << ": never refused for a full queue";
        EXPECT_TRUE(simBecomes(kGuarded, "3", "emergency", "1"));
        // The frames the bus carried from the request until the emergency frame:
        // the ones under way, not the queue of more than a thousand.
        const int frames = framesBefore(simLog, offset, "rx can0 228 [5] 40 01 03");
        EXPECT_GE(frames, 0) << "the emergency frame reached the module";
        EXPECT_LE(frames, 200)
            << "frames on the bus before the emergency frame, with a queue of 1024 waiting";

        // Clearing the emergency is no energy-off write: it waits its turn, or is refused.
        EXPECT_TRUE(eventually([&] {
            const json clear = operatorClient.request(
                writeRequest(kGuarded.channelItem(3, "Emergency"), {{"type", "BOOL"}, {"value", false}}));
            return clear.value("ok", false) && clear["items"][0]["result"] == 0;
        }));
    }
    flood.stop();
    EXPECT_EQ(flood.broken(), 0);
    EXPECT_TRUE(simBecomes(kGuarded, "3", "emergency", "0"));
}

TEST_F(SafetyWrites, AFloodOfSetValuesCoalescesAndNeverFillsTheQueue)
{
    Flood flood(rig().socketPath(), 8, [&](int) {
        return floodRequest(kBusy, "VSet", {{"type", "R4"}, {"value", 0.25}});
    });
    ASSERT_TRUE(eventually([&] { return flood.taken() > 20000; }, std::chrono::seconds(60)))
        << flood.taken() << " writes taken";
    flood.stop();
    EXPECT_EQ(flood.broken(), 0);
    EXPECT_EQ(flood.refused(), 0) << "one waiting frame per item at most";

    // The newest value wins.
    opctk::test::LineClient client(rig().socketPath().string());
    const json answer =
        client.request(writeRequest(kBusy.channelItem(5, "VSet"), {{"type", "R4"}, {"value", 0.5}}));
    ASSERT_TRUE(answer.value("ok", false));
    EXPECT_EQ(answer["items"][0]["result"], 0);
    EXPECT_TRUE(simNumberBecomes(kBusy, "5", "vset", 500.0, 0.5));
    EXPECT_TRUE(simNumberBecomes(kBusy, "4", "vset", 250.0, 0.5));
}
