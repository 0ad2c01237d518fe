// Crates on two lines, each with a module: values and their scaling, EMCY
// alarms, switching, loss and return.
#include <algorithm>
#include <cmath>

#include "RigSuite.h"

using namespace vorntest;

namespace {

// The fields are line, kind, identifier, class, channels and serial. Identifiers and serials
// differ between the lines, so a value shown for the wrong device would not match.
const Device kCrate0{0, "crate", 0x600, 0, 0, "480001"};
const Device kModule0{0, "f24", 0x228, 24, 4, "480123"};
const Device kCrate1{1, "crate", 0x608, 0, 0, "480002"};
const Device kModule1{1, "f24", 0x230, 24, 2, "480124"};

}  // namespace

class Crates : public RigSuite<Crates> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kCrate0, kModule0, kCrate1, kModule1};
        o.lines = {0, 1};
        return o;
    }

protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on all four
    // devices being online.
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kCrate0, &kModule0, &kCrate1, &kModule1})
            ASSERT_TRUE(boolBecomes(d->item("Alive"), true)) << d->name() << " on line " << d->line;
    }
};

TEST_F(Crates, ComeOnlineWithTheirScaledValues)
{
    for (const Device* c : {&kCrate0, &kCrate1}) {
        const Device& d = *c;
        SCOPED_TRACE(d.item(""));
        // Waits, since the serial may arrive later than the Alive flag. The plain comparisons
        // further down do not wait.
        EXPECT_TRUE(eventually([&] { return opc().getString(d.item("DeviceID")) == d.serial; }));
        EXPECT_EQ(opc().getString(d.item("SoftwareID")), rig().simGet(d, "-", "firmware"));
        // Raw counts on the bus, volts and degrees in the items.
        struct Row {
            const char* item;
            const char* simName;
            double tolerance;
        };
        // The tolerances allow for the step of the raw counts. Supply24V comes in steps of 3/256
        // V, about 0.012, so 0.02 covers one count; temperatures come in whole degrees, so 0.5
        // covers the rounding.
        for (const Row& row : {Row{"Supply24V", "supply24", 0.02}, Row{"Supply5V", "supply5", 0.003},
                               Row{"Battery", "battery", 0.02}, Row{"TempBackPlane", "tempbp", 0.5},
                               Row{"TempPowerSupply", "tempps", 0.5}}) {
            const double expected = rig().simNumber(d, "-", row.simName);
            EXPECT_TRUE(floatBecomes(
                d.item(row.item), [&] { return expected; }, row.tolerance))
                << row.item << " reads " << opc().getFloat(d.item(row.item)) << ", simulator " << expected;
        }
        // std::to_string promotes the byte to int, so it gives digits and not a character, to
        // match the simulator's text.
        EXPECT_EQ(std::to_string(opc().getU8(d.item("FanStageBackPlane"))), rig().simGet(d, "-", "fanbp"));
        EXPECT_EQ(std::to_string(opc().getU8(d.item("FanStagePowerSupply"))), rig().simGet(d, "-", "fanps"));
        EXPECT_EQ(std::to_string(opc().getU16(d.item("BitRate"))), rig().simGet(d, "-", "bitrate"));
        EXPECT_EQ(std::to_string(opc().getU8(d.item("Status"))), rig().simGet(d, "-", "status"));
        // Fast-polled only.
        EXPECT_TRUE(boolBecomes(d.item("StatusACLinePower"), rig().simGet(d, "-", "acline") == "1"));
        EXPECT_TRUE(boolBecomes(d.item("On"), rig().simGet(d, "-", "on") == "1"));
        EXPECT_FALSE(opc().getBool(d.item("AlarmFlag")));
    }
    // The client tells crates from modules by the name.
    const auto devices = opc().moduleList();
    for (const Device* d : {&kCrate0, &kCrate1, &kModule0, &kModule1}) {
        // Cuts the last character off the prefix. The list may hold a device with or without it,
        // and either form counts, but the device must appear exactly once.
        const std::string folder = d->prefix().substr(0, d->prefix().size() - 1);
        EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                                [&](const std::string& m) { return m == folder || m == d->prefix(); }),
                  1)
            << folder;
    }
}

