// Clients that write as fast as they get answers: the server keeps polling,
// the watchdog still finds a module that is gone, set values coalesce so that
// the write queue stays bounded, and the server's memory stays bounded. A write
// to a module that is lost is refused, and taken again once it is back.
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

const Device kFlooded{0, "f24", 0x228, 24, 8, "480123"};  // ma05: written by every client, muted meanwhile
const Device kPolled{0, "f24", 0x230, 24, 8, "480124"};   // ma06: its polls are counted on the bus

constexpr long kFailure = 2147500037;  // 0x80004005

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;  // freed memory stays in quarantine
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// One write request of every channel's VSet, eight times over.
json floodRequest(float kilovolts)
{
    json items = json::array();
    for (int round = 0; round < 8; ++round)
        for (int channel = 0; channel < kFlooded.channels; ++channel)
            items.push_back({{"id", kFlooded.channelItem(channel, "VSet")},
                             {"value", {{"type", "R4"}, {"value", kilovolts}}}});
    return {{"op", "write"}, {"items", items}};
}

long residentKilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return -1;
}

// Lines of the simulator's log between two byte offsets that contain the text.
int countBetween(const fs::path& log, std::uintmax_t begin, std::uintmax_t end, const std::string& text)
{
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(begin));
    int n = 0;
    std::string line;
    while (static_cast<std::uintmax_t>(in.tellg()) < end && std::getline(in, line))
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

long writeVSet(const fs::path& socket, const Device& d, float kilovolts)
{
    opctk::test::LineClient client(socket.string());
    const json answer = client.request(
        {{"op", "write"},
         {"items", {{{"id", d.channelItem(0, "VSet")}, {"value", {{"type", "R4"}, {"value", kilovolts}}}}}}});
    return answer.is_object() && answer.value("ok", false) ? answer["items"][0]["result"].get<long>() : -1;
}

}  // namespace

class WriteFlood : public RigSuite<WriteFlood> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kFlooded, kPolled};
        o.cycleTime = 200;
        o.logLevel = "1";  // messages only: the flood's writes are not logged one by one
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kFlooded, &kPolled})
            ASSERT_TRUE(comesOnline(*d));
    }
};

TEST_F(WriteFlood, PollingAndTheWatchdogGoOnAndSetValuesCoalesce)
{
    const fs::path simLog = rig().simulatorLog();
    Flood flood(rig().socketPath(), 8, [](int i) { return floodRequest(0.1f * static_cast<float>(i + 1)); });

    // The flood goes on until far more writes were taken than the write queue
    // holds: set values of one item coalesce, so none is refused.
    constexpr long kWritesBeyondTheBound = 4 * 1024;
    const bool floodedPastTheBound = eventually([&] { return flood.taken() > kWritesBeyondTheBound; });
    const long refusedWhileConnected = flood.refused();
    const std::uintmax_t logStart = fs::file_size(simLog);
    const long memoryStart = residentKilobytes(rig().serverPid());

    ASSERT_TRUE(rig().simCommand("mute", kFlooded));
    const bool lost = eventually([&] { return !opc().getBool(kFlooded.item("Alive")); });

    // Every fast-list pass reads the other module's measured voltages once:
    // the flood goes on until the bus has shown a number of passes.
    constexpr int kPasses = 10;
    int passes = 0;
    const bool polled = eventually([&] {
        passes = countBetween(simLog, logStart, fs::file_size(simLog), "rx can0 231 [5] 61 02");
        return passes >= kPasses;
    });
    const long memoryEnd = residentKilobytes(rig().serverPid());
    flood.stop();
    ASSERT_TRUE(rig().simCommand("unmute", kFlooded));

    EXPECT_EQ(flood.broken(), 0) << "every request got its answer";
    EXPECT_GT(flood.taken(), 0);
    EXPECT_TRUE(floodedPastTheBound) << flood.taken() << " writes taken";
    EXPECT_EQ(refusedWhileConnected, 0) << "set values of one item coalesce: the flood never fills the queue";
    EXPECT_TRUE(lost) << "the muted module is declared lost under the flood";
    EXPECT_TRUE(polled) << passes << " passes of the other module under the flood";
    if (kMemoryIsMeasurable) {
        EXPECT_LT(memoryEnd - memoryStart, 16 * 1024)
            << "resident kB from " << memoryStart << " to " << memoryEnd;
    }

    ASSERT_TRUE(boolBecomes(kFlooded.item("Alive"), true)) << "the module comes back after the flood";
}

TEST_F(WriteFlood, AWriteToALostModuleIsRefusedAndTakenOnceItIsBack)
{
    ASSERT_TRUE(rig().simCommand("mute", kPolled));
    ASSERT_TRUE(boolBecomes(kPolled.item("Alive"), false));
    const double before = rig().simNumber(kPolled, 0, "vset");
    EXPECT_EQ(writeVSet(rig().socketPath(), kPolled, 0.75f), kFailure);

    ASSERT_TRUE(rig().simCommand("unmute", kPolled));
    ASSERT_TRUE(boolBecomes(kPolled.item("Alive"), true));
    EXPECT_EQ(rig().simNumber(kPolled, 0, "vset"), before)
        << "nothing of the refused write reached the module";
    EXPECT_EQ(writeVSet(rig().socketPath(), kPolled, 0.75f), 0);
    EXPECT_TRUE(simNumberBecomes(kPolled, "0", "vset", 750.0, 0.5));
}
