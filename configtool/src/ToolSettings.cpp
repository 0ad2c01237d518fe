/*
 * Names the outside programs the tool uses and the place of its help collection, reading QSettings
 * afresh at each call so that a changed value counts at once.
 */
#include "configtool/ToolSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>

namespace configtool {

namespace {

QSettings settings()
{
    return QSettings("Vorn Instruments", "vornopcconfig");
}

}  // namespace

QString controlPanelProgram()
{
    return settings().value("controlPanel/program").toString();
}

QStringList controlPanelArguments()
{
    return settings().value("controlPanel/arguments").toStringList();
}

QString helpProgram()
{
    const QString configured = settings().value("help/program").toString();
    if (!configured.isEmpty())
        return configured;
    const QString assistant = "assistant";
    if (!QStandardPaths::findExecutable(assistant).isEmpty())
        return assistant;
    // Reached when the search path holds no such program; the folder of Qt's own programs is tried
    // next.
    const QString besideQt = QLibraryInfo::location(QLibraryInfo::BinariesPath) + "/" + assistant;
    if (QFileInfo(besideQt).isExecutable())
        return besideQt;
    // The bare name comes back even when nothing was found, so the result is never empty.
    return assistant;
}

QString helpCollectionFile()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("vornOpcConfig.qhc");
}

}  // namespace configtool
