// The server's ini file: what the tool reads, and the lines Finish changes.
#include <gtest/gtest.h>

#include <QByteArray>

#include "IniSamples.h"
#include "configtool/ServerIni.h"

using configtool::editServerIni;
using configtool::IniChoices;
using configtool::readServerIni;

namespace {

// The choices that kThreeBlocks already holds.
IniChoices asInFile()
{
    IniChoices c;
    c.hardware = "PEAK_USB";
    c.bitRate = 125;
    c.lineMask = 0b11;
    c.opcConfigFile = "/opt/vorn/Cfg/OpcConfig.txt";
    c.cycleTime = "1000";
    c.logLevel = "1";
    c.logPath = "/opt/vorn/log";
    c.fastCommMode = false;
    return c;
}

// Works on a copy and replaces every occurrence of from. The check is needed because replace()
// does nothing when from is missing: the expected text would then silently equal the input.
QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    EXPECT_TRUE(text.contains(from)) << from.constData();
    return text.replace(from, to);
}

// The text that follows the channel number. It stops before the line end because that differs: the
// first Channel line written to a block ends in " \n", later ones in "\n", so the cases add it
// themselves.
const QByteArray kUsbChannel = " ;channel 0 to 15 of the PEAK_USB card which are build in your system";
const QByteArray kPciChannel = " ;channel 0 to 15 of the PEAK_PCI card which are build in your system";

// expected is the complete file after the edit, so a change in the wrong place fails the case too.
// name becomes part of the test's name and must be unique, made of letters, digits and
// underscores.
struct EditCase {
    const char* name;
    QByteArray file;
    IniChoices choices;
    QByteArray expected;
};

// c is passed by value, so the base choices stay as they were. change is a plain function pointer,
// which a lambda converts to only if it captures nothing.
IniChoices with(IniChoices c, void (*change)(IniChoices&))
{
    change(c);
    return c;
}

