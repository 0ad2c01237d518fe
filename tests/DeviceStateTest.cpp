// What the server shows of a device's state: a module power-cycled before the
// watchdog missed it is read again and answered ahead of writes, polled values
// turn uncertain while polling is off, and a line whose bus went away
// reconnects by itself.
#include <atomic>
#include <cmath>
#include <fstream>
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

constexpr int kGood = 192;
constexpr int kUncertain = 68;  // uncertain, last usable value

struct Reading {
    json value;
    int quality = -1;
};

Reading readItem(const fs::path& socket, const std::string& id)
{
    opctk::test::LineClient client(socket.string());
    const json answer = client.request({{"op", "read"}, {"items", {id}}});
    if (!answer.value("ok", false) || answer["items"][0].value("result", -1L) != 0)
        return {};
    const json& item = answer["items"][0];
    return {item["value"]["value"], item.value("quality", -1)};
}

// The simulator's log from a byte offset, one line each.
std::vector<std::string> logFrom(const fs::path& log, std::uintmax_t from)
{
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

class DeviceState : public RigSuite<DeviceState> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kNewer, kOlder};
        o.cycleTime = 200;
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kNewer, &kOlder})
            ASSERT_TRUE(comesOnline(*d));
    }

    bool readsGood(const Device& d, const std::string& item, double expected)
    {
        return eventually([&] {
            const Reading r = readItem(rig().socketPath(), d.item(item));
            return r.quality == kGood && r.value.is_number() &&
                   std::fabs(r.value.get<double>() - expected) < 1e-3;
        });
    }
};

TEST_F(DeviceState, AModulePowerCycledQuicklyIsReadAgain)
{
    struct Case {
        const Device* device;
        double written;  // in the item's unit
        double simValue;
    };
    for (const Case& c : {Case{&kNewer, 1.234, 1234.0}, Case{&kOlder, 1200.0, 1200.0}}) {
        SCOPED_TRACE(c.device->name());
        opc().setFloat(c.device->item("ch00.VSet"), static_cast<float>(c.written));
        ASSERT_TRUE(simNumberBecomes(*c.device, "0", "vset", c.simValue, 0.5));
        ASSERT_TRUE(readsGood(*c.device, "ch00.VSet", c.written));

        // Unplugged and plugged again well inside the watchdog's time: it holds 0 now.
        ASSERT_TRUE(rig().simCommand("unplug", *c.device));
        ASSERT_TRUE(rig().simCommand("replug", *c.device));
        EXPECT_TRUE(readsGood(*c.device, "ch00.VSet", 0.0)) << "the old set value is not shown good";
        EXPECT_TRUE(boolBecomes(c.device->item("Alive"), true));
        EXPECT_EQ(rig().simNumber(*c.device, "0", "vset"), 0.0);
    }
}

