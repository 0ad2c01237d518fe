/*
 * Reads and writes the user's INI settings, opening a short-lived QSettings for each call, so no
 * settings object is shared. A getter returns its default when the key is absent; a setter's
 * change is written out at the latest when that object is destroyed.
 */
#include "client/main/ClientSettings.h"

namespace client_settings {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
}

int onExitBehaviour()
{
    // A stored text that is no number also gives 0, the same as the default.
    return open()->value(kOnExitBehaviour, QStringLiteral("0")).toInt();
}

QString vmeController()
{
    return open()->value(kVmeController, QStringLiteral("VM-USB")).toString();
}

void setVmeController(const QString& controller)
{
    open()->setValue(kVmeController, controller);
}

QString ipAddress()
{
    return open()->value(kIpAddress, QStringLiteral("192.168.1.100")).toString();
}

void setIpAddress(const QString& address)
{
    open()->setValue(kIpAddress, address);
}

QString defaultHexFileName()
{
    return open()->value(kDefaultHexFileName, QString()).toString();
}

}  // namespace client_settings
