#pragma once
// Names of the bits of the 16-bit module and channel words, for the main
// window's status labels: names(word) lists the entry of every set bit from
// bit 0 upwards ("res" for unnamed bits), text(word) joins them with ",".
// Bits 16 to 31 are never named.

#include <QObject>
#include <QStringList>

class HvxModuleStatusBits : public QObject {
    Q_OBJECT
public:
    HvxModuleStatusBits();

    QStringList statusNames(quint32 status) const;
    QString statusText(quint32 status) const;
    QStringList eventStatusNames(quint32 eventStatus) const;
    QString eventStatusText(quint32 eventStatus) const;
    QStringList controlNames(quint32 control) const;
    QString controlText(quint32 control) const;

private:
    QStringList m_status;
    QStringList m_eventStatus;
    QStringList m_control;
};

class HvxChannelStatusBits : public QObject {
    Q_OBJECT
public:
    HvxChannelStatusBits();

    QStringList statusNames(quint32 status) const;
    QString statusText(quint32 status) const;
    QStringList eventStatusNames(quint32 eventStatus) const;
    QString eventStatusText(quint32 eventStatus) const;
    QStringList controlNames(quint32 control) const;
    QString controlText(quint32 control) const;

private:
    QStringList m_status;
    QStringList m_eventStatus;
    QStringList m_control;
};
