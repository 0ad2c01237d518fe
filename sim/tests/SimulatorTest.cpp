/*
 * Checks the device file parser, then a whole Simulator with three devices on two lines. The
 * parser tests expect either a list of specs or an error text. The simulator tests use SimFixture,
 * which records each frame the simulator sends together with its line. Input goes in as frames
 * through receive(), as text through run() and as time through tick(). Tests that count frames
 * call take() first, because the power-up frames are already recorded when the test body starts.
 */
#include "DeviceFile.h"
#include "Simulator.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace vornsim;
using namespace vornsim::test;

namespace {

TEST(DeviceFile, ReadsDevicesAndSkipsComments)
{
    // The text mixes a comment line, an empty line, a trailing comment and a CR LF ending.
    // Identifiers may be hex with 0x or decimal, 560 being 0x230, while serials are read as hex
    // without a prefix.
    const auto parsed = parseDeviceFile("# line kind id class channels serial\n"
                                        "0 crate 0x600 0 0 480001\n"
                                        "\n"
                                        "0 f24 0x228 24 8 480123   # module 5\r\n"
                                        "3 qma 560 4 12 12ab\n");
    // The streamed message is evaluated only on failure, when the variant holds the string, so the
    // get does not throw on success.
    ASSERT_TRUE(std::holds_alternative<std::vector<DeviceSpec>>(parsed)) << std::get<std::string>(parsed);
    const auto& specs = std::get<std::vector<DeviceSpec>>(parsed);
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].kind, DeviceKind::Crate);
    EXPECT_EQ(specs[0].identifier, 0x600);
    EXPECT_EQ(specs[1].identifier, 0x228);
    EXPECT_EQ(specs[1].channels, 8);
    EXPECT_EQ(specs[1].serial, 0x480123u);
    EXPECT_EQ(specs[2].line, 3);
    EXPECT_EQ(specs[2].kind, DeviceKind::Qma);
    EXPECT_EQ(specs[2].identifier, 560);
    EXPECT_EQ(specs[2].serial, 0x12abu);
}

TEST(DeviceFile, RejectsBadLinesWithTheirNumber)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0 f24 0x228 24 8", "line 1"},
        {"# ok\n0 module 0x228 24 8 1", "line 2: bad kind"},
        {"16 f24 0x228 24 8 1", "bad line"},
        {"0 f24 0x229 24 8 1", "bits 0 to 2"},
        {"0 f24 0x800 24 8 1", "bad identifier"},
        {"0 f24 0x228 24 0 1", "1 to 32 channels"},
        {"0 f24 0x228 24 33 1", "1 to 32 channels"},
        {"0 qma 0x228 9 8 1", "class 0 to 8"},
        {"0 qma 0x228 4 17 1", "1 to 16 channels"},
        {"0 crate 0x600 0 4 1", "no channels"},
        {"0 f24 0x228 24 8 1234567", "serial"},
        {"0 f24 0x228 24 8 12g4", "serial"},
        {"0 f24 0x228 24 8 1\n0 qma 0x228 4 8 2", "line 2: a device with this identifier"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parseDeviceFile(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_NE(std::get<std::string>(parsed).find(expected), std::string::npos)
            << std::get<std::string>(parsed);
    }
}

// Runs the simulator with a crate and two modules. The modules share identifier 0x228 on different
// lines, so a frame routed by identifier alone would reach the wrong one.
struct SimFixture : ::testing::Test {
    // Declared before sim so that it is built first and destroyed last, since the simulator's
    // callback appends to it.
    std::vector<std::pair<int, SimFrame>> sent;
    Simulator sim{{spec(DeviceKind::F24, 0x228, 24, 8), spec(DeviceKind::Crate, 0x600, 0, 0),
                   [] {
                       DeviceSpec s = spec(DeviceKind::Qma, 0x228, 4, 8);
                       s.line = 1;
                       return s;
                   }()},
                  [this](int line, const SimFrame& f) { sent.emplace_back(line, f); }};

    SimFixture() { sim.start(); }
    std::string run(const std::string& command) { return sim.command(command).text; }
    // Returns the recorded frames and leaves the list empty, so the next call shows just what was
    // sent in between.
    std::vector<std::pair<int, SimFrame>> take() { return std::exchange(sent, {}); }
};

