/*
 * Keeps a text log in numbered files, and each file is created fresh, so an existing one is never
 * written over. The item and CAN methods build the body of a line and hand it to writeLine, which
 * drops disabled kinds, escapes the body, takes lock_ and passes the finished line to writeRaw.
 * The path, base name, descriptor, file index and line count are shared under lock_, and the
 * private helpers expect the caller to hold it. After each line countLine decides whether to go on
 * in the next free file.
 */
#include "server/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/CanCodec.h"

namespace {

// Clashes with files that appear between the search and the exclusive create.
constexpr int kMaxCreateAttempts = 1000;
// The CAN library's time text buffer is 20 characters.
constexpr std::size_t kMaxTimeText = 20;

// Two digits are the minimum, not the limit: 0x04 gives "04" and 0x100 gives "100". Four digits,
// the most a 16-bit kind needs, fit the buffer.
std::string kindText(std::uint16_t kind)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(kind));
    return text;
}

std::string hex4(std::uint16_t value)
{
    return frameToText(value);
}

}  // namespace

LogFile::~LogFile()
{
    // stop() takes lock_ itself and std::mutex is not recursive, so it has to run before the guard
    // below.
    stop();
    std::lock_guard<std::mutex> g(lock_);
    closeFile();
}

std::string LogFile::timeStamp()
{
    return opctk::DateTime(platform::nowFileTime()).toString();
}

// Index 7 with base name "log" gives "log_007.log"; from 1000 on the number just grows wider.
// Reads path_ and baseName_, so the caller holds lock_.
std::string LogFile::fileName(int index) const
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d", index);
    const std::string name = baseName_ + "_" + number + ".log";
    return path_.empty() ? name : path_ + "/" + name;
}

// Any lstat failure ends the search, a missing directory included; the open that follows then
// reports the real error. The result is only a hint, as another process may take the name first.
int LogFile::findFreeIndex(int from) const
{
    int index = from;
    struct stat info;
    // Anything that exists counts as taken, readable or not, links included.
    while (::lstat(fileName(index).c_str(), &info) == 0)
        ++index;
    return index;
}

// Overwrites fd_ without closing it, so an earlier file must be closed first. On failure fd_ and
// fileIndex_ keep their values.
bool LogFile::openFile(int index)
{
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        // O_EXCL makes the check and the creation one step, which settles the race that
        // findFreeIndex leaves open.
        const int fd =
            ::open(fileName(index).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
            fileIndex_ = index;
            return true;
        }
        // Only a taken name is worth another number; a missing directory or lacking permission
        // would fail for the next index too.
        if (errno != EEXIST)
            return false;
        index = findFreeIndex(index + 1);
    }
    return false;
}

void LogFile::closeFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void LogFile::writeRaw(const std::string& line)
{
    if (fd_ < 0)
        return;
    const char* p = line.data();
    std::size_t left = line.size();
    // write may take only part of the line, so the loop goes on from the first byte not yet
    // written.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // a full disk or a lost file drops the line
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The caller holds lock_. Level 0 means no logging. If no file can be opened logging_ stays false,
// and the next start() or setLevel() tries again.
void LogFile::startLocked()
{
    if (logging_ || level() == 0)
        return;
    if (openFile(findFreeIndex())) {
        logging_ = true;
        writeRaw(timeStamp() + " start logging; level=" + hex4(level()) + "\r\n");
    }
    lineCount_ = 0;
}

void LogFile::start()
{
    std::lock_guard<std::mutex> g(lock_);
    startLocked();
}

void LogFile::stop()
{
    std::lock_guard<std::mutex> g(lock_);
    if (!logging_)
        return;
    // Must precede closeFile, since writeRaw drops its text once there is no descriptor.
    writeRaw(timeStamp() + " stop logging\r\n");
    logging_ = false;
    closeFile();
}

// While idle, a nonzero level starts the log. While logging, 0 ends it with a stop line, and a
// different nonzero level is noted in the file.
void LogFile::setLevel(std::uint16_t newLevel)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!logging_) {
        level_.store(newLevel);
        startLocked();
        return;
    }
    const std::uint16_t old = level();
    if (newLevel == 0) {
        writeRaw(timeStamp() + " stop logging\r\n");
        logging_ = false;
        closeFile();
    }
    if (logging_ && newLevel != old)
        writeRaw(timeStamp() + " log level changed to " + hex4(newLevel) + "\r\n");
    level_.store(newLevel);
}

