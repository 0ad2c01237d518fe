#pragma once
// Names of the bits of the 16-bit module and channel words, for the main
// window's status labels: names(word) lists the entry of every set bit from
// bit 0 upwards ("res" for unnamed bits), text(word) joins them with ",".
// Bits 16 to 31 are never named.

#include <QObject>
#include <QStringList>

// The three name lists of a device's status, event status and control words,
// each given as one comma-separated text (entry n naming bit n).
class StatusWordNames {
public:
    QStringList statusNames(quint32 status) const;
    QString statusText(quint32 status) const;
    QStringList eventStatusNames(quint32 eventStatus) const;
    QString eventStatusText(quint32 eventStatus) const;
    QStringList controlNames(quint32 control) const;
    QString controlText(quint32 control) const;

protected:
    StatusWordNames(const char* status, const char* eventStatus, const char* control);

private:
    QStringList m_status;
    QStringList m_eventStatus;
    QStringList m_control;
};

class HvxModuleStatusBits : public QObject, public StatusWordNames {
    Q_OBJECT
public:
    HvxModuleStatusBits();
};

class HvxChannelStatusBits : public QObject, public StatusWordNames {
    Q_OBJECT
public:
    HvxChannelStatusBits();
};
