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
    SettingsSandbox() : previous_(current())
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system_.path());
        current() = secretsFile();
    }
    ~SettingsSandbox() { current() = previous_; }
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
    QString userDir() const { return user_.path(); }
    QString secretsFile() const
    {
        return system_.path() + "/" + client_settings::kOrganisation + "/" + client_settings::kApplication +
               ".ini";
    }
    // The secrets file of the innermost sandbox alive; empty when none is.
    static QString& current()
    {
        static QString file;
        return file;
    }

private:
    QTemporaryDir user_;
    QTemporaryDir system_;
    QString previous_;
};

}  // namespace fakes
