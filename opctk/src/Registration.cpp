/*
 * Reads registration switches from the command line and writes or removes the server's keys in the
 * registry store under HKEY_CLASSES_ROOT. Both directions start from the same identity: an
 * unusable class id fails the call, while an unusable program id is passed over. No state is kept
 * between calls, as each one makes its own Registry object.
 */
#include "Registration.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/Registry.h"

namespace opctk::detail {

namespace {

const char* const kHive = "HKEY_CLASSES_ROOT";

std::string lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can have.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A program id or class id becomes one key name: it must not reach into
// another key or section.
bool usableKeyName(const std::string& name)
{
    // An empty class id would leave just "CLSID\" as the key, which is not a key of this server
    // alone.
    return !name.empty() && name.find_first_of("\\/[]\r\n=") == std::string::npos;
}

}  // namespace

RegistrationRequest registrationRequest(const std::string& commandLine)
{
    std::istringstream words(commandLine);
    std::string w;
    while (words >> w) {
        // A quoted word ("/RegServer") counts as well.
        if (w.size() >= 2 && w.front() == '"' && w.back() == '"')
            w = w.substr(1, w.size() - 2);
        // The first switch found decides; words after it are not looked at.
        const std::string l = lower(w);
        if (l == "/regserver" || l == "-regserver")
            return RegistrationRequest::Register;
        if (l == "/unregserver" || l == "-unregserver")
            return RegistrationRequest::Unregister;
    }
    return RegistrationRequest::None;
}

bool registerServer(const Application::Identity& id, const std::string& programPath)
{
    if (!usableKeyName(id.clsid))
        return false;
    platform::Registry reg;
    const std::string classKey = "CLSID\\" + id.clsid;
    // The && chain stops at the first write that fails. What was written before it stays in the
    // store.
    bool ok = reg.writeString(kHive, classKey, "Description", id.description) &&
              reg.writeString(kHive, classKey, "LocalServer32", programPath);
    if (ok && usableKeyName(id.progId)) {
        ok = reg.writeString(kHive, classKey, "ProgID", id.progId) &&
             reg.writeString(kHive, id.progId, "Description", id.description) &&
             reg.writeString(kHive, id.progId, "CLSID", id.clsid);
    }
    if (ok && usableKeyName(id.verIndProgId)) {
        ok = reg.writeString(kHive, classKey, "VersionIndependentProgID", id.verIndProgId) &&
             reg.writeString(kHive, id.verIndProgId, "Description", id.description) &&
             reg.writeString(kHive, id.verIndProgId, "CLSID", id.clsid);
        // CurVer points at the versioned program id, so it is written only when that id got a key
        // of its own above.
        if (ok && usableKeyName(id.progId))
            ok = reg.writeString(kHive, id.verIndProgId, "CurVer", id.progId);
    }
    return ok;
}

bool unregisterServer(const Application::Identity& id)
{
    if (!usableKeyName(id.clsid))
        return false;
    platform::Registry reg;
    // Removing a key that is not there counts as done.
    bool ok = reg.removeKey(kHive, "CLSID\\" + id.clsid);
    // The call stands left of && so that the removal is still tried after an earlier one failed,
    // while the failure stays in the result.
    if (usableKeyName(id.progId))
        ok = reg.removeKey(kHive, id.progId) && ok;
    if (usableKeyName(id.verIndProgId))
        ok = reg.removeKey(kHive, id.verIndProgId) && ok;
    return ok;
}

}  // namespace opctk::detail
