// The thirteen functions the server binds, and the receive event it uses when present, for the PEAK hardware types
// (libvornpcan3) or, built with VORN_CANLIB_SYST_USB, the SYST_USB type
// (libvornscan3). The id word carries the line in bits 12-15.
#include "LineApi.h"

#include "canlib/vornpcan3.h"

#include <chrono>
#include <thread>
#include <type_traits>

namespace {

// Each build answers for its own hardware types: 5 is accepted with VORN_CANLIB_SYST_USB defined,
// 3 and 4 without it.
bool driverServes(int hardwareType)
{
#ifdef VORN_CANLIB_SYST_USB
    return hardwareType == 5;
#else
    return hardwareType == 3 || hardwareType == 4;
#endif
}

}  // namespace

extern "C" {

bool ConnectCANHw2Driver(int hardwareType)
{
    return driverServes(hardwareType);
}

// Only the line counts here; the bit rate, window and name are accepted for the sake of the
// signature and ignored.
bool InitCan(std::uint8_t line, std::uint8_t /*bitRateKbit*/, void* /*window*/, char* /*appName256*/)
{
    return vorncan::openLine(line);
}

// Releases the line, where ReInitCanClient and ResetCan both go through resetLine.
void ReInitCanSystem(std::uint8_t line)
{
    vorncan::releaseLine(line);
}

void ReInitCanClient(std::uint8_t line)
{
    vorncan::resetLine(line);
}

// Sends a two-byte frame on the line named in the id word. Any nonzero on gives 0x01 as the second
// byte, and the result of the send is not passed on because the function returns nothing.
void LogOnOff(std::uint16_t idWord, int on)
{
    vorncan::CanMessage message;
    message.identifier = idWord & vorncan::kIdentifierMask;
    message.length = 2;
    message.data[0] = 0xD8;
    message.data[1] = on ? 0x01 : 0x00;
    vorncan::sendMessage(vorncan::lineOf(idWord), message);
}

int Write2Can(std::uint16_t idWord, const std::uint8_t* buffer, char* /*timeText13*/)
{
    return vorncan::sendBuffer(vorncan::lineOf(idWord), idWord & vorncan::kIdentifierMask, buffer) ? 1 : 0;
}

void CanDelay(unsigned ms)
{
    // Blocks the calling thread for at least this long.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CanDelayUS(unsigned us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

const char* GetDLLVer()
{
    return vorncan::versionText();
}

const char* GetCanStatus(std::uint8_t line, char* text128)
{
    return vorncan::lineStatus(line, text128);
}

int GetCanHwParam(std::uint8_t line, int parameter)
{
    return vorncan::hardwareParameter(line, parameter);
}

void ResetCan(std::uint8_t line)
{
    vorncan::resetLine(line);
}

// Returns false before deliver is called when no frame could be read, so the caller's buffers are
// not filled then.
bool ReadfBuffFTime(std::uint8_t line, std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20,
                    platform::FileTime* receiveTime)
{
    vorncan::ReceivedFrame frame;
    if (!vorncan::readFrame(line, frame))
        return false;
    vorncan::deliver(frame, vorncan::idWordOf(line, frame.message.identifier), idWord, buffer12, timeText20,
                     receiveTime);
    return true;
}

int GetCanRxEvent(std::uint8_t line)
{
    return vorncan::armReceiveEvent(line);
}

}  // extern "C"

// The exports must match their interface exactly.
static_assert(std::is_same_v<decltype(&ConnectCANHw2Driver), vornpcan3::ConnectCANHw2DriverFn>);
// Functions with C linkage carry no parameter types in their symbol names, so a wrong signature
// would still link and load. These checks turn it into a build error.
static_assert(std::is_same_v<decltype(&InitCan), vornpcan3::InitCanFn>);
static_assert(std::is_same_v<decltype(&ReInitCanSystem), vornpcan3::ReInitCanSystemFn>);
static_assert(std::is_same_v<decltype(&ReInitCanClient), vornpcan3::ReInitCanClientFn>);
static_assert(std::is_same_v<decltype(&LogOnOff), vornpcan3::LogOnOffFn>);
static_assert(std::is_same_v<decltype(&Write2Can), vornpcan3::Write2CanFn>);
static_assert(std::is_same_v<decltype(&CanDelay), vornpcan3::CanDelayFn>);
static_assert(std::is_same_v<decltype(&CanDelayUS), vornpcan3::CanDelayUSFn>);
static_assert(std::is_same_v<decltype(&GetDLLVer), vornpcan3::GetDLLVerFn>);
static_assert(std::is_same_v<decltype(&GetCanStatus), vornpcan3::GetCanStatusFn>);
static_assert(std::is_same_v<decltype(&GetCanHwParam), vornpcan3::GetCanHwParamFn>);
static_assert(std::is_same_v<decltype(&ResetCan), vornpcan3::ResetCanFn>);
static_assert(std::is_same_v<decltype(&ReadfBuffFTime), vornpcan3::ReadfBuffFTimeFn>);
static_assert(std::is_same_v<decltype(&GetCanRxEvent), vornpcan3::GetCanRxEventFn>);
