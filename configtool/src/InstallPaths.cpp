/*
 * Both file paths go through installPath, which asks the platform layer for the directory at each
 * call and resolves a fixed relative name in it, so no path is cached.
 */
#include "configtool/InstallPaths.h"

#include <QDir>

#include "platform/Paths.h"

namespace configtool {

namespace {

QString installPath(const char* relativeName)
{
    return QString::fromStdString(platform::resolveInstallPath(platform::installDirectory(), relativeName));
}

}  // namespace

QString installDirectory()
{
    return QString::fromStdString(platform::installDirectory());
}

QString serverIniPath()
{
    return installPath("vornOpcServer.ini");
}

QString defaultOpcConfigPath()
{
    return QDir::toNativeSeparators(installPath("Cfg\\OpcConfig.txt"));
}

}  // namespace configtool
