// Runs writeFilesAtomically where the test process itself must not be:
//   safe_write_probe fsize <limit> <path> <bytes> [<path> <bytes> ...]
//     under a file-size limit of <limit> bytes;
//   safe_write_probe tmpfs <folder> <free pages> <path> <bytes> [<path> <bytes> ...]
//     in a mount namespace of its own, on a 64 KiB file system mounted at
//     <folder> and filled up to <free pages> free pages; every <path> is a name
//     in that folder, and holds "old <name>" before the write.
// Each file gets <bytes> bytes of 'x'. Prints "written" (exit 0) or
// "failed <path>: <reason>" (exit 1), then, for tmpfs, one line per file in the
// folder: "<name> <contents or byte count>". Exit 77: the mount is not possible here.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "configtool/SafeWrite.h"

namespace {

constexpr int kCannotMount = 77;

bool writeText(const char* path, const std::string& text)
{
    FILE* file = std::fopen(path, "w");
    if (!file)
        return false;
    const bool ok = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && ok;
}

bool enterOwnMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills the file system of `folder` until `freePages` pages of 4 KiB are left.
bool fill(const QByteArray& folder, long freePages)
{
    const QByteArray path = folder + "/filler";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    long pages = 0;
    while (::write(fd, block.constData(), static_cast<std::size_t>(block.size())) == block.size())
        ++pages;
    const bool ok = pages > freePages && ::ftruncate(fd, (pages - freePages) * 4096) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    int next = 2;
    QString folder;
    if (mode == "fsize") {
        const rlimit limit{std::strtoul(argv[next], nullptr, 10), RLIM_INFINITY};
        ++next;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
    } else if (mode == "tmpfs") {
        if (argc < 4)
            return 2;
        folder = QString::fromLocal8Bit(argv[next++]);
        const long freePages = std::strtol(argv[next++], nullptr, 10);
        if (!enterOwnMountNamespace() || ::mount("probe", argv[2], "tmpfs", 0, "size=64k") != 0)
            return kCannotMount;
        for (int i = next; i + 1 < argc; i += 2) {
            const QString name = QString::fromLocal8Bit(argv[i]);
            if (!writeText(QFile::encodeName(folder + "/" + name).constData(), "old " + name.toStdString()))
                return 2;
        }
        if (!fill(QFile::encodeName(folder), freePages))
            return 2;
    } else {
        return 2;
    }

    QList<configtool::FileToWrite> files;
    for (int i = next; i + 1 < argc; i += 2) {
        QString path = QString::fromLocal8Bit(argv[i]);
        if (!folder.isEmpty())
            path = folder + "/" + path;
        files.append({path, QByteArray(std::atoi(argv[i + 1]), 'x')});
    }
    QString failedPath;
    QString error;
    const bool written = configtool::writeFilesAtomically(files, &failedPath, &error);
    if (written)
        std::printf("written\n");
    else
        std::printf("failed %s: %s\n", qPrintable(failedPath), qPrintable(error));
    if (!folder.isEmpty()) {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name == "filler")
                continue;
            QFile file(folder + "/" + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray contents = file.readAll();
            if (contents.startsWith("old "))
                std::printf("%s %s\n", qPrintable(name), contents.constData());
            else
                std::printf("%s %d bytes\n", qPrintable(name), static_cast<int>(contents.size()));
        }
    }
    return written ? 0 : 1;
}