void LogFile::setPath(const std::string& directory)
{
    std::lock_guard<std::mutex> g(lock_);
    const bool wasLogging = logging_;
    closeFile();
    path_ = directory;
    if (wasLogging) {
        // Logging goes on in the first free file of the new directory; if that cannot be created,
        // logging ends here.
        logging_ = openFile(findFreeIndex());
        lineCount_ = 0;
    }
}

void LogFile::setBaseName(const std::string& name)
{
    // Separators are replaced so that the name cannot lead out of path_: "a/b" becomes "a_b".
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == '\\')
            c = '_';
    std::lock_guard<std::mutex> g(lock_);
    baseName_ = std::move(safe);
}

std::string LogFile::path() const
{
    std::lock_guard<std::mutex> g(lock_);
    return path_;
}

bool LogFile::isLogging() const
{
    std::lock_guard<std::mutex> g(lock_);
    return logging_;
}

int LogFile::fileIndex() const
{
    std::lock_guard<std::mutex> g(lock_);
    return fileIndex_;
}

std::string LogFile::currentFileName() const
{
    std::lock_guard<std::mutex> g(lock_);
    return fileIndex_ < 0 ? std::string() : fileName(fileIndex_);
}

// Compares the count before this line, so with a limit of 10 the eleventh line is the last in its
// file. If the next file cannot be opened, logging ends.
void LogFile::countLine()
{
    const int old = lineCount_++;
    if (old < kRolloverLines || !logging_)
        return;
    closeFile();
    logging_ = openFile(findFreeIndex());
    lineCount_ = 0;
}

// The backslash is doubled too, so an escape made here can be told from the same characters in the
// text. Byte 0x1B becomes "\x1B"; bytes from 0x80 up pass unchanged, which keeps UTF-8 intact.
std::string LogFile::escapeControls(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 0x0F];
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

void LogFile::writeLine(Kind kind, const std::string& body)
{
    if (!enabled(kind))
        return;
    // Text from clients and devices never breaks or forges a line of the log.
    const std::string escaped = escapeControls(body);
    std::lock_guard<std::mutex> g(lock_);
    // Asked again under the lock, because stop() may have closed the file since the check of the
    // kind.
    if (!logging_)
        return;
    writeRaw(kindText(kind) + " " + timeStamp() + escaped + "\r\n");
    countLine();
}

void LogFile::message(const std::string& text)
{
    writeLine(GENERAL, " " + text);
}

void LogFile::deviceMessage(const std::string& text)
{
    writeLine(DEVICE, " " + text);
}

// The kind is checked here as well as in writeLine, so that a disabled kind costs no text
// building. The item and frame methods below do the same.
void LogFile::itemRead(const std::string& itemId, const opctk::ValueQT& value)
{
    if (enabled(ITEM_READ))
        writeLine(ITEM_READ, " ITEMRR " + itemId + " - " + value.toString());
}

void LogFile::itemWrite(const std::string& itemId, const opctk::ValueQT& value)
{
    if (enabled(ITEM_WRITE))
        writeLine(ITEM_WRITE, " ITEMWR " + itemId + " - " + value.toString());
}

void LogFile::itemChange(const std::string& itemId, const opctk::ValueQT& value)
{
    if (enabled(ITEM_CHANGE))
        writeLine(ITEM_CHANGE, " ITEMVC " + itemId + " - " + value.toString());
}

void LogFile::canTxRead(const CanFrame& frame)
{
    if (enabled(CAN_TX_READ))
        writeLine(CAN_TX_READ, " CANTX " + frameToText(frame) + " - " + frameBytesToHex(frame.buffer()));
}

void LogFile::canTxWrite(const CanFrame& frame)
{
    if (enabled(CAN_TX_WRITE))
        writeLine(CAN_TX_WRITE, " CANTX " + frameToText(frame) + " - " + frameBytesToHex(frame.buffer()));
}

void LogFile::canRx(std::uint32_t idWord, const std::uint8_t* buffer, const char* timeText)
{
    if (!enabled(CAN_RX) || !buffer)
        return;
    // The length is bounded because the buffer may be filled to its end without a terminator.
    const std::string time =
        timeText ? std::string(timeText, ::strnlen(timeText, kMaxTimeText)) : std::string();
    writeLine(CAN_RX, " CANRX " + frameToText(static_cast<std::uint16_t>(idWord)) + " - " +
                          frameBytesToHex(buffer) + " " + time);
}
