#include "TraceFile.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "opctk/Variant.h"

namespace opctk::detail {

namespace {

// The file itself, never what a link in its place points to, created with the
// fixed mode of the server's log files (the umask may only narrow it).
std::FILE* openTraceFile(const std::string& name, int how)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | how, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "a");
    if (!file)
        ::close(fd);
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
    if (file_)
        std::fclose(file_);
    name_ = fileName;
    for (int i = 0; i < 4; ++i)
        masks_[i] = masks[i];
    maxSize_ = maxFileSize;
    maxBackups_ = maxBackups;
    file_ = openTraceFile(fileName, O_APPEND);
    if (!file_)
        return false;
    std::fseek(file_, 0, SEEK_END);
    const long at = std::ftell(file_);
    size_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    return true;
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
    file_ = openTraceFile(name_, O_TRUNC);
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
    if (maxSize_ > 0 && size_ > 0 && size_ + line.size() > maxSize_) {
        rollOver();
        if (!file_)
            return;
    }
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
    size_ += line.size();
}

}  // namespace opctk::detail
