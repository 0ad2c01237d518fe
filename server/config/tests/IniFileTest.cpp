/*
 * Checks which values the reader takes from the ini file and what it puts on the status sink. Many
 * tests start from toolOrderIni(), change lines picked by their beginning, write them with
 * writeIni() and read them with load(). The expected values follow from a reader that searches
 * forward through the file key by key: lines a search has passed are gone, so a missing or
 * misplaced key costs the keys after it. The sink lives as long as the test, so loops that check
 * it put a new one in place before each reading.
 */
#include "ConfigFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Changes just the first line that begins with the text. When none does, the test fails, so a
// misspelt key cannot leave a case running on the unchanged file.
Lines replaced(Lines lines, const std::string& startsWith, const std::string& with)
{
    for (auto& l : lines) {
        // A match counts at position 0 alone, so a line commented out with ';' is not found by its
        // key.
        if (l.rfind(startsWith, 0) == 0) {
            l = with;
            return lines;
        }
    }
    ADD_FAILURE() << "no line " << startsWith;
    return lines;
}

// Unlike replaced(), this removes every matching line and does not complain when there is none.
Lines without(Lines lines, const std::string& startsWith)
{
    std::erase_if(lines, [&](const std::string& l) { return l.rfind(startsWith, 0) == 0; });
    return lines;
}

const std::string kMissingPath = "No path of the opc configuration file has been read from init file - ";

}  // namespace

class IniFileTest : public ConfigFixture {};

TEST_F(IniFileTest, ReadsEveryKeyOfAFileInToolOrder)
{
    writeIni(toolOrderIni());
    auto config = load();
    EXPECT_TRUE(iniRead);
    EXPECT_FALSE(config->fatalBitRate());
    EXPECT_EQ(config->hardwareType, 3);
    EXPECT_EQ(config->lineCount, 2);
    EXPECT_EQ(config->canChannel(0), 0);
    EXPECT_EQ(config->canChannel(1), 1);
    // 65 is what an entry holds before a Channel line fills it; the file has just two.
    EXPECT_EQ(config->canChannel(2), 65);
    EXPECT_FALSE(config->reInitCan);
    EXPECT_EQ(config->bitRate, 250);
    EXPECT_EQ(config->opcConfigFilePath, "/opt/vorn/Cfg/Opc Config.txt");
    EXPECT_TRUE(config->calibration);
    EXPECT_TRUE(config->force);
    EXPECT_EQ(config->cycleTime, 1500);
    EXPECT_EQ(config->logLevel, 255);
    EXPECT_EQ(config->logPath, "/var/log/vorn");
    EXPECT_TRUE(config->toleranceMode);
    EXPECT_EQ(config->fastCommMode, 1);
    // count() looks without inserting, whereas lines[3] would create an empty entry.
    EXPECT_EQ(sink.lines.count(3), 0u);
    EXPECT_EQ(sink.beeps, 0);
}

TEST_F(IniFileTest, MissingFileIsReportedAndNothingIsRead)
{
    auto config = load();
    EXPECT_FALSE(iniRead);
    EXPECT_EQ(sink.lines[3], "File not found: " + iniPath() + "! ");
    EXPECT_EQ(sink.beeps, 1);
    EXPECT_EQ(config->hardwareType, ServerConfig::kHardwareInvalid);
    EXPECT_EQ(config->lineCount, 0);
}

TEST_F(IniFileTest, KeyOutOfOrderConsumesTheRestOfTheFile)
{
    // LogLevel before CycleTime: CycleTime is found, the LogLevel search then
    // runs to the end, so LogLevel and every later key keep their defaults.
    Lines lines = toolOrderIni();
    // After this step two lines begin with "LogLevel", the new one first. The next call therefore
    // names "LogLevel 255" in full; the key alone would overwrite the line just placed.
    lines = replaced(lines, "CycleTime", "LogLevel 7");
    lines = replaced(lines, "LogLevel 255", "CycleTime 300");
    writeIni(lines);
    auto config = load();
    EXPECT_TRUE(iniRead);
    EXPECT_EQ(config->cycleTime, 300);
    EXPECT_EQ(config->logLevel, 0);
    EXPECT_EQ(config->logPath, "");
    EXPECT_FALSE(config->toleranceMode);
    EXPECT_EQ(config->fastCommMode, 0);
}

