#pragma once
// The service word (command line or standard input) and the service access
// code (password prompt) are kept only as slow salted derivations, in the
// system-wide settings file at its fixed place, which users can read but not
// write (never a file found through the environment):
//
//   /etc/xdg/Vorn Instruments/vorncontrol.ini
//   [General]
//   ServiceWordHash=pbkdf2-sha256$<rounds>$<salt>$<hex of the derived key>
//   ServiceAccessCodeHash=pbkdf2-sha256$<rounds>$<salt>$<...>
//
// The derived key is PBKDF2-HMAC-SHA256 over the secret's UTF-8 bytes, with
// the salt text's UTF-8 bytes as salt, `rounds` iterations and 32 bytes of
// output. A missing, empty or malformed value never matches, nor does one
// with fewer than kMinimumRounds or more than kMaximumRounds rounds, nor the
// single salted SHA-256 of earlier versions; an empty candidate never matches.

#include <QByteArray>
#include <QString>

namespace service_secret {

inline const QString kServiceWordKey = QStringLiteral("ServiceWordHash");
inline const QString kAccessCodeKey = QStringLiteral("ServiceAccessCodeHash");
inline const QString kSystemFile = QStringLiteral("/etc/xdg/Vorn Instruments/vorncontrol.ini");
inline const QString kMethod = QStringLiteral("pbkdf2-sha256");
constexpr int kMinimumRounds = 100000;
constexpr int kMaximumRounds = 10000000;

// True when `candidate` is the secret stored under `key` in `file`.
bool matches(const QString& key, const QString& candidate, const QString& file = kSystemFile);

// The stored form of `secret` with the given salt and rounds.
QString storedForm(const QString& secret, const QString& salt, int rounds);

}  // namespace service_secret
