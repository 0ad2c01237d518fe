/*
 * Reads a regular file whole, within limits on its size and on the length of its lines. The checks
 * run from cheap to costly: open, kind, reported size, bytes read, then lines. The first one that
 * fails sets why and returns with ok false and the text empty, so no partial contents reach the
 * caller.
 */
#include "platform/TextFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    if (S_ISCHR(mode))
        return "is a character device, not a regular file";
    if (S_ISBLK(mode))
        return "is a block device, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

// The number (1 = the first) of the first line longer than the limit; 0 when none is.
std::size_t firstLongLine(const std::string& text, std::size_t maxLineChars)
{
    // With a limit of 3, "ab\nabcd\r\n" gives 2: the first line has 2 characters, the second 5
    // less its '\r', which is 4.
    std::size_t number = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::size_t length = end - start;
        // Only a '\r' before a '\n' belongs to the line end; one at the very end of the text
        // counts as a character.
        if (!last && length > 0 && text[end - 1] == '\r')
            --length;
        if (length > maxLineChars)
            return number;
        if (last)
            break;
        start = end + 1;
        ++number;
    }
    return 0;
}

// Owns the descriptor, so each early return in readTextFile() closes it; a negative one from a
// failed open() is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

TextFile readTextFile(const std::string& path, const TextFileLimits& limits)
{
    TextFile out;
    // O_NONBLOCK: a FIFO without a writer must not stop the caller in open().
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
        // either.
        out.missing = errno == ENOENT || errno == ENOTDIR;
        out.why = std::strerror(errno);
        return out;
    }
    struct stat st {};
    // Asking the open descriptor rather than the path ensures that the file checked is the one
    // read.
    if (::fstat(fd.get(), &st) != 0) {
        out.why = std::strerror(errno);
        return out;
    }
    // open() succeeds on a directory when only reading is asked for, so it has to be turned away
    // here.
    if (!S_ISREG(st.st_mode)) {
        out.why = kindOf(st.st_mode);
        return out;
    }
    const std::string tooLarge = "larger than " + std::to_string(limits.maxBytes) + " bytes";
    if (static_cast<std::size_t>(st.st_size) > limits.maxBytes) {
        out.why = tooLarge;
        return out;
    }
    // The file may grow while it is read: never more than the limit and one byte.
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.why = std::strerror(errno);
            return out;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The reported size is only a first filter: files under /proc, for example, report 0 yet
        // have contents.
        if (text.size() > limits.maxBytes) {
            out.why = tooLarge;
            return out;
        }
    }
    if (const std::size_t line = firstLongLine(text, limits.maxLineChars)) {
        out.why = "line " + std::to_string(line) + " is longer than " + std::to_string(limits.maxLineChars) +
                  " characters";
        return out;
    }
    out.ok = true;
    out.text = std::move(text);
    return out;
}

}  // namespace platform
