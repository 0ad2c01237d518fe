#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace configtool {

struct FileToWrite {
    QString path;
    QByteArray data;
};

// Replaces all the files or none: each is written to a temporary copy first,
// and the copies replace the files, in list order, only once every copy was
// written. A failed write keeps the old files; on failure *failedPath and
// *error name the file and the reason.
bool writeFilesAtomically(const QList<FileToWrite>& files, QString* failedPath, QString* error);

}  // namespace configtool
