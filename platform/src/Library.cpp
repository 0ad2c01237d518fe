/*
 * Maps Windows library names to shared object names and loads them, keeping the handle, the path
 * that worked or the error text. A bare name is tried beside the program first, then through the
 * dynamic linker's own search; a name with a directory goes straight to dlopen(). symbol() yields
 * null until a load has succeeded.
 */
#include "platform/Library.h"

#include "platform/Paths.h"
#include "TextCase.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

std::string platformLibraryName(const std::string& windowsName)
{
    const auto slash = windowsName.find_last_of("/\\");
    const std::string directory =
        slash == std::string::npos ? std::string() : windowsName.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? windowsName : windowsName.substr(slash + 1);

    const auto endsWith = [&base](const std::string& suffix) {
        return base.size() >= suffix.size() &&
               detail::equalsIgnoringCase(base.substr(base.size() - suffix.size()), suffix);
    };
    // The suffix test ignores case, and such a name goes back untouched, backslashes included.
    if (endsWith(".so"))
        return windowsName;  // already the platform's name
    if (endsWith(".dll"))
        base.resize(base.size() - 4);
    // The prefix belongs to the file name, not the path: "bin\Foo.DLL" splits into "bin\" and
    // "Foo", and ends as "bin/libFoo.so".
    std::string mapped = directory + "lib" + base + ".so";
    for (char& c : mapped)
        if (c == '\\')
            c = '/';
    return mapped;
}

bool Library::load(const std::string& windowsName)
{
    const std::string name = platformLibraryName(windowsName);
    // Libraries are never unloaded: threads of a library may still run when its user goes.
    const int flags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

    std::string besideError;
    if (name.find('/') == std::string::npos) {
        const std::string directory = programDirectory();
        if (!directory.empty()) {
            const std::string beside = directory + "/" + name;
            if (void* handle = ::dlopen(beside.c_str(), flags)) {
                handle_ = handle;
                path_ = beside;
                error_.clear();
                return true;
            }
            // A library that is there but does not load (a missing dependency, say) is worth telling.
            if (::access(beside.c_str(), F_OK) == 0) {
                // dlerror() has to be read before the next dlopen(), which would replace the
                // message.
                const char* reason = ::dlerror();
                besideError = reason ? reason : beside;
            }
        }
    }
    if (void* handle = ::dlopen(name.c_str(), flags)) {
        handle_ = handle;
        path_ = name;
        error_.clear();
        return true;
    }
    const char* reason = ::dlerror();
    // A failed load also forgets an earlier library, so symbol() cannot answer from the old one.
    handle_ = nullptr;
    path_.clear();
    error_ = reason ? reason : ("cannot load " + name);
    if (!besideError.empty())
        error_ = besideError + "; " + error_;
    return false;
}

void* Library::symbol(const char* name) const
{
    if (!handle_ || !name)
        return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace platform