std::vector<EditCase> editCases()
{
    std::vector<EditCase> cases;

    // The same choices: only the Channel lines are written anew; the first keeps
    // its trailing blank, the later one loses it when the walk normalises it.
    cases.push_back(
        {"UnchangedChoices", kThreeBlocks, asInFile(),
         replaced(kThreeBlocks, "Channel 1" + kUsbChannel + " \n", "Channel 1" + kUsbChannel + "\n")});

    // The active block is commented line by line through ReInitCAN, and the chosen one is
    // uncommented and gets its Channel lines from the mask. From [RATE] on the choices equal the
    // file, so mid() takes the rest of the sample as it is.
    cases.push_back({"OtherHardwareSwapsTheBlocks", kThreeBlocks,
                     with(asInFile(),
                          [](IniChoices& c) {
                              c.hardware = "PEAK_PCI";
                              // Bits 1 and 3 give Channel 1, with the trailing blank of a first
                              // line, and Channel 3 without it.
                              c.lineMask = 0b1010;
                          }),
                     "[CAN]\n"
                     "; Hardware types: PEAK_USB, PEAK_PCI, SYST_USB\n"
                     ";Hardware PEAK_USB\n"
                     ";Channel 0" +
                         kUsbChannel +
                         "\n"
                         ";Channel 1" +
                         kUsbChannel +
                         "\n"
                         ";ReInitCAN false\n"
                         "Hardware PEAK_PCI\n"
                         "Channel 1" +
                         kPciChannel +
                         " \n"
                         "Channel 3" +
                         kPciChannel +
                         "\n"
                         "ReInitCAN false\n"
                         ";Hardware SYST_USB\n"
                         ";Channel 0 ;channel 0 to 15 of the SYST_USB card which are build in your system\n"
                         ";ReInitCAN false\n" +
                         kThreeBlocks.mid(kThreeBlocks.indexOf("[RATE]"))});

    cases.push_back({"NoLineCheckedLeavesTheBlockWithoutChannels", kThreeBlocks,
                     with(asInFile(), [](IniChoices& c) { c.lineMask = 0; }),
                     replaced(replaced(kThreeBlocks, "Channel 0" + kUsbChannel + " \n", ""),
                              "Channel 1" + kUsbChannel + " \n", "")});

    // The chosen hardware has no block: the active one is commented, no Channel line is added.
    {
        QByteArray twoBlocks = kThreeBlocks;
        // Cuts from the SYST_USB block up to [RATE], which itself stays; the length is the
        // distance between the two positions. This relies on that block being the last one before
        // [RATE] in the sample.
        twoBlocks.remove(twoBlocks.indexOf(";Hardware SYST_USB"),
                         twoBlocks.indexOf("[RATE]") - twoBlocks.indexOf(";Hardware SYST_USB"));
        // The mask still holds 0b11, but it takes effect only in a block of the chosen hardware.
        // The lines that get commented also lose their trailing blank.
        cases.push_back({"HardwareWithoutBlock", twoBlocks,
                         with(asInFile(), [](IniChoices& c) { c.hardware = "SYST_USB"; }),
                         replaced(twoBlocks,
                                  "Hardware PEAK_USB\nChannel 0" + kUsbChannel + " \nChannel 1" +
                                      kUsbChannel + " \nReInitCAN false\n",
                                  ";Hardware PEAK_USB\n;Channel 0" + kUsbChannel + "\n;Channel 1" +
                                      kUsbChannel + "\n;ReInitCAN false\n")});
    }

    // No hardware known: every Hardware line counts as the chosen one.
    cases.push_back({"EmptyHardwareRenewsEveryBlock",
                     "Hardware PEAK_USB\nChannel 0\nReInitCAN false\n;Hardware PEAK_PCI\n;Channel 4\n"
                     ";ReInitCAN false\n",
                     with(asInFile(),
                          [](IniChoices& c) {
                              // An empty name also leaves its place in the Channel comment empty,
                              // hence the two blanks in "the  card". The PEAK_PCI block, commented
                              // before, becomes active as well.
                              c.hardware.clear();
                              c.lineMask = 0b100;
                          }),
                     "Hardware PEAK_USB\n"
                     "Channel 2 ;channel 0 to 15 of the  card which are build in your system \n"
                     "ReInitCAN false\n"
                     "Hardware PEAK_PCI\n"
                     "Channel 2 ;channel 0 to 15 of the  card which are build in your system \n"
                     "ReInitCAN false\n"});

    // CR LF line ends, blanks and tabs: every visited line is normalised.
    cases.push_back({"CrLfAndBlanksAreNormalised",
                     "[CAN]\r\nHardware  PEAK_USB \r\n\tChannel 0\r\nReInitCAN false\r\n"
                     "[RATE]\r\nBitRate\t125\r\n  Calibration   false  \r\n",
                     asInFile(),
                     "[CAN]\nHardware PEAK_USB\n"
                     "Channel 0" +
                         kUsbChannel +
                         " \n"
                         "Channel 1" +
                         kUsbChannel +
                         "\n"
                         "ReInitCAN false\n[RATE]\nBitRate 125\nCalibration false\n"});

    // BitRate compares the whole number it gives: 1250 is not 125.
    cases.push_back({"BitRateComparesTheNumber",
                     "BitRate 125 ;the default\n;BitRate 125\nBitRate 250 ;faster\nBitRate 1250\n",
                     asInFile(), "BitRate 125 ;the default\n;BitRate 125\nBitRate 125\nBitRate 125\n"});

    // Replaced key lines stand alone: a commented key becomes active, a trailing comment goes.
    cases.push_back({"KeyLinesAreReplacedWhole",
                     ";LogPath C:\\old\nLogPath /var/log/vorn ;the logs\nForce false\nCycleTime 5\n"
                     "CycleTime 500 ;ms\n;LogLevel 7\nFastCommMode true\n;OpcConfigFile none\n",
                     with(asInFile(),
                          [](IniChoices& c) {
                              // Only "CycleTime 500 ;ms" takes the new value: "CycleTime 5" stays,
                              // because a single digit does not fit, just as readServerIni()
                              // passes over it. "Force false" turns into "Force true" although no
                              // choice is set for it here.
                              c.cycleTime = "200";
                              c.logLevel = "255";
                          }),
                     "LogPath /opt/vorn/log\nLogPath /opt/vorn/log\nForce true\nCycleTime 5\nCycleTime 200\n"
                     "LogLevel 255\nFastCommMode false\nOpcConfigFile /opt/vorn/Cfg/OpcConfig.txt\n"});

    // A key word inside another key's value, or in a comment, does not make the line that key's.
    cases.push_back({"KeyWordsInsideValuesAreValues",
                     "Hardware PEAK_USB\n; Channel 2 is the spare line\nChannel 0\nReInitCAN false\n"
                     "OpcConfigFile /data/Hardware PEAK_PCI/Channel 5/OpcConfig.txt\n"
                     "LogPath /srv/BitRate 250/ReInitCAN/logs\nCalibration false ;Force true\n",
                     with(asInFile(),
                          [](IniChoices& c) {
                              c.lineMask = 1;
                              // The same path as in the file, so the line must come out unchanged.
                              // If "Hardware PEAK_PCI" were looked for anywhere in a line, this
                              // one would be commented out as another hardware's.
                              c.opcConfigFile = "/data/Hardware PEAK_PCI/Channel 5/OpcConfig.txt";
                              // Likewise, a search for BitRate inside the value would find 250,
                              // which differs from the chosen 125, and the path would be lost.
                              c.logPath = "/srv/BitRate 250/ReInitCAN/logs";
                          }),
                     "Hardware PEAK_USB\n; Channel 2 is the spare line\n"
                     "Channel 0" +
                         kUsbChannel +
                         " \nReInitCAN false\n"
                         "OpcConfigFile /data/Hardware PEAK_PCI/Channel 5/OpcConfig.txt\n"
                         "LogPath /srv/BitRate 250/ReInitCAN/logs\nCalibration false ;Force true\n"});

    // Uncommenting takes away the ';' only: an active ReInitCAN line keeps its first letter.
    cases.push_back({"UncommentingRemovesOnlyTheSemicolon",
                     ";Hardware PEAK_USB\n;Channel 5\nReInitCAN false\n",
                     with(asInFile(), [](IniChoices& c) { c.lineMask = 1; }),
                     "Hardware PEAK_USB\nChannel 0" + kUsbChannel + " \nReInitCAN false\n"});

    // A block without ReInitCAN ends at the next Hardware line, which is then handled itself.
    cases.push_back({"BlockEndsAtTheNextHardwareLine",
                     ";Hardware PEAK_PCI\n;Channel 0\nHardware PEAK_USB\nChannel 1\nReInitCAN false\n",
                     with(asInFile(),
                          [](IniChoices& c) {
                              c.hardware = "PEAK_PCI";
                              // Bit 2 gives Channel 2, which has to go in before "Hardware
                              // PEAK_USB"; written any later, it would stand in the wrong block.
                              c.lineMask = 0b100;
                          }),
                     "Hardware PEAK_PCI\nChannel 2" + kPciChannel +
                         " \n"
                         ";Hardware PEAK_USB\n;Channel 1\n;ReInitCAN false\n"});
    // ... also when no line is checked: that Hardware line is still handled, not left active.
    cases.push_back({"BlockWithoutChannelsEndsAtTheNextHardwareLine",
                     ";Hardware PEAK_PCI\n;Channel 0\nHardware PEAK_USB\nChannel 1\nReInitCAN false\n",
                     with(asInFile(),
                          [](IniChoices& c) {
                              c.hardware = "PEAK_PCI";
                              // With an empty mask there is nothing to insert where the block
                              // ends, yet the walk must still look at the line that ended it.
                              // Skipping that line would leave two active Hardware lines.
                              c.lineMask = 0;
                          }),
                     "Hardware PEAK_PCI\n;Hardware PEAK_USB\n;Channel 1\n;ReInitCAN false\n"});

    // Without ReInitCAN a block also ends at the next section; the keys after it are still written.
    cases.push_back({"BlockEndsAtTheNextSection",
                     "Hardware PEAK_USB\nChannel 7\n\n[RATE]\nBitRate 250\n"
                     "Hardware PEAK_PCI\nChannel 1\n[OPC CONFIG]\nCycleTime 500\n",
                     with(asInFile(), [](IniChoices& c) { c.lineMask = 0b1; }),
                     "Hardware PEAK_USB\nChannel 0" + kUsbChannel +
                         " \n\n[RATE]\nBitRate 125\n"
                         ";Hardware PEAK_PCI\n;Channel 1\n[OPC CONFIG]\nCycleTime 1000\n"});

    // At the end of the file the new lines go before the final line end.
    cases.push_back(
        {"BlockEndsAtTheEndOfTheFile", "[CAN]\nHardware PEAK_USB\nChannel 7\n",
         with(asInFile(), [](IniChoices& c) { c.lineMask = 0b1001; }),
         "[CAN]\nHardware PEAK_USB\nChannel 0" + kUsbChannel + " \nChannel 3" + kUsbChannel + "\n"});

    // Commenting a block doubles the ';' of its comment lines.
    cases.push_back({"CommentingDoublesComments",
                     "Hardware PEAK_PCI\n;Channel 3\nChannel 0\nReInitCAN false\n[RATE]\n", asInFile(),
                     ";Hardware PEAK_PCI\n;;Channel 3\n;Channel 0\n;ReInitCAN false\n[RATE]\n"});

    // Long paths with runs of blanks, and UTF-8, go in as the edits hold them.
    cases.push_back({"LongPathsWithBlanks", "OpcConfigFile x\nLogPath x\n",
                     with(asInFile(),
                          [](IniChoices& c) {
                              // The expected text spells the ü as its two UTF-8 bytes, c3 bc. That
                              // literal is split after \xbc because the next letter, f, would
                              // otherwise count as another hex digit of the escape.
                              c.opcConfigFile =
                                  QString::fromUtf8("/srv/vorn data/Prüfstand  Halle 3/Cfg/Opc Config.txt");
                              c.logPath =
                                  QString::fromUtf8("/srv/vorn data/logs of  the   high voltage crates/2026");
                          }),
                     "OpcConfigFile /srv/vorn data/Pr\xc3\xbc"
                     "fstand  Halle 3/Cfg/Opc Config.txt\n"
                     "LogPath /srv/vorn data/logs of  the   high voltage crates/2026\n"});

    // Keys the file lacks are not added; other keys and bytes of any encoding stay.
    cases.push_back({"OtherLinesStay",
                     "[OPC CONFIG]\n; Me\xdf"
                     "bereich 5 \xb5"
                     "A\nToleranceMode true\nCalibration true",
                     asInFile(),
                     "[OPC CONFIG]\n; Me\xdf"
                     "bereich 5 \xb5"
                     "A\nToleranceMode true\nCalibration true"});

    // A value with a line break cannot add a line.
    cases.push_back({"ValuesStayOnTheirLine", "LogPath x\nCalibration false\n",
                     with(asInFile(), [](IniChoices& c) { c.logPath = "/a\r\nCalibration true"; }),
                     "LogPath /aCalibration true\nCalibration false\n"});
    return cases;
}

