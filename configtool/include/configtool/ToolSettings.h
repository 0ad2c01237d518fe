#pragma once
// The tool's own settings (QSettings, organisation "Vorn Instruments",
// application "vornopcconfig"): the programs it starts.
//
//   [controlPanel]
//   program=/usr/bin/can-panel        ; none: the button starts nothing
//   arguments=--line, 0               ; a list, passed as they are, no shell
//   [help]
//   program=/usr/bin/assistant        ; default: Qt Assistant

#include <QString>
#include <QStringList>

namespace configtool {

QString controlPanelProgram();
QStringList controlPanelArguments();
// The configured help program, else "assistant" from the program search
// path, else from Qt's own program directory; "assistant" when neither has it.
QString helpProgram();
// The tool's help collection, beside the program.
QString helpCollectionFile();

}  // namespace configtool