TEST_F(SimFixture, DevicesAppearOnTheirLines)
{
    const auto frames = take();
    ASSERT_EQ(frames.size(), 3u);
    // Frames come in the order the devices were listed, and the third byte of a log-on is the
    // class.
    EXPECT_EQ(frames[0], std::make_pair(0, makeFrame(0x228, {0xD8, 0x00, 24})));
    EXPECT_EQ(frames[1].second.id, 0x7E7);
    EXPECT_EQ(frames[2], std::make_pair(1, makeFrame(0x228, {0xD8, 0x00, 4})));
    EXPECT_EQ(sim.lines(), (std::set<int>{0, 1}));
}

TEST_F(SimFixture, FramesReachOnlyTheDeviceOfTheirLine)
{
    take();
    sim.receive(1, makeFrame(0x229, {0xC0}));
    auto frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], std::make_pair(1, makeFrame(0x228, {0xC0, 0x27})));
    sim.receive(2, makeFrame(0x229, {0xC0}));
    EXPECT_TRUE(take().empty());
    // Sent 4 is the three power-up frames plus one answer; take() does not reset the counters.
    EXPECT_EQ(run("frames"), "ok received 2 sent 4");
}

TEST_F(SimFixture, ModulesRepeatTheirLogOnRequestUntilConfirmed)
{
    take();
    sim.tick(0.6);
    EXPECT_TRUE(take().empty()) << "not before a second has passed";
    // 0.6 s and 0.5 s make 1.1 s. Both modules repeat their log-on, while the crate sends nothing.
    sim.tick(0.5);
    auto frames = take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::make_pair(0, makeFrame(0x228, {0xD8, 0x00, 24})));
    EXPECT_EQ(frames[1], std::make_pair(1, makeFrame(0x228, {0xD8, 0x00, 4})));

    sim.receive(1, makeFrame(0x228, {0xD8, 0x01}));  // the older module is confirmed
    sim.tick(1.0);
    frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0);

    // A log-off is answered at once, and the next repetition comes a second later.
    sim.receive(1, makeFrame(0x228, {0xD8, 0x00}));
    EXPECT_EQ(take().size(), 1u);
    // The newer module last repeated 0.9 s ago. The 0.1 s overshoot from the first repetition is
    // not carried over, or it would already be due here.
    sim.tick(0.9);
    EXPECT_TRUE(take().empty());
    sim.tick(0.1);
    frames = take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], std::make_pair(1, makeFrame(0x228, {0xD8, 0x00, 4})));
}

TEST_F(SimFixture, GetAndSetReachTheModel)
{
    EXPECT_EQ(run("set 0 0x228 3 vset 1000"), "ok");
    EXPECT_EQ(run("get 0 0x228 3 vset"), "ok 1000");
    // 552 is 0x228 in decimal.
    EXPECT_EQ(run("get 0 552 3 vset"), "ok 1000");
    take();
    // A read names a two-byte command and the channel; the float follows at offset 3 of the
    // answer.
    sim.receive(0, makeFrame(0x229, {0x41, 0x00, 3}));
    auto frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FLOAT_EQ(f32At(frames[0].second, 3), 1000.0f);

    sim.receive(0, makeFrame(0x228, join({0x41, 0x00, 2}, f32(250.0f))));
    EXPECT_EQ(run("get 0 0x228 2 vset"), "ok 250");
    // Control word 0x0008 switches channel 2 on, which the model shows both as on and as the raw
    // word.
    sim.receive(0, makeFrame(0x228, {0x40, 0x01, 2, 0x00, 0x08}));
    EXPECT_EQ(run("get 0 0x228 2 on"), "ok 1");
    EXPECT_EQ(run("get 0 0x228 2 control"), "ok 8");
    // A dash in place of the channel addresses the device itself.
    EXPECT_EQ(run("get 0 0x600 - acline"), "ok 1");
    EXPECT_EQ(run("set 1 0x228 - rampspeed 20"), "ok");
    EXPECT_EQ(run("get 1 0x228 - rampspeed"), "ok 20");
}

TEST_F(SimFixture, CommandErrors)
{
    // Replies are compared whole, so any change of wording shows up here. Channel 8 is the first
    // one missing on an eight-channel module.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"launch", "error unknown command launch"},
        {"get 0 0x230 - vset", "error no device 0x230 on line 0"},
        {"get 0 0x228 8 vset", "error no channel 8"},
        {"get 0 0x228 x vset", "error bad channel 'x'"},
        {"get 0 0x228 - nonsense", "error unknown name nonsense"},
        {"set 0 0x228 - status", "error usage: set <line> <id> <channel|-> <name> <value>"},
        {"set 0 0x228 1 vset abc", "error bad value for vset: abc"},
        {"set 0 0x228 1 status 5", "error status is read-only"},
        {"trip 0 0x600 0", "error not a module"},
        {"emcy 0 0x228 1", "error not a crate"},
        {"emergency 0 0x228 9", "error no channel 9"},
        {"replug 0 0x228", "error device is plugged in"},
        {"frames now", "error usage: frames"},
    };
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(run(command), reply) << command;
    // An empty command is not an error; it gets an empty reply.
    EXPECT_EQ(sim.command("").text, "");
    EXPECT_TRUE(sim.command("quit").quit);
}

