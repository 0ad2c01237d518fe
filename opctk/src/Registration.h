#pragma once
#include <string>

#include "opctk/Application.h"

namespace opctk::detail {

enum class RegistrationRequest { None, Register, Unregister };

// "/RegServer", "-RegServer", "/UnregServer", "-UnregServer" (any case) among
// the blank-separated words of the command line.
RegistrationRequest registrationRequest(const std::string& commandLine);

// Writes or removes the server's identity in the registry store:
//   HKEY_CLASSES_ROOT\CLSID\<clsid>: Description, ProgID, VersionIndependentProgID, LocalServer32
//   HKEY_CLASSES_ROOT\<progId>: Description, CLSID
//   HKEY_CLASSES_ROOT\<verIndProgId>: Description, CLSID, CurVer
// False when the identity has no class id or the store cannot be written.
bool registerServer(const Application::Identity& id, const std::string& programPath);
bool unregisterServer(const Application::Identity& id);

}  // namespace opctk::detail