TEST_F(DeviceState, ALogOnRequestIsAnsweredAheadOfWritesAndNothingIsWrittenBeforeIt)
{
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        opctk::test::LineClient client(rig().socketPath().string());
        for (int i = 0; !stop.load(); ++i) {
            const json value = {{"type", "R4"}, {"value", 0.1 * (i % 10)}};
            client.request(
                {{"op", "write"},
                 {"items",
                  {{{"id", kNewer.item("ch01.VSet")}, {"value", value}},
                   {{"id", kNewer.item("ch01.On")}, {"value", {{"type", "BOOL"}, {"value", i % 2 == 0}}}}}}});
        }
    });
    const fs::path simLog = rig().simulatorLog();
    const std::uintmax_t offset = fs::file_size(simLog);
    ASSERT_TRUE(rig().simCommand("unplug", kNewer));
    ASSERT_TRUE(rig().simCommand("replug", kNewer));
    const bool answered = eventually([&] {
        for (const std::string& line : logFrom(simLog, offset))
            if (line.rfind("rx can0 228 [2] d8 01", 0) == 0)
                return true;
        return false;
    });
    stop.store(true);
    writer.join();
    ASSERT_TRUE(answered) << "the module's log-on request was answered";

    // In the server's own order of events, its line log: from the module's
    // first log-on request after the replug to the log-on answer, no frame
    // goes to the module but the one the send thread may have been sending
    // at the instant the request came in (the bus alone cannot tell, frames
    // still on their way when the request left the module being no fault).
    constexpr const char* kRequest = " CANRX 0228 - 03 d8 00 ";
    constexpr const char* kAnswer = " CANTX 0228 - 02 d8 01 ";
    std::string log;
    std::size_t answer = std::string::npos;
    ASSERT_TRUE(eventually([&] {
        log = rig().lineLogText();
        answer = log.rfind(kAnswer);
        return answer != std::string::npos && log.rfind(kRequest, answer) != std::string::npos &&
               log.rfind(kAnswer, answer - 1) != std::string::npos;
    })) << "the server logged the request and its answer";
    const std::size_t earlierAnswer = log.rfind(kAnswer, answer - 1);
    const std::size_t request = log.find(kRequest, earlierAnswer);
    ASSERT_LT(request, answer);
    const std::string between = log.substr(request, answer - request);
    int framesToIt = 0;
    for (std::size_t at = between.find(" CANTX 0228 "); at != std::string::npos;
         at = between.find(" CANTX 0228 ", at + 1))
        ++framesToIt;
    EXPECT_LE(framesToIt, 1) << "frames to the module before its log-on answer:\n" << between;
    EXPECT_TRUE(boolBecomes(kNewer.item("Alive"), true));
}

TEST_F(DeviceState, PolledValuesAreUncertainWhilePollingIsOffAndGoodOncePolledAgain)
{
    const std::vector<std::string> polled = {kNewer.item("ch02.VMeas"), kOlder.item("ch01.VMeas"),
                                             kNewer.item("Status")};
    for (const std::string& id : polled)
        ASSERT_TRUE(eventually([&] { return readItem(rig().socketPath(), id).quality == kGood; })) << id;
    opc().setBool("Status.Force", false);
    ASSERT_TRUE(boolBecomes("Status.Force", false));

    // Read now and then as a client would: older than a pass, the value is uncertain.
    for (const std::string& id : polled) {
        Reading r;
        EXPECT_TRUE(eventually([&] {
            r = readItem(rig().socketPath(), id);
            return r.quality == kUncertain;
        })) << id
            << " " << r.quality;
        EXPECT_FALSE(r.value.is_null()) << "the last usable value";
    }
    EXPECT_TRUE(eventually([&] {
        return readItem(rig().socketPath(), kNewer.item("DeviceID")).quality == kGood;
    })) << "a value that is not polled stays good";

    opc().setBool("Status.Force", true);
    for (const std::string& id : polled)
        EXPECT_TRUE(eventually([&] { return readItem(rig().socketPath(), id).quality == kGood; }))
            << id << ": good again once polled";
}

TEST_F(DeviceState, TheLineReconnectsByItselfWhenTheBusComesBack)
{
    ASSERT_EQ(rig().sim("bus 0 down"), "ok");
    EXPECT_TRUE(boolBecomes(kNewer.item("Alive"), false));
    ASSERT_EQ(rig().sim("bus 0 up"), "ok");
    EXPECT_TRUE(
        eventually([&] { return opc().getBool(kNewer.item("Alive")) && opc().getBool(kOlder.item("Alive")); },
                   std::chrono::seconds(40)))
        << "polling resumes without a resetCAN";
    for (const Device* d : {&kNewer, &kOlder})
        EXPECT_TRUE(eventually([&] {
            return readItem(rig().socketPath(), d->channelItem(3, "VMeas")).quality == kGood;
        })) << d->name()
            << ": polled again";
    const std::string log = rig().lineLogText();
    EXPECT_NE(log.find("CAN line 0 lost"), std::string::npos);
    EXPECT_NE(log.find("CAN line 0 reconnected after"), std::string::npos);
}
