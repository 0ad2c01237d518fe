// Writes that wait in a busy queue still leave each channel at the value
// written last, whichever item wrote it (the channel's own set value or the
// one of all channels), on both series; and clients switching different
// channels of one module at the same moment never undo each other.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RigSuite.h"
#include "support/LineClient.h"

using namespace vorntest;
using nlohmann::json;

namespace {

const Device kNewer{0, "f24", 0x228, 24, 8, "480141"};
const Device kOlder{0, "qma", 0x230, 0, 4, "123471"};
const Device kBusy{0, "f24", 0x238, 24, 8, "480142"};  // its writes keep the queue busy

// Writes of the busy module queued ahead of the ones under test: enough that
// the line takes a while to send them, well below the queue's bound.
constexpr int kBusyWrites = 640;

json writeItem(const std::string& id, const char* type, double value)
{
    return {{"id", id}, {"value", {{"type", type}, {"value", value}}}};
}

struct Series {
    const Device* device;
    // Item units per simulator unit: kV and mA on the newer, V and mA on the older.
    double voltsPerItem;
    double ampsPerItem;
};

const std::array<Series, 2> kSeries = {Series{&kNewer, 1000.0, 0.001}, Series{&kOlder, 1.0, 0.001}};

// One write of a sequence: a channel's own set value (channel >= 0) or the
// all-channel one (channel -1), as a fraction of the channel's nominal value.
struct Write {
    int channel;
    double fraction;
};

}  // namespace

class LastWriteWins : public RigSuite<LastWriteWins> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kNewer, kOlder, kBusy};
        o.cycleTime = 200;
        o.logLevel = "1";
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kNewer, &kOlder, &kBusy})
            ASSERT_TRUE(comesOnline(*d));
    }
};

TEST_F(LastWriteWins, InterleavedAllChannelAndChannelSetValuesLeaveTheLastWritten)
{
    struct Quantity {
        const char* channelItem;
        const char* allItem;
        const char* simName;
        const char* nominalName;
        bool voltage;
    };
    const std::array<Quantity, 2> quantities = {Quantity{"VSet", "VSetAllChannels", "vset", "vnom", true},
                                                Quantity{"ISet", "ISetAllChannels", "iset", "inom", false}};
    const std::vector<std::vector<Write>> sequences = {
        {{-1, 0.10}, {0, 0.40}, {-1, 0.20}},
        {{0, 0.40}, {-1, 0.10}, {0, 0.30}},
        {{0, 0.40}, {-1, 0.10}, {0, 0.30}, {-1, 0.25}},
        {{1, 0.35}, {-1, 0.15}, {1, 0.05}, {0, 0.45}},
    };

    opctk::test::LineClient client(rig().socketPath().string());
    ASSERT_TRUE(client.connected());
    double marker = 10.0;
    for (const Series& series : kSeries) {
        const Device& d = *series.device;
        for (const Quantity& q : quantities) {
            const double nominal = rig().simNumber(d, 0, q.nominalName);
            const double perItem = q.voltage ? series.voltsPerItem : series.ampsPerItem;
            for (std::size_t s = 0; s < sequences.size(); ++s) {
                SCOPED_TRACE(d.name() + " " + q.channelItem + " sequence " + std::to_string(s));
                // Ordinary writes of another module first, so that the
                // sequence waits in the queue; then the sequence; then a
                // ramp speed that shows when everything before it was sent.
                json items = json::array();
                for (int i = 0; i < kBusyWrites; ++i)
                    items.push_back(
                        writeItem(kBusy.channelItem(i % kBusy.channels, "EventMask"), "UI2", i & 1));
                std::array<double, 2> expected{rig().simNumber(d, 0, q.simName),
                                               rig().simNumber(d, 1, q.simName)};
                for (const Write& w : sequences[s]) {
                    const double value = w.fraction * nominal / perItem;
                    items.push_back(
                        writeItem(w.channel < 0 ? d.item(q.allItem) : d.channelItem(w.channel, q.channelItem),
                                  "R4", value));
                    for (int ch = 0; ch < 2; ++ch)
                        if (w.channel < 0 || w.channel == ch)
                            expected[static_cast<std::size_t>(ch)] = w.fraction * nominal;
                }
                marker += 2.0;
                items.push_back(writeItem(d.item("RampSpeed"), "R4", marker));
                const json answer = client.request({{"op", "write"}, {"items", items}});
                ASSERT_TRUE(answer.is_object() && answer.value("ok", false)) << answer.dump();
                for (const json& item : answer["items"])
                    ASSERT_EQ(item["result"], 0) << item.dump();

                ASSERT_TRUE(simNumberBecomes(d, "-", "rampspeed", marker, 0.5))
                    << rig().simGet(d, "-", "rampspeed");
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_NEAR(rig().simNumber(d, ch, q.simName), expected[static_cast<std::size_t>(ch)],
                                nominal * 1e-3)
                        << "channel " << ch;
            }
        }
    }
}

TEST_F(LastWriteWins, TwoClientsSwitchingDifferentChannelsOfAnOlderModuleNeverUndoEachOther)
{
    // Each client switches its own channel, both at the same moment, on and
    // off again; the other channels stay as they are.
    const Device& d = kOlder;
    constexpr int kRounds = 15;
    std::array<std::unique_ptr<opctk::test::LineClient>, 2> clients;
    for (auto& c : clients) {
        c = std::make_unique<opctk::test::LineClient>(rig().socketPath().string());
        ASSERT_TRUE(c->connected());
    }
    const auto switchBoth = [&](const char* item, bool value) {
        std::array<json, 2> answers;
        std::array<std::thread, 2> threads;
        for (int i = 0; i < 2; ++i)
            threads[static_cast<std::size_t>(i)] = std::thread([&, i] {
                const json request = {
                    {"op", "write"},
                    {"items",
                     {{{"id", d.channelItem(i, item)}, {"value", {{"type", "BOOL"}, {"value", value}}}}}}};
                answers[static_cast<std::size_t>(i)] = clients[static_cast<std::size_t>(i)]->request(request);
            });
        for (auto& t : threads)
            t.join();
        for (const json& a : answers) {
            ASSERT_TRUE(a.is_object() && a.value("ok", false)) << a.dump();
            ASSERT_EQ(a["items"][0]["result"], 0) << a.dump();
        }
    };
    // The device shows both switches, and still does once the server has
    // read both channels back (any frame composed before then has been sent).
    const auto channelsShow = [&](const char* item, const char* name, bool value) {
        const std::string bit = value ? "1" : "0";
        const auto deviceShows = [&] {
            return rig().simGet(d, 0, name) == bit && rig().simGet(d, 1, name) == bit &&
                   rig().simGet(d, 2, name) == "0" && rig().simGet(d, 3, name) == "0";
        };
        return eventually(deviceShows) && boolBecomes(d.channelItem(0, item), value) &&
               boolBecomes(d.channelItem(1, item), value) && deviceShows();
    };

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const bool value : {true, false}) {
            switchBoth("On", value);
            ASSERT_TRUE(channelsShow("On", "on", value)) << rig().simGet(d, "-", "onword");
        }
        for (const bool value : {true, false}) {
            switchBoth("Emergency", value);
            ASSERT_TRUE(channelsShow("Emergency", "emergency", value)) << rig().simGet(d, "-", "emcyword");
        }
    }
}
