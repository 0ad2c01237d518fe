/*
 * Writes trace lines to a file that is limited in size and keeps numbered backups. open() stores
 * the masks and limits and opens the file; write() filters by level and group, rolls the file over
 * when the next line would not fit, then appends and flushes. One mutex guards all state, so lines
 * from several threads do not mix. While no file is open, write() drops its lines.
 */
#include "TraceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "opctk/Variant.h"

namespace opctk::detail {

namespace {

// The file itself, never what a link in its place points to, created with the
// fixed mode of the server's log files (the umask may only narrow it); an
// existing file that others may write is narrowed to that mode. Opened without
// blocking, so that a FIFO in its place is refused at once.
std::FILE* openTraceFile(const std::string& name, int how, std::string* why)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | how, 0644);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Checks the descriptor and not the name, so the file examined is the one that will be
    // written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        ::close(fd);
        return nullptr;
    }
    // O_NONBLOCK was needed for the opening alone and is taken off again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const mode_t mode = st.st_mode & 07777;
    // Takes bits away and adds none: 0666 becomes 0644, while 0600 stays as it is.
    if (mode != (mode & 0644))
        ::fchmod(fd, mode & 0644);
    // From here on the stream owns fd, and fclose closes both. fdopen does not truncate, so
    // whether old content stays was settled by how at the opening.
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        *why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

TraceFile::~TraceFile()
{
    close();
}

bool TraceFile::open(const std::string& fileName, const std::uint32_t masks[4], std::uint32_t maxFileSize,
                     std::uint32_t maxBackups)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second open() replaces the file; file_ is set anew below, to null when the opening fails.
    if (file_)
        std::fclose(file_);
    name_ = fileName;
    for (int i = 0; i < 4; ++i)
        masks_[i] = masks[i];
    maxSize_ = maxFileSize;
    maxBackups_ = maxBackups;
    error_.clear();
    file_ = openTraceFile(fileName, O_APPEND, &error_);
    if (!file_)
        return false;
    // Content already in the file counts towards the size limit.
    std::fseek(file_, 0, SEEK_END);
    const long at = std::ftell(file_);
    size_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    return true;
}

std::string TraceFile::error()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void TraceFile::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void TraceFile::rollOver()
{
    std::fclose(file_);
    if (maxBackups_ > 0) {
        const std::string oldest = name_ + "." + std::to_string(maxBackups_);
        std::remove(oldest.c_str());
        for (std::uint32_t i = maxBackups_; i > 1; --i)
            std::rename((name_ + "." + std::to_string(i - 1)).c_str(),
                        (name_ + "." + std::to_string(i)).c_str());
        std::rename(name_.c_str(), (name_ + ".1").c_str());
    }
    // O_TRUNC empties the file when no backups are kept, or when the rename failed and it is still
    // in place. If the opening fails, file_ is null and error_ says why.
    file_ = openTraceFile(name_, O_TRUNC, &error_);
    size_ = 0;
}

void TraceFile::write(int level, std::uint32_t group, const std::string& source, const std::string& text)
{
    static const char* const names[4] = {"ERROR", "WARNING", "INFO", "DEBUG"};
    if (level < 1 || level > 4)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ || !(masks_[level - 1] & group))
        return;
    char groupText[16];
    std::snprintf(groupText, sizeof groupText, "0x%08X", static_cast<unsigned>(group));
    const std::string line = DateTime::now().toString() + " " + names[level - 1] + " " + groupText + " " +
                             source + ": " + text + "\n";
    // With a limit of 100 and 90 bytes written, a line of 20 rolls over first. A line longer than
    // the limit still goes into an empty file, since rolling over would gain nothing.
    if (maxSize_ > 0 && size_ > 0 && size_ + line.size() > maxSize_) {
        rollOver();
        if (!file_)
            return;
    }
    std::fputs(line.c_str(), file_);
    // Flushed line by line, so that the lines written so far survive a crash of the process.
    std::fflush(file_);
    size_ += line.size();
}

}  // namespace opctk::detail
