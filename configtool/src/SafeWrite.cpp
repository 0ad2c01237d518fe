#include "configtool/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace configtool {

namespace {

WriteFunction writer = ::write;

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Where a symbolic link points; the path itself otherwise.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool writeAll(int fd, const QByteArray& data, int* code)
{
    const char* next = data.constData();
    std::size_t left = static_cast<std::size_t>(data.size());
    while (left > 0) {
        const ssize_t written = writer(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (written == 0) {
            *code = ENOSPC;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);  // the renames are done: a failure here cannot be undone any more
    ::close(fd);
}

// One file on its way: its complete copy, and a second name of the old file
// that brings it back should a later replacement fail.
struct Copy {
    QByteArray target;
    QByteArray temporary;
    QByteArray backup;  // empty: no old file, or it could not be kept
    bool existed = false;
    bool replaced = false;
};

// The complete, synced copy of `data` beside `target`; an error code on failure.
int writeCopy(Copy& copy, const QByteArray& data)
{
    QByteArray pattern = QFile::encodeName(QFileInfo(QFile::decodeName(copy.target)).absolutePath()) + "/." +
                         QFile::encodeName(QFileInfo(QFile::decodeName(copy.target)).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    copy.temporary = pattern;
    struct stat old {};
    const mode_t mode = ::stat(copy.target.constData(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
    int code = 0;
    if (::fchmod(fd, mode) != 0 && errno != EPERM)
        code = errno;
    if (code == 0)
        writeAll(fd, data, &code);
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    return code;
}

void discard(std::vector<Copy>& copies)
{
    for (Copy& copy : copies) {
        if (!copy.temporary.isEmpty())
            ::unlink(copy.temporary.constData());
        if (!copy.backup.isEmpty())
            ::unlink(copy.backup.constData());
    }
}

// Puts the old files back in place of those already replaced.
void rollBack(std::vector<Copy>& copies)
{
    for (Copy& copy : copies) {
        if (!copy.replaced)
            continue;
        if (!copy.backup.isEmpty()) {
            if (::rename(copy.backup.constData(), copy.target.constData()) == 0)
                copy.backup.clear();
        } else if (!copy.existed) {
            ::unlink(copy.target.constData());
        }
    }
}

}  // namespace

void setWriteFunctionForTesting(WriteFunction write)
{
    writer = write ? write : ::write;
}

bool writeFilesAtomically(const QList<FileToWrite>& files, QString* failedPath, QString* error)
{
    // Above a file-size limit a write must fail with an error, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<Copy> copies(static_cast<std::size_t>(files.size()));
    auto fail = [&](int index, int code) {
        discard(copies);
        if (failedPath)
            *failedPath = files[index].path;
        if (error)
            *error = reason(code);
        return false;
    };
    for (int i = 0; i < files.size(); ++i) {
        Copy& copy = copies[static_cast<std::size_t>(i)];
        copy.target = QFile::encodeName(resolved(files[i].path));
        if (const int code = writeCopy(copy, files[i].data))
            return fail(i, code);
    }
    for (Copy& copy : copies) {
        copy.existed = ::access(copy.target.constData(), F_OK) == 0;
        if (!copy.existed)
            continue;
        const QByteArray backup = copy.temporary + ".old";
        if (::link(copy.target.constData(), backup.constData()) == 0)
            copy.backup = backup;
    }
    for (int i = 0; i < files.size(); ++i) {
        Copy& copy = copies[static_cast<std::size_t>(i)];
        if (::rename(copy.temporary.constData(), copy.target.constData()) != 0) {
            const int code = errno;
            rollBack(copies);
            return fail(i, code);
        }
        copy.replaced = true;
        copy.temporary.clear();
    }
    discard(copies);  // the second names of the old files
    for (const Copy& copy : copies)
        syncFolder(QFile::encodeName(QFileInfo(QFile::decodeName(copy.target)).absolutePath()));
    return true;
}

}  // namespace configtool
