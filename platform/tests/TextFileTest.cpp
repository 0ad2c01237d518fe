/*
 * Checks that the bounded text reader takes regular files within a size and a line length, and
 * otherwise gives a reason and no text. One table varies the content against small limits. The
 * other varies the kind of path and sends each through both readTextFile and LineReader, which
 * must give the same reason.
 */
#include "platform/TextFile.h"

#include "platform/LineReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using platform::readTextFile;
using platform::TextFileLimits;
using vorntest::TempDir;

TEST(TextFile, ReadsARegularFileWithinItsBounds)
{
    TempDir dir;
    // At most 16 bytes in the file and 5 characters in a line. The first case has 7 + 6 = 13 bytes
    // and two lines of exactly 5, since line ends do not count. The 17 line feeds break only the
    // size bound.
    const TextFileLimits limits{16, 5};
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"lines at the bound, CR LF not counted", "abcde\r\nfghij\n", true, ""},
        {"empty", "", true, ""},
        {"a line over the bound", "ab\nabcdef\n", false, "line 2 is longer than 5 characters"},
        {"the last line over the bound", "abcdefg", false, "line 1 is longer than 5 characters"},
        {"larger than the file bound", std::string(17, '\n'), false, "larger than 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = readTextFile(dir.write("f.txt", c.content), limits);
        EXPECT_EQ(file.ok, c.ok);
        EXPECT_EQ(file.why, c.why);
        // A refused file yields no partial text, even when the lines before the bad one were fine.
        EXPECT_EQ(file.text, c.ok ? c.content : "");
        EXPECT_FALSE(file.missing);
    }
}

TEST(TextFile, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    // A plain blocking open of a FIFO for reading waits for a writer, and there is none yet, so a
    // reader that opened it that way would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("sock");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // bind creates the socket's file; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero-link"));

    struct Case {
        std::string path;
        std::string why;
        bool missing;
    };
    // The last column separates a path that does not exist, also because its parent is absent,
    // from one that exists but is refused. The link is judged by its target.
    const std::vector<Case> cases = {
        {fifo, "is a FIFO, not a regular file", false},
        {"/dev/zero", "is a character device, not a regular file", false},
        {dir.file("zero-link"), "is a character device, not a regular file", false},
        {dir.str(), "is a directory", false},
        {dir.file("absent"), "No such file or directory", true},
        {dir.file("absent/below"), "No such file or directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = readTextFile(c.path);
        EXPECT_FALSE(file.ok);
        EXPECT_EQ(file.why, c.why);
        EXPECT_EQ(file.missing, c.missing);
        platform::LineReader reader;
        EXPECT_FALSE(reader.open(c.path));
        EXPECT_EQ(reader.error(), c.why);
    }
    // A socket cannot even be opened.
    EXPECT_FALSE(readTextFile(socketPath).ok);
    ::close(sock);

    // A FIFO with a writer is refused all the same, and nothing of it is read.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // Opened for reading and writing, the descriptor is its own reader, so the open succeeds at
    // once. A write-only open with O_NONBLOCK would fail while nobody reads.
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "x\n", 2), 2);
    EXPECT_EQ(readTextFile(fifo).why, "is a FIFO, not a regular file");
    ::close(writer);
}

}  // namespace
