/*
 * Checks the log's text, file names and life cycle by writing real files into a temporary
 * directory and reading them back. The level is both filter and switch: a change from zero to
 * nonzero opens the next free numbered file with a start line, and a change back to zero writes a
 * stop line and closes it. The fixture holds the clock still, so whole lines can be compared as
 * strings. Complete files are read after the log has stopped, when the stop line is in them too.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestClocks.h"
#include "server/CanCodec.h"
#include "server/LogFile.h"

// Reaches the line count so that the rollover can be tried without a million writes.
class LogFileTestPeer {
public:
    // Holds the log's own mutex while changing the count, as other threads may be logging. The
    // class has to stay outside the unnamed namespace below, where it would be a different type
    // from the one LogFile can name as a friend.
    static void setLineCount(LogFile& log, int count)
    {
        std::lock_guard<std::mutex> g(log.lock_);
        log.lineCount_ = count;
    }
};

namespace {

namespace fs = std::filesystem;
using opctk::DateTime;
using opctk::ValueQT;
using opctk::Variant;

// The time of the manual clock in UTC. No test here advances it, so all lines written under it
// carry this same text.
const std::string TS = "2013-02-27 09:05:03.042";

class LogFileTest : public ::testing::Test {
protected:
    // The clock is installed before the log can write. No level is set here, so there is no file
    // until a test sets one.
    LogFileTest() : clock(platform::fileTimeFromUnixMs(1361955903042LL))
    {
        platform::setClock(&clock);
        log.setBaseName("can0");
        log.setPath(dir);
    }
    // Runs before the members are destroyed, so the platform no longer refers to clock when that
    // goes away. A log that is still running writes its stop line after this, from its own
    // destructor and without the manual clock.
    ~LogFileTest() override { platform::setClock(nullptr); }

    std::string file(const std::string& name) const { return dir + "/" + name; }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Splits at CR LF only and expects nothing to be left after the last pair. A line that is cut
    // off, or ended by a bare line feed, therefore fails the test.
    std::vector<std::string> lines(const std::string& name) const
    {
        std::vector<std::string> out;
        const std::string text = read(file(name));
        std::size_t start = 0, end;
        while ((end = text.find("\r\n", start)) != std::string::npos) {
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        EXPECT_EQ(start, text.size()) << "last line of " << name << " not ended by CR LF";
        return out;
    }
    void touch(const std::string& name) const { std::ofstream(file(name)) << "keep\n"; }
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path().filename().string());
        // Directory iteration gives no particular order, so the names are sorted.
        std::sort(out.begin(), out.end());
        return out;
    }
    void writeAllKinds() { writeAllKinds(log); }
    // Makes one call for each of the eight kinds, in the order of their level bits from 0x01 to
    // 0x80. The prefixes in the file then tell which kinds a level let through.
    void writeAllKinds(LogFile& target)
    {
        const ValueQT value(Variant::r4(12.5f), opctk::QUALITY_GOOD, DateTime(clock.nowFileTime()));
        target.message("general");
        target.deviceMessage("device ma05 logged on");
        target.itemRead("can0.ma05.VSet", value);
        target.itemWrite("can0.ma05.VSet", value);
        target.itemChange("can0.ma05.VSet", value);
        // The first byte is the length and counts only the data bytes behind it.
        const std::uint8_t rx[] = {2, 0xD8, 0x01};
        target.canRx(0x0228, rx, "12:00:00.123");
        CanFrame read;
        read.idWord = 0x0229;
        read.length = 1;
        read.data[0] = 0x80;
        target.canTxRead(read);
        CanFrame write;
        write.idWord = 0x0228;
        write.length = 3;
        write.data[0] = 0xA0;
        write.data[1] = 0x12;
        write.data[2] = 0x34;
        target.canTxWrite(write);
    }

    // The order matters: clock and directory come before the log and outlive it, because the log's
    // destructor may still have a line to write into that directory.
    vorntest::ManualClock clock;
    vorntest::TempDir temp{"vorn-log"};
    std::string dir = temp.str();
    LogFile log;
};

// An item line has the value, its quality in hex and its time. A frame line has the id in four hex
// digits, the length and the data bytes, each byte followed by a blank. Sent frames therefore end
// in a space, and a received one has two before its time. Start and stop lines have no kind
// prefix.
TEST_F(LogFileTest, EveryLineLayout)
{
    ASSERT_FALSE(dir.empty());
    log.setLevel(0x00FF);
    writeAllKinds();
    log.stop();

    const std::string v = "12.5 (quality 0xc0, " + TS + ")";
    const std::vector<std::string> expected = {
        TS + " start logging; level=00ff",
        "01 " + TS + " general",
        "02 " + TS + " device ma05 logged on",
        "04 " + TS + " ITEMRR can0.ma05.VSet - " + v,
        "08 " + TS + " ITEMWR can0.ma05.VSet - " + v,
        "10 " + TS + " ITEMVC can0.ma05.VSet - " + v,
        "20 " + TS + " CANRX 0228 - 02 d8 01  12:00:00.123",
        "40 " + TS + " CANTX 0229 - 01 80 ",
        "80 " + TS + " CANTX 0228 - 03 a0 12 34 ",
        TS + " stop logging",
    };
    EXPECT_EQ(lines("can0_000.log"), expected);
    EXPECT_FALSE(log.isLogging());
}

// Unescaped, the line feed in the written string would begin what looks like a separate line of
// kind 01. Line feed, return and tab get their usual letter escapes, and other control characters
// become two hex digits, so DEL turns into \x7F. A backslash is doubled, which keeps an escape
// apart from text that merely looks like one. The four lines are start, write, message and stop.
TEST_F(LogFileTest, ControlCharactersInATextStayOnItsLine)
{
    log.setLevel(0x00FF);
    log.itemWrite("can0.LogPath", ValueQT(Variant::bstr("/tmp\n01 2013-02-27 forged\r\tx\x01\\y"),
                                          opctk::QUALITY_GOOD, DateTime(clock.nowFileTime())));
    log.message(std::string("bell\x07 del\x7f"));
    log.stop();
    const std::vector<std::string> all = lines("can0_000.log");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_NE(all[1].find("ITEMWR can0.LogPath - /tmp\\n01 2013-02-27 forged\\r\\tx\\x01\\\\y"),
              std::string::npos)
        << all[1];
    EXPECT_EQ(all[2], "01 " + TS + " bell\\x07 del\\x7F");
}

// Only the low byte selects kinds: 0x0061 is 0x40 + 0x20 + 0x01 and lets three through, while
// 0xFF00 lets none through.
TEST_F(LogFileTest, LevelBitsSelectTheKinds)
{
    struct {
        std::uint16_t level;
        std::string kinds;  // the kinds written, in order
    } cases[] = {
        {0x0001, "01 "},
        {0x0061, "01 20 40 "},
        {0x0090, "10 80 "},
        {0xFF00, ""},
    };
    for (const auto& c : cases) {
        LogFile one;
        // A base name of its own gives each level a separate file with index 000.
        const std::string base = "level" + std::to_string(c.level);
        one.setBaseName(base);
        one.setPath(dir);
        one.setLevel(c.level);
        writeAllKinds(one);
        one.stop();
        const auto written = lines(base + "_000.log");
        std::string kinds;
        // Leaves out the start line at index 0 and the stop line at the end. The first three
        // characters of the others are the kind and its blank.
        for (std::size_t i = 1; i + 1 < written.size(); ++i)
            kinds += written[i].substr(0, 3);
        EXPECT_EQ(kinds, c.kinds) << "level " << c.level;
    }
}

TEST_F(LogFileTest, OnlyWritesOfClientsAtLevel8)
{
    log.setLevel(0x0008);
    writeAllKinds();
    log.stop();
    const auto written = lines("can0_000.log");
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], TS + " start logging; level=0008");
    // 3 characters for the prefix, then the time, then 8 for ITEMWR with a blank on either side.
    EXPECT_EQ(written[1].substr(0, 3 + TS.size() + 8), "08 " + TS + " ITEMWR ");
    EXPECT_EQ(written[2], TS + " stop logging");
}

// Any nonzero level opens the file, even one whose low byte selects nothing.
TEST_F(LogFileTest, HighByteOnlyStartsWithoutKinds)
{
    log.setLevel(0x0100);
    EXPECT_TRUE(log.isLogging());
    writeAllKinds();
    log.stop();
    EXPECT_EQ(lines("can0_000.log"),
              (std::vector<std::string>{TS + " start logging; level=0100", TS + " stop logging"}));
}

// start() obeys the level: while that is still zero, no file is created and all eight calls are
// dropped.
TEST_F(LogFileTest, LevelZeroNeverStarts)
{
    log.start();
    writeAllKinds();
    EXPECT_FALSE(log.isLogging());
    EXPECT_TRUE(files().empty());
}

// A change between two nonzero levels stays in the same file and is noted there, while a change to
// zero ends the file. The next start then takes index 1, because file 0 exists and is not appended
// to.
TEST_F(LogFileTest, LevelChangesStopAndRestartInTheNextFreeFile)
{
    log.setLevel(0x00FF);
    log.setLevel(0x00FF);  // unchanged: no line
    log.setLevel(0x0001);
    log.message("m1");
    log.deviceMessage("not written");
    log.setLevel(0);
    EXPECT_FALSE(log.isLogging());
    log.message("dropped");
    log.setLevel(0x00FF);
    EXPECT_EQ(log.fileIndex(), 1);
    log.message("m2");
    log.stop();
    log.stop();  // a second stop writes nothing

    EXPECT_EQ(lines("can0_000.log"), (std::vector<std::string>{
                                         TS + " start logging; level=00ff",
                                         TS + " log level changed to 0001",
                                         "01 " + TS + " m1",
                                         TS + " stop logging",
                                     }));
    EXPECT_EQ(lines("can0_001.log"), (std::vector<std::string>{
                                         TS + " start logging; level=00ff",
                                         "01 " + TS + " m2",
                                         TS + " stop logging",
                                     }));
}

// Each start looks for the lowest unused index. With 0 and 2 taken the first run gets 1; after
// that 0, 1 and 2 are taken and the second run gets 3.
TEST_F(LogFileTest, FreeIndexSearchReusesGaps)
{
    touch("can0_000.log");
    touch("can0_002.log");
    log.setLevel(0x0001);
    EXPECT_EQ(log.currentFileName(), file("can0_001.log"));
    log.stop();
    log.start();
    EXPECT_EQ(log.currentFileName(), file("can0_003.log"));
    EXPECT_EQ(read(file("can0_000.log")), "keep\n");
    EXPECT_EQ(read(file("can0_002.log")), "keep\n");
}

// A name is taken as soon as the directory has an entry for it, readable or not. The second link
// points to nothing, so a check that follows links would call 002 free, and opening it would
// create the target elsewhere. All three names are passed over and index 3 is used.
TEST_F(LogFileTest, UnreadableFilesAndLinksAreNeverOverwritten)
{
    touch("can0_000.log");
    ::chmod(file("can0_000.log").c_str(), 0);
    const std::string victim = file("victim.txt");
    std::ofstream(victim) << "precious\n";
    ASSERT_EQ(::symlink(victim.c_str(), file("can0_001.log").c_str()), 0);
    ASSERT_EQ(::symlink(file("absent").c_str(), file("can0_002.log").c_str()), 0);

    log.setLevel(0x0001);
    log.message("hello");
    log.stop();

    EXPECT_EQ(log.fileIndex(), 3);
    EXPECT_EQ(read(victim), "precious\n");
    EXPECT_FALSE(fs::exists(file("absent")));
    EXPECT_EQ(lines("can0_003.log").size(), 3u);
}

// Three digits are a minimum width, not a limit: with 000 to 999 taken, the name grows by one
// digit.
TEST_F(LogFileTest, IndexGrowsToFourDigits)
{
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "can0_%03d.log", i);
        const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    log.setLevel(0x0001);
    EXPECT_EQ(log.currentFileName(), file("can0_1000.log"));
}

// Slashes and backslashes turn into underscores while the dots stay, so the two leading dots are
// part of a file name and no longer mean the parent directory.
TEST_F(LogFileTest, BaseNameCannotLeaveTheLogDirectory)
{
    log.setBaseName("../up/and\\away");
    log.setLevel(0x0001);
    EXPECT_EQ(log.currentFileName(), file(".._up_and_away_000.log"));
    EXPECT_TRUE(fs::exists(file(".._up_and_away_000.log")));
}

// Without a path the file name is relative to the working directory. The inner block destroys the
// log, which writes the stop line, before the old directory is restored.
TEST_F(LogFileTest, EmptyPathWritesToTheWorkingDirectory)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    {
        LogFile here;
        here.setBaseName("can3");
        here.setLevel(0x0001);
        here.message("here");
    }
    fs::current_path(before);
    EXPECT_EQ(lines("can3_000.log").size(), 3u);
}

// Index 0 is taken in the new directory as well, so logging goes on in 001 there. The two files
// form one session, with the start line in the first and the stop line in the second.
TEST_F(LogFileTest, PathChangeMovesToANewFileWithoutStartOrStopLines)
{
    const std::string other = dir + "/other";
    fs::create_directory(other);
    std::ofstream(other + "/can0_000.log") << "old\n";

    log.setLevel(0x0001);
    log.message("first");
    log.setPath(other);
    EXPECT_TRUE(log.isLogging());
    EXPECT_EQ(log.path(), other);
    log.message("second");
    log.stop();

    EXPECT_EQ(lines("can0_000.log"), (std::vector<std::string>{
                                         TS + " start logging; level=0001",
                                         "01 " + TS + " first",
                                     }));
    EXPECT_EQ(lines("other/can0_001.log"), (std::vector<std::string>{
                                               "01 " + TS + " second",
                                               TS + " stop logging",
                                           }));
}

// A new file that cannot be opened ends the session but leaves the level at 1, so start() alone is
// enough later. It gets index 1, because file 0 is left from the first session.
TEST_F(LogFileTest, MissingDirectoryDropsLinesUntilTheNextStart)
{
    log.setLevel(0x0001);
    log.setPath(dir + "/missing");
    EXPECT_FALSE(log.isLogging());
    log.message("dropped");
    log.setPath(dir);
    EXPECT_FALSE(log.isLogging());  // a path change alone does not restart
    log.start();
    log.message("kept");
    log.stop();
    EXPECT_EQ(lines("can0_001.log"), (std::vector<std::string>{
                                         TS + " start logging; level=0001",
                                         "01 " + TS + " kept",
                                         TS + " stop logging",
                                     }));
}

// The file changes after a line has been written, once the count is above kRolloverLines. The old
// file gets no stop line and the new one no start line. The count begins again in the new file;
// otherwise d would already cause the next change.
TEST_F(LogFileTest, RolloverAfterOneMillionAndOneLines)
{
    log.setLevel(0x0001);
    LogFileTestPeer::setLineCount(log, LogFile::kRolloverLines - 2);
    log.message("a");  // count 999,999
    log.message("b");  // count 1,000,000
    EXPECT_EQ(log.fileIndex(), 0);
    log.message("c");  // the 1,000,001st line, then the next file
    EXPECT_EQ(log.fileIndex(), 1);
    log.message("d");
    log.stop();

    const auto first = lines("can0_000.log");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first.back(), "01 " + TS + " c");
    EXPECT_EQ(lines("can0_001.log"), (std::vector<std::string>{
                                         "01 " + TS + " d",
                                         TS + " stop logging",
                                     }));
}

// With the count at the limit, the next line triggers the change of file. The log file has to go
// first, because remove() takes only an empty directory; under POSIX the log can still write to
// the file it holds open. No new file can be created afterwards, so logging ends.
TEST_F(LogFileTest, RolloverIntoAnUnwritableDirectoryStopsLogging)
{
    log.setLevel(0x0001);
    LogFileTestPeer::setLineCount(log, LogFile::kRolloverLines);
    fs::remove(file("can0_000.log"));  // the directory goes away under the log
    fs::remove(dir);
    log.message("last");
    EXPECT_FALSE(log.isLogging());
    log.message("dropped");
}

// Eight threads with 1500 calls each give 12,000 lines, plus start and stop. A lost line would
// show in the count, and two lines run together would match neither pattern. The frames carry ids
// 0200 to 0207 and eight zero bytes.
TEST_F(LogFileTest, ManyThreadsLeaveEveryLineWhole)
{
    log.setLevel(0x00FF);
    constexpr int kThreads = 8, kLines = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            CanFrame frame;
            frame.idWord = static_cast<std::uint16_t>(0x200 + t);
            frame.length = 8;
            for (int i = 0; i < kLines; ++i) {
                if (i % 2)
                    log.message("thread " + std::to_string(t) + " line " + std::to_string(i));
                else
                    log.canTxWrite(frame);
            }
        });
    for (auto& th : threads)
        th.join();
    log.stop();

    const auto written = lines("can0_000.log");
    ASSERT_EQ(written.size(), kThreads * kLines + 2u);
    const std::regex message("01 " + TS + " thread [0-7] line [0-9]+");
    const std::regex frame("80 " + TS + " CANTX 020[0-7] - 08 (00 ){8}");
    for (std::size_t i = 1; i + 1 < written.size(); ++i)
        ASSERT_TRUE(std::regex_match(written[i], message) || std::regex_match(written[i], frame))
            << written[i];
}

// Both levels contain bit 0x01 and neither is zero, so messages keep being written and everything
// stays in file 000. Each line has to be a message, a start or stop line, or the note of a level
// change.
TEST_F(LogFileTest, LevelChangesWhileThreadsLog)
{
    log.setLevel(0x0001);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done)
            log.message("x");
    });
    for (int i = 0; i < 200; ++i)
        log.setLevel(i % 2 ? 0x0001 : 0x0003);
    done = true;
    writer.join();
    log.stop();
    for (const auto& line : lines("can0_000.log"))
        EXPECT_TRUE(line.find(" x") != std::string::npos || line.find("logging") != std::string::npos ||
                    line.find("level changed") != std::string::npos)
            << line;
}

// A log destroyed while running ends its file as stop() would, so an owner need not call stop()
// first.
TEST_F(LogFileTest, DestructorWritesTheStopLine)
{
    {
        LogFile scoped;
        scoped.setBaseName("can1");
        scoped.setPath(dir);
        scoped.setLevel(0x0001);
    }
    EXPECT_EQ(lines("can1_000.log"), (std::vector<std::string>{
                                         TS + " start logging; level=0001",
                                         TS + " stop logging",
                                     }));
}

}  // namespace