class IniEditTest : public ::testing::TestWithParam<EditCase> {};

}  // namespace

TEST_P(IniEditTest, ChangesOnlyWhatTheToolWrites)
{
    const EditCase& c = GetParam();
    const QByteArray written = editServerIni(c.file, c.choices);
    // toStdString() copies the bytes as they are. A comparison through QString would decode them
    // first, and the \xdf and \xb5 in OtherLinesStay are not valid UTF-8.
    EXPECT_EQ(written.toStdString(), c.expected.toStdString());
}

// ValuesIn() copies the vector, so the temporary from editCases() need not live on. Without the
// last argument the cases would be numbered instead of named.
INSTANTIATE_TEST_SUITE_P(Cases, IniEditTest, ::testing::ValuesIn(editCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The values expected here match asInFile(). Both have to follow when kThreeBlocks changes, or
// UnchangedChoices no longer tests an edit that changes nothing.
TEST(IniRead, TakesTheKeysOfAnInstallationFile)
{
    // replace() works in place, so it gets a copy of the shared sample. With CR LF line ends, a
    // '\r' left on a value would show up in the paths below.
    const auto values = readServerIni(QByteArray(kThreeBlocks).replace("\n", "\r\n"));
    EXPECT_EQ(values.hardware, "PEAK_USB");
    EXPECT_EQ(values.lineMask, 0b11);
    EXPECT_EQ(values.bitRate, 125);
    EXPECT_EQ(values.opcConfigFile, "/opt/vorn/Cfg/OpcConfig.txt");
    EXPECT_EQ(values.cycleTime, "1000");
    EXPECT_EQ(values.logLevel, "1");
    EXPECT_EQ(values.logPath, "/opt/vorn/log");
    EXPECT_EQ(values.force, true);
    EXPECT_EQ(values.fastCommMode, false);
    EXPECT_TRUE(values.hasActiveLines);
}

TEST(IniRead, TakesOnlyLinesOfTheirOwnKey)
{
    // There is no [CAN] line in this text, so the keys count from the first line on.
    const auto values = readServerIni("Hardware PEAK_USB\n"
                                      "Hardware PEAK_PCI\n"   // the first one counts, as the server reads it
                                      ";Hardware SYST_USB\n"  // comments are skipped
                                      "Channel 3 ;spare\n"
                                      "Channel 17\n"  // no such box
                                      ";Channel 4\n"
                                      "OpcConfigFile /data/Channel 5/Hardware SYST_USB/OpcConfig.txt\n"
                                      "LogPath /srv/vorn  data/BitRate 250/CycleTime 99\t\r\n"
                                      "bitrate 250\n"  // a key in lower case is no key
                                      "CycleTime 5\n"  // one digit does not fit
                                      "LogLevel 12 ;more\n"
                                      "Force false\n"
                                      "FastCommMode true ;faster\n");
    EXPECT_EQ(values.hardware, "PEAK_USB");
    // Channel 3 sets bit 3, the value 8. Channel 17 lies outside bits 0 to 15, and "Channel 5" is
    // only part of a path.
    EXPECT_EQ(values.lineMask, 1u << 3);
    // Neither "bitrate 250" nor the "BitRate 250" inside LogPath counts, so bitRate keeps 125, the
    // value it has when no line gives one.
    EXPECT_EQ(values.bitRate, 125);
    EXPECT_EQ(values.opcConfigFile, "/data/Channel 5/Hardware SYST_USB/OpcConfig.txt");
    // The tab and '\r' at the end are cut off, while the two blanks inside the path stay.
    EXPECT_EQ(values.logPath, "/srv/vorn  data/BitRate 250/CycleTime 99");
    // The "CycleTime 99" inside LogPath must not fill in for the line that does not fit; the value
    // stays empty instead of taking a default.
    EXPECT_FALSE(values.cycleTime.has_value());
    EXPECT_EQ(values.logLevel, "12");
    EXPECT_EQ(values.force, false);
    EXPECT_EQ(values.fastCommMode, true);
}

TEST(IniRead, CommentsAloneAreNoActiveLines)
{
    const auto values = readServerIni(";Hardware PEAK_USB\n;BitRate 250\n\n");
    EXPECT_FALSE(values.hasActiveLines);
    // A missing key shows in different ways: hardware is an empty string, logPath holds no value,
    // and bitRate is 125, which looks the same as a file that says 125.
    EXPECT_TRUE(values.hardware.isEmpty());
    EXPECT_EQ(values.bitRate, 125);
    EXPECT_FALSE(values.logPath.has_value());
}

TEST(IniRead, TakesTheDigitsThePatternAllows)
{
    EXPECT_EQ(readServerIni("BitRate 500\n").bitRate, 500);
    // At most three digits are taken, so 1000 reads as 100. Editing differs: there 1250 counts as
    // other than 125 and is replaced.
    EXPECT_EQ(readServerIni("BitRate 1000\n").bitRate, 100);
    EXPECT_EQ(readServerIni("Hardware PEAK_USB\nChannel 3 ;of 16\n").lineMask, 1u << 3);
}

TEST(MatchIniValue, SearchesThePatternAnywhereWithoutRegardToCase)
{
    QString value = "kept";
    // The match may start in mid-line, even behind a ';'. Skipping comments is therefore not done
    // by this function.
    EXPECT_TRUE(configtool::matchIniValue(";x Hardware PEAK_PCI", "Hardware", "Hardware (.*)", value));
    EXPECT_EQ(value, "PEAK_PCI");
    // The pattern is matched without regard to case, and the search goes on past "Hardware x",
    // where the group finds no y, to "HARDWARE y".
    EXPECT_TRUE(configtool::matchIniValue("Hardware x HARDWARE y", "Hardware", "hardware (y)", value));
    EXPECT_EQ(value, "y");
    value = "kept";
    // The pattern alone would fit this line. It fails because the key word, the second argument,
    // is compared with case.
    EXPECT_FALSE(configtool::matchIniValue("hardware PEAK_USB", "Hardware", "Hardware (.*)", value));
    EXPECT_FALSE(configtool::matchIniValue("CycleTime 5", "CycleTime", "CycleTime (\\d{2,5})", value));
    // Neither failed call touched value, so a caller can set a default before the call and keep it
    // when nothing matches.
    EXPECT_EQ(value, "kept");
}

TEST(IniRead, TakesTheKeysAsTheServerReadsThemFromTheCanLineOn)
{
    const auto values = readServerIni(
        "Hardware SYST_USB\nBitRate 250\n"  // before [CAN]: the server does not read them
        "[CAN]\nHardware PEAK_PCI\nChannel 2\n;ReInitCAN false\nChannel 5\n"  // after the block's end
        "[CAN]\nHardware PEAK_USB\nChannel 7\nReInitCAN false\n"
        "[RATE]\nBitRate 125\nBitRate 250\n");
    EXPECT_EQ(values.hardware, "PEAK_PCI");
    // Only Channel 2 counts, giving 1 << 2 = 4. Even a commented ReInitCAN line ends the block, so
    // Channel 5 comes too late, and Channel 7 belongs to the second [CAN] block.
    EXPECT_EQ(values.lineMask, 1u << 2);
    // The 250 before [CAN] is not read, and the later 250 loses to the first BitRate line after
    // it.
    EXPECT_EQ(values.bitRate, 125);
    EXPECT_TRUE(values.hasActiveLines);
}
