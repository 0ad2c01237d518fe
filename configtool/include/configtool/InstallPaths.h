#pragma once
// Paths in the server's installation directory, read anew from the registry
// store for every path built. Names inside the directory are matched without
// regard to case; an empty directory means the working directory.

#include <QString>

namespace configtool {

QString installDirectory();
QString serverIniPath();         // vornOpcServer.ini
QString defaultOpcConfigPath();  // Cfg/OpcConfig.txt, native separators

}  // namespace configtool
