// Writes and device reads while the bus or a module is gone: a line that
// knows its bus is gone refuses writes, every admitted write that never
// reached its device is counted in the line's log, and a device read waits
// only for its own module.
#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "RigSuite.h"
#include "support/LineClient.h"

using namespace vorntest;
using nlohmann::json;

namespace {

const Device kNewer{0, "f24", 0x228, 24, 4, "480123"};  // ma05: kV and mA
const Device kOlder{0, "qma", 0x230, 4, 4, "123456"};   // ma06: V and mA
const Device kSilent{0, "qma", 0x238, 4, 4, "123457"};  // ma07: the test mutes it

constexpr int kGood = 192;

json request(const fs::path& socket, const json& body)
{
    opctk::test::LineClient client(socket.string());
    return client.request(body);
}

// The items of a read or write answer; empty when the request failed whole.
json itemsOf(const json& answer)
{
    return answer.is_object() && answer.value("ok", false) ? answer["items"] : json::array();
}

json writeR4(const fs::path& socket, const std::string& id, double value)
{
    const json answer = request(
        socket, {{"op", "write"}, {"items", {{{"id", id}, {"value", {{"type", "R4"}, {"value", value}}}}}}});
    const json items = itemsOf(answer);
    return items.empty() ? json() : items[0];
}

bool accepted(const json& item)
{
    return item.is_object() && item.value("result", -1L) == 0;
}

bool refusedAsNotConnected(const json& item)
{
    return item.is_object() && item.value("result", 0L) != 0 &&
           item.value("reason", "") == "device not connected";
}

// The writes the line's log says it dropped or could not send, in the text.
long writesLoggedAsLost(const std::string& text)
{
    static const std::regex counted(R"((\d+) (queued writes( to \S+)? dropped|writes not sent))");
    long sum = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), counted), end; it != end; ++it)
        sum += std::stol((*it)[1]);
    return sum;
}

}  // namespace

class LostWrites : public RigSuite<LostWrites> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kNewer, kOlder, kSilent};
        o.cycleTime = 200;
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kNewer, &kOlder, &kSilent})
            ASSERT_TRUE(boolBecomes(d->item("Alive"), true)) << d->name();
    }

    static fs::path socket() { return rig().socketPath(); }
    static std::string newLog(std::size_t from)
    {
        const std::string text = rig().lineLogText();
        return from < text.size() ? text.substr(from) : std::string();
    }
};

TEST_F(LostWrites, ADeviceReadOfAHealthyModuleIsAnsweredWhileAnotherIsSilent)
{
    ASSERT_TRUE(rig().simCommand("mute", kSilent));
    // The silent module's reads come first in the line's queue.
    const json answer = request(socket(), {{"op", "read"},
                                           {"source", "device"},
                                           {"items",
                                            {kSilent.item("Status"), kSilent.item("RampSpeed"),
                                             kOlder.item("Status"), kNewer.item("Status")}}});
    const json items = itemsOf(answer);
    ASSERT_EQ(items.size(), 4u) << answer.dump();
    EXPECT_NE(items[0].value("result", 0L), 0) << items[0].dump();
    EXPECT_EQ(items[2].value("result", -1L), 0) << items[2].dump();
    EXPECT_EQ(items[3].value("result", -1L), 0) << items[3].dump();

    EXPECT_TRUE(boolBecomes(kSilent.item("Alive"), false));
    unmuteAndExpectBack(kSilent, 0);
}

TEST_F(LostWrites, AllChannelItemsOfTheNewerSeriesHaveNoDeviceRead)
{
    const json answer = request(socket(), {{"op", "read"},
                                           {"source", "device"},
                                           {"items",
                                            {kNewer.item("VSetAllChannels"), kNewer.item("ISetAllChannels"),
                                             kNewer.item("ITripAllChannels"), kNewer.item("Status")}}});
    const json items = itemsOf(answer);
    ASSERT_EQ(items.size(), 4u) << answer.dump();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[i].value("reason", ""), "no device read") << items[i].dump();
    EXPECT_EQ(items[3].value("result", -1L), 0) << items[3].dump();
}

