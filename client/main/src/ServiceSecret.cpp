#include "client/main/ServiceSecret.h"

#include <QCryptographicHash>
#include <QSettings>

#include "client/main/ClientSettings.h"

namespace service_secret {

namespace {

QByteArray digestHex(const QString& salt, const QString& secret) {
    return QCryptographicHash::hash(salt.toUtf8() + secret.toUtf8(), QCryptographicHash::Sha256)
        .toHex();
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

bool matches(const QString& key, const QString& candidate) {
    if (candidate.isEmpty()) return false;
    const QSettings system(QSettings::IniFormat, QSettings::SystemScope,
                           client_settings::kOrganisation, client_settings::kApplication);
    const QString stored = system.value(key).toString().trimmed();
    const int colon = stored.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    const QByteArray expected = stored.mid(colon + 1).toLower().toLatin1();
    if (expected.size() != 64) return false;
    return sameBytes(digestHex(stored.left(colon), candidate), expected);
}

}  // namespace service_secret
