#pragma once
// The C interface of the server's CAN access libraries, libvornpcan3 (PEAK
// hardware types) and libvornscan3 (SYST_USB): thirteen functions that the
// server binds by export name (server/can), and one it uses where a library
// has it (GetCanRxEvent). A line is a hardware channel
// 0..15; an id word carries the CAN identifier in bits 0-10 and the line in
// bits 12-15. The server never links these libraries, so the interface is
// given as the types of the exports. See README.md for what each one does.
#include <cstdint>

namespace vornpcan3 {

// Selects the driver for the hardware type; true when this library serves it.
using ConnectCANHw2DriverFn = bool (*)(int hardwareType);
// Opens the line; true once it is connected.
using InitCanFn = bool (*)(std::uint8_t line, std::uint8_t bitRateKbit, void* window, char* appName256);
// Releases the line (its queued frames go out first).
using ReInitCanSystemFn = void (*)(std::uint8_t line);
// Disconnects and reconnects the line's device.
using ReInitCanClientFn = void (*)(std::uint8_t line);
// Sends [0xD8 0x01] (on) or [0xD8 0x00] (off) on the identifier of the id word.
using LogOnOffFn = void (*)(std::uint16_t idWord, int on);
// Sends one frame: buffer [length, data...]; 1 when it was queued, else 0.
using Write2CanFn = int (*)(std::uint16_t idWord, const std::uint8_t* buffer, char* timeText13);
using CanDelayFn = void (*)(unsigned ms);
using CanDelayUSFn = void (*)(unsigned us);
// The library's version text.
using GetDLLVerFn = const char* (*)();
// Writes the line's status text into the buffer and returns it ("OK" while it is fine).
using GetCanStatusFn = const char* (*)(std::uint8_t line, char* text128);
// A hardware parameter of the line (11: the pause before a send, in ms).
using GetCanHwParamFn = int (*)(std::uint8_t line, int parameter);
// Disconnects and reconnects the line's device; the line stays open.
using ResetCanFn = void (*)(std::uint8_t line);
// Takes the oldest received frame without blocking: the id word with the line
// bits, the buffer as [length, data...], the receive time as a UTC FILETIME
// (100 ns since 1601-01-01).
using ReadfBuffFTimeFn = bool (*)(std::uint8_t line, std::uint32_t* idWord, std::uint8_t* buffer12,
                                  char* timeText20, std::uint64_t* receiveTime);
// Optional: arms the line's receive event and returns it, so that a reader
// can wait in poll() instead of asking again and again: a descriptor that
// turns readable once a frame is queued (at once when one is queued already),
// or -1 when the line was never opened. Reading its 8 bytes clears it. A reader
// that found the queue empty clears it, arms it, and waits; while nobody has
// armed it, arriving frames cost nothing more. It stays valid until the
// process ends.
using GetCanRxEventFn = int (*)(std::uint8_t line);

}  // namespace vornpcan3
