// The server's own ini reader on files the tool edited: it must take the
// hardware, lines, rate and paths that the tool's first tab showed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "IniSamples.h"
#include "configtool/ServerIni.h"
#include "server/ServerConfig.h"
#include "server/StatusSink.h"

namespace {

// ServerConfig wants a sink for its status lines and beeps. This one drops them, since the tests
// look only at the resulting fields.
class QuietSink : public StatusSink {
public:
    void setStatusLine(int, const std::string&) override {}
    void beep() override {}
};

// hardwareType is the server's number for the chosen hardware. channels lists the set bits of the
// line mask in rising order, as canChannel() returns them.
struct ReadCase {
    const char* name;
    QByteArray file;
    configtool::IniChoices choices;
    int hardwareType;
    std::vector<int> channels;
};

// Only the hardware, rate and lines vary between cases. The cycle time 250, log level 255 and
// fastCommMode are also written as fixed numbers in TakesWhatTheToolChose, so change them in both
// places.
configtool::IniChoices choices(const char* hardware, quint16 bitRate, quint16 lineMask)
{
    configtool::IniChoices c;
    c.hardware = hardware;
    c.bitRate = bitRate;
    c.lineMask = lineMask;
    c.opcConfigFile = "/srv/vorn data/Cfg/Opc  Config.txt";
    c.cycleTime = "250";
    c.logLevel = "255";
    c.logPath = "/srv/vorn data/log  files";
    c.fastCommMode = true;
    return c;
}

// Paths whose lines are as long as the server reads: 127 characters.
configtool::IniChoices longestPaths()
{
    configtool::IniChoices c = choices("PEAK_USB", 125, 0b1);
    // 14 characters of key and blank, 5 of "/srv/" and 4 of ".txt" leave 104 for the filler, which
    // makes 127 in all without the line end.
    c.opcConfigFile = "/srv/" + QString(127 - 14 - 5 - 4, 'c') + ".txt";  // after "OpcConfigFile "
    // Here 127 - 8 - 5 leaves 114 filler characters.
    c.logPath = "/srv/" + QString(127 - 8 - 5, 'l');                      // after "LogPath "
    return c;
}

const QByteArray kCrLf = QByteArray(kThreeBlocks).replace("\n", "\r\n");

class ServerReadsIni : public ::testing::TestWithParam<ReadCase> {};

}  // namespace

