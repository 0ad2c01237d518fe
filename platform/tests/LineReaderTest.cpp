/*
 * Checks a reader that hands out a text file in bounded pieces, whole lines or single words, all
 * from one shared position. Because the position is shared, the calls can be mixed, and each picks
 * up where the last one stopped. Each file is written to a temporary directory first, so the exact
 * bytes of its line ends are known.
 */
#include "platform/LineReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vorntest::TempDir;

using platform::LineReader;

// Every piece of the file, "|" marking a piece that ended its line.
std::vector<std::string> allPieces(const std::string& file, std::size_t maxChars)
{
    // readPiece() returns an empty optional at the end of the file, which stops the loop; an empty
    // line is a piece of length 0 and does not.
    LineReader reader(file);
    std::vector<std::string> pieces;
    bool ended = false;
    while (auto piece = reader.readPiece(maxChars, &ended))
        pieces.push_back(*piece + (ended ? "|" : ""));
    return pieces;
}

TEST(LineReader, ReadsPiecesWithEitherLineEnd)
{
    struct Case {
        const char* name;
        std::string content;
        std::size_t max;
        std::vector<std::string> pieces;
    };
    // With a limit of 3, "abcdefg\n" gives "abc", "def" and "g|". A line end right after a full
    // piece is taken with it, so "abc\n" gives just "abc|" and no empty piece. A CR counts as part
    // of the line end only when an LF follows.
    const std::vector<Case> cases = {
        {"LF", "ab\ncd\n", 10, {"ab|", "cd|"}},
        {"CR LF", "ab\r\ncd\r\n", 10, {"ab|", "cd|"}},
        {"mixed", "ab\r\ncd\nef", 10, {"ab|", "cd|", "ef|"}},
        {"last line without line end", "ab\ncd", 10, {"ab|", "cd|"}},
        {"empty lines", "\n\r\n\n", 10, {"|", "|", "|"}},
        {"lone CR kept", "a\rb\r\nc\r", 10, {"a\rb|", "c\r|"}},
        {"long line in pieces", "abcdefg\nh\n", 3, {"abc", "def", "g|", "h|"}},
        {"exactly full line ends", "abc\nabc\r\nabc", 3, {"abc|", "abc|", "abc|"}},
        {"CR at a piece border", "abc\rd\n", 3, {"abc", "\rd|"}},
        {"CR LF at a piece border", "ab\r\ncd\r\n", 2, {"ab|", "cd|"}},
        {"empty file", "", 10, {}},
    };
    TempDir dir;
    for (const Case& c : cases)
        EXPECT_EQ(allPieces(dir.write("f.txt", c.content), c.max), c.pieces) << c.name;
}

TEST(LineReader, ReadLineDropsTheRestOfALongLine)
{
    TempDir dir;
    LineReader reader(dir.write("f.txt", "class 24 digits 5 kV and much more text\r\nnext\n"));
    // The limit of 17 falls right after the "5"; the next call starts on the following line, not
    // with " kV".
    EXPECT_EQ(reader.readLine(17), "class 24 digits 5");
    EXPECT_EQ(reader.readLine(17), "next");
    EXPECT_FALSE(reader.readLine(17));
    EXPECT_TRUE(reader.atEnd());
}

TEST(LineReader, WordsThenLinesResumeRightAfterTheWord)
{
    TempDir dir;
    LineReader reader(dir.write("f.ini", "  ; intro\r\n\t[CAN]\r\nHardware PEAK_USB\r\n"));
    EXPECT_EQ(reader.readWord(), ";");
    EXPECT_EQ(reader.readWord(), "intro");
    // Words are separated by any white space, so this call passes the line end and the tab.
    EXPECT_EQ(reader.readWord(), "[CAN]");
    EXPECT_EQ(reader.readLine(127), "");  // the rest of the [CAN] line
    EXPECT_EQ(reader.readLine(127), "Hardware PEAK_USB");
    EXPECT_FALSE(reader.readWord());
}

TEST(LineReader, SkipRestOfLineAndEnd)
{
    TempDir dir;
    LineReader reader(dir.write("f.txt", "[voltage] ignored\nclass 1\n"));
    EXPECT_EQ(reader.readWord(), "[voltage]");
    reader.skipRestOfLine();
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readLine(39), "class 1");
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.readPiece(39));
}

TEST(LineReader, MissingFileReadsNothing)
{
    TempDir dir;
    LineReader reader;
    EXPECT_FALSE(reader.open(dir.file("absent.ini")));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.readWord());
    EXPECT_FALSE(reader.readLine(127));
    // A reader without a file counts as being at its end, so a reading loop stops at once.
    EXPECT_TRUE(reader.atEnd());
}

}  // namespace
