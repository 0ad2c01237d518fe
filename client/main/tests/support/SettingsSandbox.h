#pragma once
// Points the client's user-scope and system-scope settings at two empty
// temporary directories for the life of the object. The windows the test
// support builds meanwhile read the service word and access code from the
// sandbox's system-wide file (secretsFile()), never from /etc.

#include <QSettings>
#include <QTemporaryDir>

#include "client/main/ClientSettings.h"
#include "client/main/ServiceSecret.h"

namespace fakes {

class SettingsSandbox {
public:
    SettingsSandbox() : m_previous(current())
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_user.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_system.path());
        current() = secretsFile();
    }
    ~SettingsSandbox() { current() = m_previous; }
    SettingsSandbox(const SettingsSandbox&) = delete;
    SettingsSandbox& operator=(const SettingsSandbox&) = delete;

    void setUser(const QString& key, const QVariant& value)
    {
        QSettings(QSettings::IniFormat, QSettings::UserScope, client_settings::kOrganisation,
                  client_settings::kApplication)
            .setValue(key, value);
    }
    // Into the sandbox's system-wide file, secretsFile().
    void setSystem(const QString& key, const QVariant& value)
    {
        QSettings(QSettings::IniFormat, QSettings::SystemScope, client_settings::kOrganisation,
                  client_settings::kApplication)
            .setValue(key, value);
    }
    // What an administrator stores, with the fewest rounds the client takes.
    static QString hashedSecret(const QString& salt, const QString& secret)
    {
        return service_secret::storedForm(secret, salt, service_secret::kMinimumRounds);
    }
    QString userDir() const { return m_user.path(); }
    QString secretsFile() const
    {
        return m_system.path() + "/" + client_settings::kOrganisation + "/" + client_settings::kApplication +
               ".ini";
    }
    // The secrets file of the innermost sandbox alive; empty when none is.
    static QString& current()
    {
        static QString file;
        return file;
    }

private:
    QTemporaryDir m_user;
    QTemporaryDir m_system;
    QString m_previous;
};

}  // namespace fakes
