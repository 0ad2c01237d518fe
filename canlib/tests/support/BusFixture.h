#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "VirtualBus.h"
#include "canlib/vornpcan.h"
#include "configtool/can/CanLibraryEntries.h"
#include "server/CANLibrary.h"

namespace vorncantest {

using vorntest::ChildProcess;
using Bytes = std::vector<std::uint8_t>;

// Generous bound for a frame, a peer's answer or a line state that comes,
// also under the sanitizers on a loaded machine: only a fault reaches it.
constexpr std::chrono::milliseconds kBusWait{60000};
constexpr int kBusWaitMs = static_cast<int>(kBusWait.count());

// Loads the built server libraries by their path, so that the binding then
// finds them by name: under ASan, dlopen is intercepted and loses the test
// program's run path.
void preloadServerLibraries();

// The twelve functions of the tool's library, bound from its file as the tool binds them.
using ToolLibrary = CanLibraryEntries;
ToolLibrary loadToolLibrary();

// A frame as a peer or a test saw it.
struct SeenFrame {
    std::uint32_t idWord = 0;
    Bytes data;
    std::uint64_t fileTime = 0;
    std::string timeText;
};

std::string hexOf(const Bytes& data);  // "-" for none
// Parses "frame <idword> <length> <data> <filetime> <timetext>" of the library peer.
bool parsePeerFrame(const std::string& line, SeenFrame& frame);

// A second server library instance in its own process, opened on the line
// (it hosts the line's virtual bus when it opens first).
std::unique_ptr<ChildProcess> startLibraryPeer(int line, const std::string& library = "libvornpcan3.so");
// A plain Qt client on the line's virtual bus, connected.
std::unique_ptr<ChildProcess> startQtPeer(int base, int line);

// Polls ReadfBuffFTime until a frame comes or the time is up.
bool readFrame(const CANLibrary& lib, std::uint8_t line, int timeoutMs, SeenFrame& frame);
// Write2Can of [length, data...].
int writeFrame(const CANLibrary& lib, std::uint16_t idWord, const Bytes& data);

// A frame from this process to the library peer that hosts the bus, waited
// for there. A virtual bus client counts as connected once its TCP connection
// is up, a moment before the host relays to it: after this, it does.
bool handshake(const CANLibrary& lib, ChildProcess& libraryPeer, std::uint16_t idWord);

// "HH:MM:SS.mmm" of a FILETIME, computed here independently of the library.
std::string utcTimeOfDay(std::uint64_t fileTime);

}  // namespace vorncantest
