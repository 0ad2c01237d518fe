#pragma once
// The control client's settings: an ini file of Qt's user scope under the
// organisation "Vorn Instruments" and the application "vorncontrol". Each
// value is read where it is used, with its default.

#include <QSettings>
#include <QString>

#include <memory>

namespace client_settings {

inline const QString kOrganisation = QStringLiteral("Vorn Instruments");
inline const QString kApplication = QStringLiteral("vorncontrol");

inline const QString kOnExitBehaviour = QStringLiteral("OnExitBehaviour");
inline const QString kVmeController = QStringLiteral("VmeController");
inline const QString kIpAddress = QStringLiteral("IpAddress");
inline const QString kDefaultHexFileName = QStringLiteral("DefaultHexFileName");

// What the window does with the channels when it closes.
enum OnExit { AskFirst = 0, SwitchOff = 1, LeaveOn = 2 };

std::unique_ptr<QSettings> open();

// A value that is missing or not a number gives AskFirst; other numbers than 0 and 2 switch off.
int onExitBehaviour();
QString vmeController();  // "VM-USB" (the other choice is "V1718")
void setVmeController(const QString& controller);
QString ipAddress();  // a private address until the user stores another
void setIpAddress(const QString& address);
QString defaultHexFileName();  // empty unless set

}  // namespace client_settings
