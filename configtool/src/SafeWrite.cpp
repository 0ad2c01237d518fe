#include "configtool/SafeWrite.h"

#include <QSaveFile>

namespace configtool {

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (error) *error = file.errorString();
    return false;  // the unfinished copy is discarded, the old file stays
}

}  // namespace configtool