TEST_F(SimFixture, MuteSilencesAndUnmuteRestores)
{
    take();
    EXPECT_EQ(run("mute 0 0x228"), "ok");
    sim.receive(0, makeFrame(0x228, {0xD8, 0x00}));
    sim.receive(0, makeFrame(0x229, {0xE0}));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(run("unmute 0 0x228"), "ok");
    sim.receive(0, makeFrame(0x229, {0xE0}));
    // One answer, not three: what was asked during the mute is not sent afterwards.
    EXPECT_EQ(take().size(), 1u);

    // "unmute" alone gives every device its voice back.
    run("mute 0 0x228");
    run("mute 0 0x600");
    EXPECT_EQ(run("unmute"), "ok");
    sim.receive(0, makeFrame(0x229, {0xE0}));
    sim.receive(0, makeFrame(0x601, {0xA0}));
    EXPECT_EQ(take().size(), 2u);
}

TEST_F(SimFixture, UnplugAndReplugPowerCycleTheDevice)
{
    EXPECT_EQ(run("set 0 0x228 1 vset 900"), "ok");
    sim.receive(0, makeFrame(0x228, {0xD8, 0x01}));
    take();
    EXPECT_EQ(run("unplug 0 0x228"), "ok");
    sim.receive(0, makeFrame(0x229, {0xE0}));
    // The command is accepted for an unplugged module, but no frame leaves it.
    EXPECT_EQ(run("trip 0 0x228 1"), "ok");
    EXPECT_TRUE(take().empty());

    // Plugging in again starts the model afresh: the module asks to log on, the 900 V are back to
    // 0 and the earlier confirmation is forgotten.
    EXPECT_EQ(run("replug 0 0x228"), "ok");
    auto frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].second, makeFrame(0x228, {0xD8, 0x00, 24}));
    EXPECT_EQ(run("get 0 0x228 1 vset"), "ok 0");
    EXPECT_EQ(run("get 0 0x228 - loggedon"), "ok 0");

    EXPECT_EQ(run("unplug 0 0x600"), "ok");
    EXPECT_EQ(run("replug 0 0x600"), "ok");
    EXPECT_EQ(take()[0].second.id, 0x7E7);
}

TEST_F(SimFixture, EmergencyAndTripCommandsReportThroughTheBus)
{
    // The log-on is confirmed first and its frames are dropped, so the counts below cover event
    // messages alone.
    sim.receive(0, makeFrame(0x228, {0xD8, 0x01}));
    take();
    EXPECT_EQ(run("emergency 0 0x228 4"), "ok");
    EXPECT_EQ(run("get 0 0x228 4 emergency"), "ok 1");
    auto frames = take();
    ASSERT_EQ(frames.size(), 1u);  // the event message: sum error
    // Event messages use the identifier less 0x200: 0x228 becomes 0x028, and the crate's 0x600
    // becomes 0x400 below.
    EXPECT_EQ(frames[0].second.id, 0x028);
    EXPECT_EQ(run("trip 0 0x228 5"), "ok");
    frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].second.data[2], 0x01);  // current-trip alarm
    EXPECT_EQ(run("emcy 0 0x600 7"), "ok");
    frames = take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].second, makeFrame(0x400, {0x07, 0x01, 0x00}));
}

TEST_F(SimFixture, TickRampsMeasuredVoltages)
{
    run("set 0 0x228 0 vset 600");
    run("set 0 0x228 0 on 1");
    // That is 300 V per second, so 150 V after half a second.
    sim.tick(0.5);  // 10 % of 3000 V per second
    EXPECT_EQ(run("get 0 0x228 0 vmeas"), "ok 150");
    // 5 s would add 1500 V, but the ramp stops at the 600 V set.
    sim.tick(5.0);
    EXPECT_EQ(run("get 0 0x228 0 vmeas"), "ok 600");
    run("unplug 0 0x228");
    // Switched off, a running module would ramp down from 600 V within 2 s, so the unchanged
    // reading shows that its time stands still.
    run("set 0 0x228 0 on 0");
    sim.tick(5.0);  // an unplugged device stands still
    EXPECT_EQ(run("get 0 0x228 0 vmeas"), "ok 600");
}

}  // namespace
