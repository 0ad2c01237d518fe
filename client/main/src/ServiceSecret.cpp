/*
 * Checks a typed secret against a salted PBKDF2 hash kept in an INI file, so the secret itself
 * need not be stored. storedForm builds the text of method, rounds, salt and hash; matches takes
 * it apart and derives the candidate's hash with the same rounds and salt.
 */
#include "client/main/ServiceSecret.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QPasswordDigestor>
#include <QSettings>

namespace service_secret {

namespace {

constexpr int kKeyBytes = 32;

QByteArray derivedHex(const QString& secret, const QString& salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret.toUtf8(), salt.toUtf8(),
                                              rounds, kKeyBytes)
        .toHex();
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differing bits are gathered with OR, so a later equal byte cannot cancel an earlier
    // difference.
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

// The salt must not be empty or contain a $, and the rounds must lie within the limits matches
// applies, or the result will not match.
QString storedForm(const QString& secret, const QString& salt, int rounds)
{
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kMethod)
        .arg(rounds)
        .arg(salt, QString::fromLatin1(derivedHex(secret, salt, rounds)));
}

bool matches(const QString& key, const QString& candidate, const QString& file)
{
    if (candidate.isEmpty())
        return false;
    const QSettings system(file, QSettings::IniFormat);
    const QString stored = system.value(key).toString().trimmed();
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A missing key reads as empty text, which splits into one part and is refused without the
    // warning.
    if (parts.size() != 4 || parts.at(0) != kMethod) {
        if (!stored.isEmpty())
            qWarning().noquote() << key << "in" << file
                                 << "is not in the form pbkdf2-sha256$<rounds>$<salt>$<hex>; "
                                    "it unlocks nothing";
        return false;
    }
    bool numeric = false;
    const int rounds = parts.at(1).toInt(&numeric);
    const QString& salt = parts.at(2);
    // toHex writes lower-case digits, so a hash stored in capitals has to be lowered before
    // comparison.
    const QByteArray expected = parts.at(3).toLower().toLatin1();
    if (!numeric || rounds < kMinimumRounds || rounds > kMaximumRounds || salt.isEmpty() ||
        expected.size() != 2 * kKeyBytes)
        return false;
    return sameBytes(derivedHex(candidate, salt, rounds), expected);
}

}  // namespace service_secret
