#pragma once
#include <QByteArray>
#include <QString>

namespace configtool {

// Replaces the file at once or not at all: a failed write keeps the old file.
// On failure *error holds the reason.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error);

}  // namespace configtool