TEST_F(IniFileTest, CommentRulesDifferByKey)
{
    struct Case {
        const char* name;
        Lines lines;
        std::function<void(const ServerConfig&)> check;
    };
    const Lines base = toolOrderIni();
    // Calibration and ReInitCAN are judged by the text before the comment, Force and ToleranceMode
    // by the whole line, so "false ;true" reads as false for the first two and as true for Force.
    // A commented path line still counts as found and gives "none", while a commented Calibration
    // line is skipped and the search goes on.
    const std::vector<Case> cases = {
        {"Calibration cuts its comment", replaced(base, "Calibration", "Calibration false ;true"),
         [](const ServerConfig& c) { EXPECT_FALSE(c.calibration); }},
        {"Force keeps its comment", replaced(base, "Force", "Force false ;true"),
         [](const ServerConfig& c) { EXPECT_TRUE(c.force); }},
        {"ReInitCAN cuts at the tab before the comment",
         replaced(base, "ReInitCAN", "ReInitCAN true\t;false"),
         [](const ServerConfig& c) { EXPECT_TRUE(c.reInitCan); }},
        {"ReInitCAN true only in its comment", replaced(base, "ReInitCAN", "ReInitCAN false ;true"),
         [](const ServerConfig& c) { EXPECT_FALSE(c.reInitCan); }},
        {"Channel value before its comment", replaced(base, "Channel 1", "Channel 7\t;seven"),
         [](const ServerConfig& c) { EXPECT_EQ(c.canChannel(1), 7); }},
        {"commented OpcConfigFile gives none", replaced(base, "OpcConfigFile", ";OpcConfigFile /x.txt"),
         [](const ServerConfig& c) { EXPECT_EQ(c.opcConfigFilePath, "none"); }},
        {"commented LogPath gives none", replaced(base, "LogPath", ";LogPath /tmp"),
         [](const ServerConfig& c) { EXPECT_EQ(c.logPath, "none"); }},
        {"a commented Calibration line is passed over", replaced(base, "Calibration", ";Calibration true"),
         // The search runs on and takes no later line: nothing else contains the key.
         [](const ServerConfig& c) { EXPECT_FALSE(c.calibration); }},
        {"true anywhere in the line", replaced(base, "ToleranceMode", "ToleranceMode=true"),
         [](const ServerConfig& c) { EXPECT_TRUE(c.toleranceMode); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.lines);
        auto config = load();
        c.check(*config);
    }
}

TEST_F(IniFileTest, CommentedCalibrationLineLetsTheSearchTakeALaterOne)
{
    Lines lines = toolOrderIni();
    lines = replaced(lines, "Calibration", ";Calibration false");
    // Index 10 is the place right after the commented line and before Force. Behind Force, the
    // search for Calibration would run past the Force line, and Force could no longer be found.
    lines.insert(lines.begin() + 10, "Calibration true");
    lines = replaced(lines, "Force", "Force false");
    writeIni(lines);
    auto config = load();
    EXPECT_TRUE(config->calibration);
    EXPECT_FALSE(config->force);
}

TEST_F(IniFileTest, WithoutReInitCanLineTheChannelSearchRunsToTheEnd)
{
    // Both channels are taken before the search reaches the end of the file. Nothing is left for
    // the later keys, so bitRate shows the default 125 instead of the 250 in the file, and
    // reInitCan its default true.
    writeIni(without(toolOrderIni(), "ReInitCAN"));
    auto config = load();
    EXPECT_TRUE(iniRead);
    EXPECT_EQ(config->lineCount, 2);
    EXPECT_TRUE(config->reInitCan);
    EXPECT_EQ(config->bitRate, 125);
    EXPECT_EQ(config->opcConfigFilePath, "");
    EXPECT_FALSE(config->calibration);
    EXPECT_EQ(config->cycleTime, 0);
    EXPECT_EQ(sink.lines[1], kMissingPath);
    EXPECT_EQ(sink.lines[3], iniPath() + "! ");
    // The report fills two status lines but beeps once.
    EXPECT_EQ(sink.beeps, 1);
}

TEST_F(IniFileTest, WithoutRateSectionEveryLaterKeyKeepsItsDefault)
{
    writeIni(without(toolOrderIni(), "[RATE]"));
    auto config = load();
    // ReInitCAN stands before the missing section and is still read: its default would be true.
    EXPECT_FALSE(config->reInitCan);
    EXPECT_EQ(config->bitRate, 125);
    EXPECT_EQ(config->opcConfigFilePath, "");
    EXPECT_FALSE(config->force);
    EXPECT_EQ(sink.lines[1], kMissingPath);
    EXPECT_EQ(sink.lines[3], iniPath() + "! ");
}

TEST_F(IniFileTest, BitRateIsKeptModulo256AndZeroIsFatal)
{
    struct Case {
        const char* line;
        int bitRate;
        bool fatal;
    };
    const Case cases[] = {
        {"BitRate 250", 250, false},
        {"BitRate 256", 0, true},
        {"BitRate 0", 0, true},
        {"BitRate 381", 125, false},          // 381 mod 256
        {"BitRate 99999999999", 125, false},  // too large for int: default kept
        {"BitRate", 125, false},              // no value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sink = RecordingSink();
        writeIni(replaced(toolOrderIni(), "BitRate", c.line));
        auto config = load();
        EXPECT_EQ(config->bitRate, c.bitRate);
        EXPECT_EQ(config->fatalBitRate(), c.fatal);
        if (c.fatal) {
            EXPECT_EQ(sink.lines[3], "Wrong bitrate has been read from init file - " + iniPath() + "! ");
            // Reading stopped at the bit rate.
            EXPECT_EQ(config->opcConfigFilePath, "");
            // The path is empty here too, but reading ended before the point where that is
            // reported.
            EXPECT_NE(sink.lines[1], kMissingPath);
        } else {
            EXPECT_EQ(sink.lines.count(3), 0u);
        }
    }
}

TEST_F(IniFileTest, SeventeenChannelLinesTakeTheFirstSixteen)
{
    Lines lines = {"[CAN]", "Hardware PEAK_PCI"};
    // Counts down from 15 to 0, and the seventeenth line (i = 16) gives 15 again. The reversed
    // order shows that entries follow the lines, not the channel numbers.
    for (int i = 0; i < 17; ++i)
        lines.push_back("Channel " + std::to_string(15 - (i % 16)));
    for (auto l : {"ReInitCAN true", "[RATE]", "BitRate 500", "[OPC CONFIG]", "OpcConfigFile /c.txt"})
        lines.push_back(l);
    writeIni(lines);
    auto config = load();
    EXPECT_EQ(config->hardwareType, 4);
    EXPECT_EQ(config->lineCount, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(config->canChannel(i), 15 - i);
    // The surplus line leaves no entry behind, and the keys after it are still found.
    EXPECT_EQ(config->canChannel(16), 65);
    EXPECT_TRUE(config->reInitCan);
    EXPECT_EQ(config->bitRate, 244);  // 500 mod 256
    EXPECT_EQ(config->opcConfigFilePath, "/c.txt");
    EXPECT_EQ(sink.lines.count(3), 0u);
}

TEST_F(IniFileTest, ChannelLinesKeepTheirOrder)
{
    Lines lines = replaced(toolOrderIni(), "Channel 0", "Channel 1");
    // Both channel lines now begin with "Channel 1", so the second one is picked by its full
    // original text.
    lines = replaced(lines, "Channel 1 ;channel 0 to 15 of the PEAK_USB card which are build in your system ",
                     "Channel 0");
    writeIni(lines);
    auto config = load();
    EXPECT_EQ(config->lineCount, 2);
    EXPECT_EQ(config->canChannel(0), 1);
    EXPECT_EQ(config->canChannel(1), 0);
}

TEST_F(IniFileTest, ChannelsFromSixteenOnAreWrong)
{
    struct Case {
        const char* value;
        int channel;
        bool wrong;
    };
    // Values from 16 to 255 are kept as read and just marked unusable. The reduction comes before
    // the range check, so 256 passes as channel 0. 4294967296 is also a multiple of 256, but it
    // does not fit an int and so leaves 65 instead of 0.
    const Case cases[] = {
        {"15", 15, false},        {"16", 16, true},  {"31", 31, true},
        {"32", 32, true},         {"256", 0, false},  // kept modulo 256
        {"x", 65, true},                              // unreadable: the entry keeps its initial value
        {"4294967296", 65, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        sink = RecordingSink();
        writeIni(replaced(toolOrderIni(), "Channel 1", std::string("Channel ") + c.value));
        auto config = load();
        // A line with a wrong channel still counts, so the lines after it keep their index.
        EXPECT_EQ(config->lineCount, 2);
        EXPECT_EQ(config->canChannel(1), c.channel);
        EXPECT_EQ(config->channelUsable(1), !c.wrong);
        if (c.wrong) {
            EXPECT_EQ(sink.lines[3], "Wrong can channel has been read from init file - " + iniPath() + "! ");
            EXPECT_EQ(sink.beeps, 1);
        } else {
            EXPECT_EQ(sink.lines.count(3), 0u);
        }
        EXPECT_EQ(config->bitRate, 250);  // reading went on
    }
}

TEST_F(IniFileTest, CommentedReInitCanEndsTheChannelListWithoutChangingIt)
{
    Lines lines = replaced(toolOrderIni(), "ReInitCAN", ";ReInitCAN false");
    // Index 5 lies between the commented ReInitCAN line and [RATE]. The commented line ends the
    // channel list, but its "false" is not taken: reInitCan keeps its default true.
    lines.insert(lines.begin() + 5, "Channel 5");  // after the ReInitCAN line: not a channel
    writeIni(lines);
    auto config = load();
    EXPECT_EQ(config->lineCount, 2);
    EXPECT_TRUE(config->reInitCan);
    EXPECT_EQ(config->bitRate, 250);
}

TEST_F(IniFileTest, HardwareBlocksOfTheConfigurationTool)
{
    // The blocks of the hardware not in use are commented out line by line.
    writeIni({"[CAN]", ";Hardware PEAK_USB", ";Channel 0", ";ReInitCAN false", "Hardware SYST_USB",
              "Channel 3", "ReInitCAN true", ";Hardware PEAK_PCI", ";Channel 1", ";ReInitCAN false", "[RATE]",
              "BitRate 125", "[OPC CONFIG]", "OpcConfigFile c.txt"});
    auto config = load();
    EXPECT_EQ(config->hardwareType, 5);
    // The first commented channel is passed while Hardware is still being searched, and the last
    // one stands after the ReInitCAN line that ended the list. That leaves Channel 3.
    EXPECT_EQ(config->lineCount, 1);
    EXPECT_EQ(config->canChannel(0), 3);
    EXPECT_TRUE(config->reInitCan);
    EXPECT_EQ(config->opcConfigFilePath, "c.txt");
    EXPECT_EQ(sink.lines.count(3), 0u);
}

TEST_F(IniFileTest, HardwareNamesAndTheirMessage)
{
    struct Case {
        const char* line;
        int type;
    };
    // Names are matched with their case, so "peak_usb" is unknown. 99 is the value hardwareType
    // has before a name is recognised, and a bare "Hardware" line leaves it there.
    const Case cases[] = {
        {"Hardware PEAK_USB", 3},          {"Hardware PEAK_PCI", 4}, {"Hardware SYST_USB", 5},
        {"Hardware SYST_USB PEAK_USB", 5},  // tested in order, the later match wins
        {"Hardware peak_usb", 99},         {"Hardware", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sink = RecordingSink();
        writeIni(replaced(toolOrderIni(), "Hardware", c.line));
        auto config = load();
        EXPECT_EQ(config->hardwareType, c.type);
        if (c.type == 99) {
            EXPECT_EQ(sink.lines[3],
                      "Wrong hardware number has been read from init file - " + iniPath() + "! ");
            EXPECT_EQ(sink.beeps, 1);
        }
        EXPECT_EQ(config->lineCount, 2);  // reading goes on
    }
}

TEST_F(IniFileTest, SectionWordAndLineEnds)
{
    // "[CAN]" is found as a word anywhere; LF line ends read like CR LF.
    write("vornOPCServer.ini",
          "garbage words [CAN]\nHardware PEAK_USB\nChannel 2\nReInitCAN true\n[RATE]\nBitRate 125\n"
          "[OPC CONFIG]\nOpcConfigFile /a b/c.txt\nCalibration true\nForce false\nCycleTime "
          "12345678901\nLogLevel 300\n");
    // The text is written with write() because writeIni() would end each line with CR LF. The
    // oversized CycleTime does not stop the reading: LogLevel after it is still found.
    auto config = load();
    EXPECT_EQ(config->canChannel(0), 2);
    EXPECT_EQ(config->opcConfigFilePath, "/a b/c.txt");
    EXPECT_EQ(config->cycleTime, 0);  // too large for int: default kept
    EXPECT_EQ(config->logLevel, 44);  // 300 mod 256
}

TEST_F(IniFileTest, NoCanSectionLeavesEveryDefault)
{
    writeIni({"Hardware PEAK_USB", "Channel 0", "ReInitCAN false"});
    auto config = load();
    // The flag tells that the file could be opened, not that a value was found in it.
    EXPECT_TRUE(iniRead);
    EXPECT_EQ(config->hardwareType, 99);
    EXPECT_EQ(config->lineCount, 0);
    EXPECT_EQ(sink.lines[1], kMissingPath);
}
