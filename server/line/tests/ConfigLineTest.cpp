// Accepting the lines of the OPC configuration file.
#include "LineFixture.h"

namespace {

// The last three fields are the expected results and count only when accepted is true; the dropped
// rows leave them at 0.
struct ConfigCase {
    const char* name;
    const char* text;
    bool accepted;
    std::uint16_t idWord;
    std::uint8_t deviceClass;
    std::uint8_t channels;
};

// A line holds the line's name, the node's name, then identifier, class and channel count in
// decimal. A leading zero does not mean octal: 0552 is 552, or 0x0228. Identifiers go in steps of
// 8, from 512 to 1016 for modules and from 1536 to 2040 for crates, so 618 is dropped. A class
// wraps modulo 256 (280 becomes 24), but a channel count above 32 is dropped before it can wrap,
// as with 264, which would become 8.
const ConfigCase kConfigCases[] = {
    {"Module", "can0 ma05 0552 24 08", true, 0x0228, 24, 8},
    {"CrateWithTabsAndBlanks", "\tcan0 \t crate01  1536 0 0", true, 0x0600, 0, 0},
    {"ExtraTokensIgnored", "can0 ma05 0552 24 08 whatever else", true, 0x0228, 24, 8},
    {"CarriageReturnAtTheEnd", "can0 ma05 0552 24 08\r", true, 0x0228, 24, 8},
    {"LowestModuleIdentifier", "can0 ma00 0512 24 8", true, 0x0200, 24, 8},
    {"HighestModuleIdentifier", "can0 ma63 1016 24 8", true, 0x03F8, 24, 8},
    {"HighestCrateIdentifier", "can0 crate63 2040 0 0", true, 0x07F8, 0, 0},
    {"ClassModulo256", "can0 ma05 0552 280 8", true, 0x0228, 24, 8},
    {"ThirtyTwoChannels", "can0 ma05 0552 24 32", true, 0x0228, 24, 32},
    {"OtherLine", "can1 ma05 0552 24 08", false, 0, 0, 0},
    {"LineNameOnlyContained", "xcan0 ma05 0552 24 08", false, 0, 0, 0},
    {"LongerLineName", "can01 ma05 0552 24 08", false, 0, 0, 0},
    {"DisplayNameIsNotTheLineName", "CAN0 ma05 0552 24 08", false, 0, 0, 0},
    {"FourTokens", "can0 ma05 0552 24", false, 0, 0, 0},
    {"EmptyLine", "", false, 0, 0, 0},
    {"IdentifierTooLarge", "can0 ma05 2048 24 8", false, 0, 0, 0},
    {"IdentifierBetweenTwoModules", "can0 ma05 0618 24 8", false, 0, 0, 0},
    {"ModuleBelowItsRange", "can0 ma05 0504 24 8", false, 0, 0, 0},
    {"ModuleOnACrateIdentifier", "can0 ma05 1536 24 8", false, 0, 0, 0},
    {"ModuleAboveItsRange", "can0 ma05 1024 24 8", false, 0, 0, 0},
    {"CrateOnAModuleIdentifier", "can0 crate01 0552 0 0", false, 0, 0, 0},
    {"CrateBelowItsRange", "can0 crate01 1528 0 0", false, 0, 0, 0},
    {"IdentifierNotANumber", "can0 ma05 05x2 24 8", false, 0, 0, 0},
    {"IdentifierHex", "can0 ma05 0x228 24 8", false, 0, 0, 0},
    {"NegativeIdentifier", "can0 ma05 -552 24 8", false, 0, 0, 0},
    {"ClassOverflow", "can0 ma05 0552 99999999999 8", false, 0, 0, 0},
    {"ClassNotANumber", "can0 ma05 0552 f24 8", false, 0, 0, 0},
    {"TooManyChannels", "can0 ma05 0552 24 33", false, 0, 0, 0},
    {"ChannelsWrappingTo8", "can0 ma05 0552 24 264", false, 0, 0, 0},
    {"ChannelsNotANumber", "can0 ma05 0552 24 eight", false, 0, 0, 0},
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of ConfigCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the line fixture with the table parameter, so a row's test has both a line and GetParam.
class ConfigLineTable : public CanLineTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigLineTable, AcceptsOrDrops)
{
    const ConfigCase& c = GetParam();
    openLine();
    EXPECT_EQ(line->acceptConfigLine(c.text), c.accepted);
    // A dropped line has to be refused before the maker is called, not made and then thrown away.
    if (!c.accepted) {
        EXPECT_TRUE(makerCalls().empty()) << "no node is made for a dropped line";
        EXPECT_TRUE(line->deviceList().empty());
        return;
    }
    // An ASSERT, because the lines below index the first call and would read past the end of an
    // empty list.
    ASSERT_EQ(makerCalls().size(), 1u);
    EXPECT_EQ(makerCalls()[0].idWord, c.idWord);
    EXPECT_EQ(makerCalls()[0].deviceClass, c.deviceClass);
    EXPECT_EQ(makerCalls()[0].channelCount, c.channels);
    ASSERT_EQ(line->deviceList().size(), 1u);
    // The list and the lookup by id word must lead to the same device object.
    EXPECT_EQ(line->deviceById(c.idWord), line->deviceList()[0]);
}

// The row names become test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(CanLine, ConfigLineTable, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(CanLineTest, AcceptedDeviceIsLoggedOnAtOnceAndLogsIntoTheLine)
{
    openLine();
    // Set after openLine, which installs its own maker. This one gives the device a log-on frame,
    // and as the test takes no send step, the frame can only come from acceptConfigLine itself.
    line->setDeviceMaker([](const std::string&, std::uint16_t idWord, std::uint8_t, std::uint8_t,
                            ServerConfig*, CommLine* owner) -> OPCDevice* {
        auto* device = new TestDevice(owner, idWord);
        device->logOn = makeFrame(idWord, {0xD8, 0x01});
        return device;
    });
    ASSERT_TRUE(line->acceptConfigLine("can0 ma05 0552 24 08"));
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(0x0228, {0xD8, 0x01})}));
    EXPECT_EQ(line->deviceList()[0]->logFile, &line->log());
    EXPECT_EQ(line->deviceList()[0]->line, line.get());
}

