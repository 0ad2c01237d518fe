#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <cstddef>

namespace configtool {

struct FileToWrite {
    QString path;
    QByteArray data;
};

// Replaces all the files or none. Every file is first written to a temporary
// copy in its own folder; each write is checked, and the copy is flushed and
// synced to the disk. Only once every copy is complete do the copies replace
// the files, in list order; should a replacement fail, the files already
// replaced get their old contents back. A file that is a symbolic link is
// replaced where the link points. On failure *failedPath and *error name the
// file and the reason, the old files keep what they held and no copy is left.
bool writeFilesAtomically(const QList<FileToWrite>& files, QString* failedPath, QString* error);

// The writer the copies go through (write(2) unless a test puts another in).
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);
void setWriteFunctionForTesting(WriteFunction write);

}  // namespace configtool
