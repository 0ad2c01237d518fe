#pragma once
// The CAN access library of the configuration tool, libvornpcan: twelve
// functions, bound by export name. A line is a hardware channel 0..15. An id
// word carries the CAN identifier in bits 0-10 and the line in bits 12-15; an
// id word without line bits goes to the line that InitCan opened last.
#include <cstdint>

extern "C" {

// Opens the line; true once it is connected. The name buffer is left as it is.
bool InitCan(std::uint8_t line, std::uint8_t bitRateKbit, void* window, char* name128);
// Selects the driver for the hardware type (3 PEAK_USB, 4 PEAK_PCI, 5 SYST_USB).
bool ConnectCANHw2Driver(int hardwareType);
// Releases the line; also accepts a line that is not open.
void ReInitCanSystem(std::uint8_t line);
// As LogOnOff.
void CanLogOnOff(std::uint16_t idWord, int on, char* timeText);
// Sends [0xD8 0x01] (on) or [0xD8 0x00] (off) on the identifier of the id word.
void LogOnOff(std::uint16_t idWord, int on, char* timeText);
// Sends one frame: buffer [length, data...]. 1 when it was queued, else 0.
int Write2Can(std::uint16_t idWord, const std::uint8_t* buffer, char* timeText);
// Takes the oldest received frame; never blocks. The id word comes back as the
// bare 11-bit identifier, the buffer as [length, data...], the time text as
// "HH:MM:SS.mmm" (UTC). On entry the id word's line bits select the line.
bool ReadfCan(std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20);
// Sends the request and waits about 50 ms for the first frame whose identifier
// matches the request's module (identifier & 0x7F8); the answer replaces the buffer.
bool WriteReadfCan(std::uint16_t idWord, std::uint8_t* buffer12, char* timeText20);
// As ReadfCan, for the frames that the two waiting calls passed over, in order.
bool ReadfBuff(std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20);
// Sends a remote request (length code from buffer[0]) and waits about 50 ms
// for the data frame of that identifier.
bool WriteReadRTRfCan(std::uint16_t idWord, std::uint8_t* buffer12, char* timeText20);
// Writes the line's status text into the buffer and returns it: exactly "OK"
// while the line is open and free of errors.
const char* GetCanStatus(std::uint8_t line, char* text128);
// Disconnects and reconnects the line's device; the line stays open.
void ResetCan(std::uint8_t line);

}  // extern "C"

namespace vornpcan {
using InitCanFn = decltype(&InitCan);
using ConnectCANHw2DriverFn = decltype(&ConnectCANHw2Driver);
using ReInitCanSystemFn = decltype(&ReInitCanSystem);
using CanLogOnOffFn = decltype(&CanLogOnOff);
using LogOnOffFn = decltype(&LogOnOff);
using Write2CanFn = decltype(&Write2Can);
using ReadfCanFn = decltype(&ReadfCan);
using WriteReadfCanFn = decltype(&WriteReadfCan);
using ReadfBuffFn = decltype(&ReadfBuff);
using WriteReadRTRfCanFn = decltype(&WriteReadRTRfCan);
using GetCanStatusFn = decltype(&GetCanStatus);
using ResetCanFn = decltype(&ResetCan);
}  // namespace vornpcan