TEST_F(LostWrites, WritesToAModuleGoneSilentAreCountedWhenDroppedAndLeaveNothingGood)
{
    const std::size_t logBefore = rig().lineLogText().size();
    ASSERT_TRUE(rig().simCommand("mute", kSilent));
    // A read it leaves unanswered: the module is then known to owe an answer.
    request(socket(), {{"op", "read"}, {"source", "device"}, {"items", {kSilent.item("Status")}}});

    const double vnom = rig().simNumber(kSilent, 0, "vnom");
    int admitted = 0;
    // The all-channel value first: written after the channels' own, it
    // would take their place in the queue instead of being dropped with them.
    std::vector<std::string> ids{kSilent.item("VSetAllChannels")};
    for (int ch = 0; ch < kSilent.channels; ++ch)
        ids.push_back(kSilent.channelItem(ch, "VSet"));
    for (const std::string& id : ids) {
        const json item = writeR4(socket(), id, vnom * 0.2);
        ASSERT_TRUE(accepted(item) || refusedAsNotConnected(item)) << id << ": " << item.dump();
        admitted += accepted(item) ? 1 : 0;
    }

    EXPECT_TRUE(boolBecomes(kSilent.item("Alive"), false));
    EXPECT_TRUE(eventually([&] { return writesLoggedAsLost(newLog(logBefore)) == admitted; }))
        << admitted << " admitted; the log since:\n"
        << newLog(logBefore);
    for (const std::string& id : ids) {
        const json items = itemsOf(request(socket(), {{"op", "read"}, {"items", {id}}}));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(items[0].value("result", -1L) == 0 && items[0].value("quality", 0) == kGood)
            << id << " shows a value the module never got: " << items[0].dump();
    }
    unmuteAndExpectBack(kSilent, 0);
}

TEST_F(LostWrites, WritesWhileTheBusIsGoneAreRefusedOrCountedAndNoneIsLostUnsaid)
{
    const std::size_t logBefore = rig().lineLogText().size();
    const double vnom = rig().simNumber(kOlder, 0, "vnom");
    std::vector<double> before;
    for (int ch = 0; ch < kOlder.channels; ++ch)
        before.push_back(rig().simNumber(kOlder, ch, "vset"));

    // Writes at 0, 0.05, 0.3 and 1 s after the bus went, one channel each.
    ASSERT_EQ(rig().sim("bus 0 down"), "ok");
    const auto wentDown = std::chrono::steady_clock::now();
    std::vector<bool> admitted;
    std::vector<double> written;
    const int afterMs[] = {0, 50, 300, 1000};
    for (int ch = 0; ch < kOlder.channels; ++ch) {
        std::this_thread::sleep_until(wentDown + std::chrono::milliseconds(afterMs[ch]));
        written.push_back(vnom * (0.1 + 0.05 * ch));
        const json item = writeR4(socket(), kOlder.channelItem(ch, "VSet"), written.back());
        ASSERT_TRUE(accepted(item) || refusedAsNotConnected(item)) << ch << ": " << item.dump();
        admitted.push_back(accepted(item));
    }

    // Once the line knows, every write is refused and nothing shows as good.
    ASSERT_TRUE(eventually([&] { return newLog(logBefore).find("CAN line 0 lost") != std::string::npos; }));
    EXPECT_TRUE(refusedAsNotConnected(writeR4(socket(), kOlder.channelItem(0, "VSet"), vnom * 0.3)));
    EXPECT_TRUE(refusedAsNotConnected(request(
        socket(),
        {{"op", "write"},
         {"items", {{{"id", kNewer.item("On")}, {"value", {{"type", "UI4"}, {"value", 0}}}}}}})["items"][0]))
        << "switching every channel off too: it could not reach the module";
    for (int ch = 0; ch < kOlder.channels; ++ch) {
        const json items =
            itemsOf(request(socket(), {{"op", "read"}, {"items", {kOlder.channelItem(ch, "VSet")}}}));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_NE(items[0].value("quality", kGood), kGood) << ch << ": " << items[0].dump();
    }

    ASSERT_EQ(rig().sim("bus 0 up"), "ok");
    for (const Device* d : {&kNewer, &kOlder, &kSilent})
        EXPECT_TRUE(boolBecomes(d->item("Alive"), true)) << d->name();

    // Each admitted write reached the module or is counted as lost.
    long lost = 0;
    for (int ch = 0; ch < kOlder.channels; ++ch) {
        const bool reached = std::fabs(rig().simNumber(kOlder, ch, "vset") - written[ch]) <= vnom * 1e-4;
        if (admitted[ch] && !reached)
            ++lost;
        if (!admitted[ch]) {
            EXPECT_NEAR(rig().simNumber(kOlder, ch, "vset"), before[ch], vnom * 1e-4)
                << ch << ": refused, not sent";
        }
    }
    EXPECT_TRUE(eventually([&] { return writesLoggedAsLost(newLog(logBefore)) >= lost; }))
        << lost << " admitted writes lost; the log since:\n"
        << newLog(logBefore);
}
