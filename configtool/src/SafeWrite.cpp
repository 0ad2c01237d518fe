#include "configtool/SafeWrite.h"

#include <QSaveFile>

#include <memory>
#include <vector>

namespace configtool {

bool writeFilesAtomically(const QList<FileToWrite>& files, QString* failedPath, QString* error) {
    auto fail = [&](const QString& path, const QSaveFile& file) {
        if (failedPath) *failedPath = path;
        if (error) *error = file.errorString();
        return false;  // the unfinished copies are discarded, the old files stay
    };
    std::vector<std::unique_ptr<QSaveFile>> copies;
    for (const FileToWrite& f : files) {
        copies.push_back(std::make_unique<QSaveFile>(f.path));
        QSaveFile& copy = *copies.back();
        if (!copy.open(QIODevice::WriteOnly) || copy.write(f.data) != f.data.size()) return fail(f.path, copy);
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (!copies[i]->commit()) return fail(files[static_cast<int>(i)].path, *copies[i]);
    }
    return true;
}

}  // namespace configtool
