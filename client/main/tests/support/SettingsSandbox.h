#pragma once
// Points the client's user-scope and system-scope settings at two empty
// temporary directories for the life of the object.

#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>

#include "client/main/ClientSettings.h"

namespace fakes {

class SettingsSandbox {
public:
    SettingsSandbox() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_user.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_system.path());
    }

    void setUser(const QString& key, const QVariant& value) {
        QSettings(QSettings::IniFormat, QSettings::UserScope, client_settings::kOrganisation,
                  client_settings::kApplication)
            .setValue(key, value);
    }
    void setSystem(const QString& key, const QVariant& value) {
        QSettings(QSettings::IniFormat, QSettings::SystemScope, client_settings::kOrganisation,
                  client_settings::kApplication)
            .setValue(key, value);
    }
    // What an administrator stores: "<salt>:<hex SHA-256 of salt and secret>".
    static QString hashedSecret(const QString& salt, const QString& secret) {
        return salt + ":" +
               QCryptographicHash::hash((salt + secret).toUtf8(), QCryptographicHash::Sha256).toHex();
    }
    QString userDir() const { return m_user.path(); }

private:
    QTemporaryDir m_user;
    QTemporaryDir m_system;
};

}  // namespace fakes
