#pragma once
// The status cell of a channel table row: a short text and a background
// colour chosen from the channel's control and status words. Measurement
// modules (device class 90) show their measurement mode instead.

#include <QColor>
#include <QString>
#include <QStringList>

struct ChannelStatusCell {
    QString text;  // translated in the main window's context
    QColor colour;
};

ChannelStatusCell channelStatusCell(int deviceClass, quint32 control, quint32 status);

// Every text the status cell can show, for sizing its column.
QStringList channelStatusTexts();
