/*
 * Resolves the C functions of a shared library into typed function pointers and wraps them in
 * calls that take and return C++ strings and vectors. Each constructor call looks its symbols up
 * through one handle that is opened on first use and shared from then on. A missing library or
 * symbol ends construction with an exception, so a constructed object has its pointers set.
 */
#include "OpcClient.h"

#include <dlfcn.h>

#include <stdexcept>

namespace vorntest {

namespace {

// The static handle is opened by the first call and stays open, because the bound pointers are
// valid only while the library is loaded.
void* library()
{
    // Loaded by path: under ASan dlopen loses the caller's run path.
    static void* handle = dlopen(VORN_BIN_DIR "/libOPCbind.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("cannot load libOPCbind.so: ") + dlerror());
    return handle;
}

// F is deduced from the member pointer, so the cast takes its signature from the header. dlsym
// checks the name alone, so a changed signature has to be changed there too.
template <typename F>
void bind(F& target, const char* name)
{
    void* symbol = dlsym(library(), name);
    if (!symbol)
        throw std::runtime_error(std::string("libOPCbind.so lacks ") + name);
    target = reinterpret_cast<F>(symbol);
}

// A null ok is replaced by a throwaway flag, one per thread, so the library gets a valid pointer
// either way.
bool* flag(bool* ok)
{
    static thread_local bool ignored;
    return ok ? ok : &ignored;
}

}  // namespace

OpcClient::OpcClient()
{
    bind(init_, "Init");
    bind(quit_, "Quit");
    bind(getBool_, "GetBoolValue");
    bind(getU8_, "Getuw8Value");
    bind(getU16_, "Getuw16Value");
    bind(getU32_, "Getuw32Value");
    bind(getFloat_, "GetFloatValue");
    bind(getString_, "GetString");
    bind(getModuleList_, "GetModuleList");
    bind(getChannelList_, "GetChannelList");
    bind(setBool_, "SetBoolValue");
    bind(setU8_, "Setuw8Value");
    bind(setU16_, "Setuw16Value");
    bind(setU32_, "Setuw32Value");
    bind(setFloat_, "SetFloatValue");
}

bool OpcClient::getBool(const std::string& id, bool* ok)
{
    return getBool_(id.c_str(), flag(ok));
}
unsigned char OpcClient::getU8(const std::string& id, bool* ok)
{
    return getU8_(id.c_str(), flag(ok));
}
unsigned short OpcClient::getU16(const std::string& id, bool* ok)
{
    return getU16_(id.c_str(), flag(ok));
}
unsigned int OpcClient::getU32(const std::string& id, bool* ok)
{
    return getU32_(id.c_str(), flag(ok));
}
float OpcClient::getFloat(const std::string& id, bool* ok)
{
    return getFloat_(id.c_str(), flag(ok));
}

std::string OpcClient::getString(const std::string& id)
{
    // The client's own buffer sizes: 1024 for Status.CAN, 256 otherwise.
    char buffer[1024] = {};
    getString_(id.c_str(), buffer);
    return std::string(buffer);
}

std::vector<std::string> OpcClient::moduleList()
{
    std::string buffer(32768, '\0');
    getModuleList_(buffer.data());
    // Passing c_str() cuts the text at its first NUL; otherwise the last part would carry the
    // buffer's padding.
    return splitList(buffer.c_str());
}

std::vector<std::string> OpcClient::channelList()
{
    std::string buffer(32768, '\0');
    getChannelList_(buffer.data());
    return splitList(buffer.c_str());
}

// Gives one part more than there are separators: "a;;b" becomes "a", "", "b", and an empty text
// becomes one empty part.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(';', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

}  // namespace vorntest
