// A CAN library that lacks some of the server's exports (chosen at build time)
// and counts every call made into it: the binding must make none.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<int> calls{0};
}

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int vornTestCallCount()
{
    return calls.load();
}

#ifndef LACKS_CONNECT_AND_INIT
EXPORT bool ConnectCANHw2Driver(int)
{
    ++calls;
    return true;
}
EXPORT bool InitCan(std::uint8_t, std::uint8_t, void*, char*)
{
    ++calls;
    return true;
}
#endif
EXPORT void ReInitCanSystem(std::uint8_t)
{
    ++calls;
}
EXPORT void ReInitCanClient(std::uint8_t)
{
    ++calls;
}
EXPORT void LogOnOff(std::uint16_t, int)
{
    ++calls;
}
EXPORT int Write2Can(std::uint16_t, const std::uint8_t*, char*)
{
    ++calls;
    return 1;
}
EXPORT void CanDelay(unsigned)
{
    ++calls;
}
EXPORT void CanDelayUS(unsigned)
{
    ++calls;
}
EXPORT const char* GetDLLVer()
{
    ++calls;
    return "0";
}
EXPORT const char* GetCanStatus(std::uint8_t, char*)
{
    ++calls;
    return "OK";
}
EXPORT int GetCanHwParam(std::uint8_t, int)
{
    ++calls;
    return 0;
}
EXPORT void ResetCan(std::uint8_t)
{
    ++calls;
}
#ifndef LACKS_READ
EXPORT bool ReadfBuffFTime(std::uint8_t, std::uint32_t*, std::uint8_t*, char*, std::uint64_t*)
{
    ++calls;
    return false;
}
#endif