// The maker returns null for this name. The call is still recorded, but neither the list nor the
// lookup may hold anything for it.
TEST_F(CanLineTest, RefusedNodeIsNotAccepted)
{
    openLine();
    EXPECT_FALSE(line->acceptConfigLine("can0 refused 0552 30 08"));
    EXPECT_EQ(makerCalls().size(), 1u);
    EXPECT_TRUE(line->deviceList().empty());
    EXPECT_EQ(line->deviceById(0x0228), nullptr);
}

// The list keeps both devices in order of acceptance, while the lookup by id word gives the later
// one.
TEST_F(CanLineTest, SameIdentifierTwiceKeepsBothAndMapsTheSecond)
{
    openLine();
    ASSERT_TRUE(line->acceptConfigLine("can0 ma05 0552 24 08"));
    ASSERT_TRUE(line->acceptConfigLine("can0 ma06 0552 24 08"));
    ASSERT_EQ(line->deviceList().size(), 2u);
    EXPECT_EQ(line->deviceById(0x0228), line->deviceList()[1]);
    EXPECT_EQ(line->deviceList()[1]->displayName, "ma06");
}

TEST_F(CanLineTest, TwoDigitLineNumbersNameAndTagTheirLine)
{
    // Has to be set before the line is opened, since name, path and number are checked against it
    // right after.
    config->channelTable[0] = 12;
    openLine();
    EXPECT_EQ(line->name(), "can12");
    EXPECT_EQ(line->path, "can12");
    EXPECT_EQ(line->lineNumber(), 12);
    // "can1" is only the beginning of "can12"; the names must match in full.
    EXPECT_FALSE(line->acceptConfigLine("can1 ma05 0552 24 08"));
    ASSERT_TRUE(line->acceptConfigLine("can12 ma05 0552 24 08"));
    // The line number sits in the top four bits of the id word: 12 << 12 is 0xC000, and with
    // 0x0228 that makes 0xC228.
    EXPECT_EQ(makerCalls().back().idWord, 0xC228);
    EXPECT_NE(line->deviceById(0xC228), nullptr);
}
