#pragma once
#include <string>

namespace platform {

// Resolves a Windows-style relative name below a directory: backslashes become
// '/', and every component is matched without regard to case against what
// exists (the exact spelling first, else the first match in directory order; a
// component that does not exist is kept as written, and so is all below it).
// An empty directory means the working directory: the result is then relative.
// Example: resolveInstallPath("/opt/vorn", "\\cfg\\res.cfg") -> "/opt/vorn/Cfg/res.cfg".
std::string resolveInstallPath(const std::string& directory, const std::string& relativeName);

// The installation directory: the string value initQMA_QMB_QCR_Svr_DA30 of
// HKEY_LOCAL_MACHINE "SOFTWARE\vornOPCServer\" in the registry store; empty when missing.
std::string installDirectory();

// Directory of the running program (where build/bin programs find their libraries).
std::string programDirectory();

}  // namespace platform