TEST_P(ServerReadsIni, TakesWhatTheToolChose)
{
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("vornOPCServer.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray edited = configtool::editServerIni(c.file, c.choices);
    // For LongestPaths this also pins the limit as inclusive: a line of exactly 127 characters is
    // not reported as cut.
    EXPECT_FALSE(configtool::lineTheServerWouldCut(edited).has_value());
    file.write(edited);
    // Closing flushes the buffered bytes, which must be on disk before ServerConfig opens the file
    // by its path.
    file.close();

    QuietSink sink;
    bool iniRead = false;
    ServerConfig config(&sink, &iniRead, dir.path().toStdString());
    ASSERT_TRUE(iniRead);
    EXPECT_FALSE(config.fatalBitRate());
    EXPECT_EQ(config.hardwareType, c.hardwareType);
    // Stops here on a mismatch, because the loop below uses the expected count to index the
    // server's lines. In NoLine both are 0 and the loop does not run.
    ASSERT_EQ(config.lineCount, c.channels.size());
    // The index counts the opened lines, not the channels: with bits 1 and 15 set, canChannel(0)
    // is 1 and canChannel(1) is 15.
    for (std::size_t i = 0; i < c.channels.size(); ++i)
        EXPECT_EQ(config.canChannel(static_cast<std::uint8_t>(i)), c.channels[i]);
    EXPECT_EQ(config.bitRate, c.choices.bitRate);
    EXPECT_EQ(config.opcConfigFilePath, c.choices.opcConfigFile.toStdString());
    EXPECT_EQ(config.logPath, c.choices.logPath.toStdString());
    EXPECT_EQ(config.cycleTime, 250);
    EXPECT_EQ(config.logLevel, 255);
    EXPECT_TRUE(config.force);
    EXPECT_EQ(config.fastCommMode, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerReadsIni,
    ::testing::Values(ReadCase{"SameHardware", kThreeBlocks, choices("PEAK_USB", 250, 0b101), 3, {0, 2}},
                      ReadCase{
                          "SecondBlock", kCrLf, choices("PEAK_PCI", 125, 0b1000000000000010), 4, {1, 15}},
                      ReadCase{"ThirdBlock", kThreeBlocks, choices("SYST_USB", 250, 0b1), 5, {0}},
                      ReadCase{"NoLine", kThreeBlocks, choices("PEAK_PCI", 125, 0), 4, {}},
                      ReadCase{"LongestPaths", kCrLf, longestPaths(), 3, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Writes text as the ini file in dir and lets the server's reader load it. A second call with the
// same dir overwrites the first file, hence Truncate.
std::unique_ptr<ServerConfig> serverReading(const QByteArray& text, const QTemporaryDir& dir)
{
    QFile file(dir.filePath("vornOPCServer.ini"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // The returned config was given a pointer to this sink, so the sink must outlive the function;
    // a plain local would be gone by then.
    static QuietSink sink;
    bool iniRead = false;
    auto config = std::make_unique<ServerConfig>(&sink, &iniRead, dir.path().toStdString());
    EXPECT_TRUE(iniRead);
    return config;
}

}  // namespace

// Repeated Hardware and BitRate lines, and a repeated [CAN] block: the tool shows
// what the server takes (the first), so Finish with nothing changed leaves the
// server on the same hardware, lines and bit rate.
TEST(ServerReadsIniRepeated, AnUntouchedFinishKeepsWhatTheServerTakes)
{
    const QByteArray kRepeatedBlock =
        "[CAN]\nHardware PEAK_USB\nChannel 0\nReInitCAN false\n"
        "[CAN]\nHardware PEAK_PCI\nChannel 3\nChannel 4\nReInitCAN false\n"
        "[RATE]\nBitRate 250\nBitRate 125\n[OPC CONFIG]\nOpcConfigFile /srv/OpcConfig.txt\n"
        "CycleTime 500\nCycleTime 2000\nLogLevel 1\nLogPath /tmp\n";
    // The first Hardware line is followed at once by another, and Channel 5 stands after
    // ReInitCAN, so both the choice of block and its end are put to the test.
    const QByteArray kTwoHardwareLines =
        "[CAN]\nHardware SYST_USB\nHardware PEAK_USB\nChannel 2\nReInitCAN false\nChannel 5\n"
        "[RATE]\nBitRate 125\nBitRate 250\n[OPC CONFIG]\nOpcConfigFile /srv/OpcConfig.txt\n"
        "CycleTime 500\nLogLevel 1\nLogPath /tmp\n";
    for (const QByteArray& file : {kRepeatedBlock, kTwoHardwareLines}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Must be read before the edited text is written, since both go to the same file.
        const auto before = serverReading(file, dir);

        const configtool::IniValues shown = configtool::readServerIni(file);
        // Carries over what the reader found, as the window would. fastCommMode is left out:
        // neither sample has that key, and editing does not add missing keys.
        configtool::IniChoices untouched;
        untouched.hardware = shown.hardware;
        untouched.bitRate = shown.bitRate;
        untouched.lineMask = shown.lineMask;
        untouched.opcConfigFile = shown.opcConfigFile.value_or(QString());
        untouched.cycleTime = shown.cycleTime.value_or(QString());
        untouched.logLevel = shown.logLevel.value_or(QString());
        untouched.logPath = shown.logPath.value_or(QString());
        const auto after = serverReading(configtool::editServerIni(file, untouched), dir);

        EXPECT_EQ(after->hardwareType, before->hardwareType) << file.toStdString();
        // The loop below asks both configs for the same indexes, so it may run only when the
        // counts agree.
        ASSERT_EQ(after->lineCount, before->lineCount) << file.toStdString();
        for (std::uint8_t i = 0; i < before->lineCount; ++i)
            EXPECT_EQ(after->canChannel(i), before->canChannel(i));
        EXPECT_EQ(after->bitRate, before->bitRate);
        // In the first sample this covers a repeated key as well: 500 is read, and the later
        // "CycleTime 2000" must not win after the edit.
        EXPECT_EQ(after->cycleTime, before->cycleTime);
    }
}
