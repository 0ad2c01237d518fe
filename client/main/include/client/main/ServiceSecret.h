#pragma once
// The service word (command line) and the service access code (password
// prompt) are kept only as salted SHA-256 hashes, in the system-scope file of
// the client settings, which users can read but not write:
//
//   /etc/xdg/Vorn Instruments/vorncontrol.ini
//   [General]
//   ServiceWordHash=<salt>:<hex of SHA-256 over the salt's bytes, then the word's UTF-8>
//   ServiceAccessCodeHash=<salt>:<...>
//
// A missing, empty or malformed value never matches, and neither does an
// empty candidate.

#include <QString>

namespace service_secret {

inline const QString kServiceWordKey = QStringLiteral("ServiceWordHash");
inline const QString kAccessCodeKey = QStringLiteral("ServiceAccessCodeHash");

// True when `candidate` is the secret stored under `key`.
bool matches(const QString& key, const QString& candidate);

}  // namespace service_secret