TEST_F(Crates, EmcyRaisesAnAlarmUntilTheAcLineIsGood)
{
    const Device& d = kCrate0;
    // The AC line held bad keeps the alarm standing.
    ASSERT_TRUE(rig().simSet(d, "-", "acline", "0"));
    // The value is set before the alarm is raised, so the crate already reads 22.5 V when the
    // server handles the message.
    ASSERT_TRUE(rig().simSet(d, "-", "supply24", "22.5"));
    ASSERT_TRUE(rig().simCommand("emcy", d, "0"));
    EXPECT_TRUE(boolBecomes(d.item("AlarmFlag"), true));
    EXPECT_TRUE(eventually([&] { return opc().getString(d.item("AlarmInformation")) == "EMCY supply 24V"; }))
        << opc().getString(d.item("AlarmInformation"));
    EXPECT_TRUE(floatBecomes(
        d.item("Supply24V"), [] { return 22.5; }, 0.02));
    // AlarmValue stays in raw counts here, while Supply24V is in volts: 22.5 * 256 / 3 is 1920.
    EXPECT_TRUE(floatBecomes(
        d.item("AlarmValue"), [] { return 22.5 * 256 / 3; }, 1.0))
        << opc().getFloat(d.item("AlarmValue"));

    ASSERT_TRUE(rig().simSet(d, "-", "tempbp", "61"));
    // A second alarm while the first still stands replaces its text and value. Temperatures have
    // one count per degree, so the raw value is 61 as well.
    ASSERT_TRUE(rig().simCommand("emcy", d, "3"));
    EXPECT_TRUE(eventually([&] { return opc().getString(d.item("AlarmInformation")) == "Temperature BP"; }));
    EXPECT_TRUE(floatBecomes(
        d.item("TempBackPlane"), [] { return 61.0; }, 0.5));
    EXPECT_TRUE(floatBecomes(
        d.item("AlarmValue"), [] { return 61.0; }, 0.5));

    // With the AC line good again the flag, the text and the value are all reset, without a
    // further command.
    ASSERT_TRUE(rig().simSet(d, "-", "acline", "1"));
    EXPECT_TRUE(boolBecomes(d.item("AlarmFlag"), false));
    EXPECT_TRUE(eventually([&] { return opc().getString(d.item("AlarmInformation")).empty(); }))
        << opc().getString(d.item("AlarmInformation"));
    // An exact comparison works because zero is the cleared state and not a measured value.
    EXPECT_TRUE(eventually([&] { return opc().getFloat(d.item("AlarmValue")) == 0.0f; }))
        << opc().getFloat(d.item("AlarmValue"));
    EXPECT_TRUE(boolBecomes(d.item("StatusACLinePower"), true));
    // The other line's crate saw nothing of it.
    EXPECT_FALSE(opc().getBool(kCrate1.item("AlarmFlag")));
}

TEST_F(Crates, OnIsWrittenAndReadBack)
{
    const Device& d = kCrate1;
    opc().setBool(d.item("On"), false);
    // The simulator is asked first, to show that the write reached the crate; the item must then
    // agree with it. The test ends with the crate switched on again.
    EXPECT_TRUE(simBecomes(d, "-", "on", "0"));
    EXPECT_TRUE(boolBecomes(d.item("On"), false));
    opc().setBool(d.item("On"), true);
    EXPECT_TRUE(simBecomes(d, "-", "on", "1"));
    EXPECT_TRUE(boolBecomes(d.item("On"), true));
}

TEST_F(Crates, LostCrateComesBack)
{
    const Device& d = kCrate1;
    // A muted crate stays on the bus but no longer answers, and the server has to conclude from
    // the silence that it is gone.
    ASSERT_TRUE(rig().simCommand("mute", d));
    EXPECT_TRUE(boolBecomes(d.item("Alive"), false));
    // Starts as true, so the false expected below can only come from the failed read.
    bool ok = true;
    opc().getFloat(d.item("Supply24V"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(opc().getBool(kModule1.item("Alive"))) << "the module on the same line goes on";

    ASSERT_TRUE(rig().simCommand("unmute", d));
    EXPECT_TRUE(boolBecomes(d.item("Alive"), true));
    // The flag alone would not show that polling has resumed, so a measured value must become
    // readable and match again.
    EXPECT_TRUE(floatBecomes(
        d.item("Supply24V"), [&] { return rig().simNumber(d, "-", "supply24"); }, 0.02));
}
