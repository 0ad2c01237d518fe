/*
 * Connects a test with a CAN library loaded in its own process and with helper processes on the
 * same virtual bus. The helpers are handed out only after their first answer shows that they are
 * open or connected; otherwise the caller gets null. Frames reach the test in two ways, polled
 * from the library by readFrame or parsed from a peer's text by parsePeerFrame, and both fill a
 * SeenFrame so that they can be compared. The handshake uses both sides, sending through the
 * library and waiting for the peer's report.
 */
#include "BusFixture.h"

#include "platform/Clock.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <sstream>
#include <thread>

namespace vorncantest {

void preloadServerLibraries()
{
    // The results are not checked, so a library that fails to load is passed over here without a
    // message.
    for (const char* name : {"libvornpcan3.so", "libvornscan3.so"})
        ::dlopen((binDir() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

ToolLibrary loadToolLibrary()
{
    const std::string path = binDir() + "/libvornpcan.so";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // A failed load gives an empty ToolLibrary, which the caller has to check for.
    if (!handle)
        return {};
    return bindCanLibraryEntries([handle](const char* name) { return ::dlsym(handle, name); });
}

std::string hexOf(const Bytes& data)
{
    if (data.empty())
        return "-";
    std::string text;
    char pair[3];
    for (std::uint8_t b : data) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// For "frame 1123 2 0a0b 5 00:00:00.000" the id word is 0x1123 and the data 0x0a, 0x0b. On false,
// frame may already be partly overwritten.
bool parsePeerFrame(const std::string& line, SeenFrame& frame)
{
    std::istringstream words(line);
    std::string word, id, data;
    int length = -1;
    words >> word >> id >> length >> data >> frame.fileTime >> frame.timeText;
    if (word != "frame" || !words)
        return false;
    frame.idWord = static_cast<std::uint32_t>(std::stoul(id, nullptr, 16));
    frame.data.clear();
    if (data != "-")
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            frame.data.push_back(static_cast<std::uint8_t>(std::stoul(data.substr(i, 2), nullptr, 16)));
    // Catches data that does not match its stated length, such as length 2 with "0a".
    return static_cast<int>(frame.data.size()) == length;
}

std::unique_ptr<ChildProcess> startLibraryPeer(int line, const std::string& library)
{
    auto peer = std::make_unique<ChildProcess>(
        VORN_CANPEER, std::vector<std::string>{binDir() + "/" + library, std::to_string(line)});
    peer->sendLine("open");
    const auto answer = peer->nextLine(kBusWait);
    // The peer prints "open 0" when InitCan refuses the line, which also ends in null here.
    if (!answer || *answer != "open 1")
        return nullptr;
    return peer;
}

std::unique_ptr<ChildProcess> startQtPeer(int base, int line)
{
    auto peer = std::make_unique<ChildProcess>(
        VORN_CANQTPEER, std::vector<std::string>{"virtualcan", virtualInterface(base, line)});
    const auto answer = peer->nextLine(kBusWait);
    if (!answer || *answer != "ready")
        return nullptr;
    return peer;
}

// Reads once before looking at the deadline, so a timeout of 0 takes a frame that is already
// there. On false, frame is unchanged.
bool readFrame(const CANLibrary& lib, std::uint8_t line, int timeoutMs, SeenFrame& frame)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::uint32_t idWord = 0;
        std::uint8_t buffer[12] = {};
        char timeText[20] = {};
        platform::FileTime fileTime = 0;
        if (lib.ReadfBuffFTime(line, &idWord, buffer, timeText, &fileTime)) {
            frame.idWord = idWord;
            // A length byte above 8 is cut to the 8 data bytes a classic CAN frame can hold.
            frame.data.assign(buffer + 1, buffer + 1 + std::min<int>(buffer[0], 8));
            frame.fileTime = fileTime;
            frame.timeText = timeText;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int writeFrame(const CANLibrary& lib, std::uint16_t idWord, const Bytes& data)
{
    std::uint8_t buffer[12] = {static_cast<std::uint8_t>(data.size())};
    std::copy(data.begin(), data.end(), buffer + 1);
    char timeText[13] = "00:00:00.000";
    return lib.Write2Can(idWord, buffer, timeText);
}

std::string utcTimeOfDay(std::uint64_t fileTime)
{
    using namespace std::chrono;
    // A FILETIME counts 100 ns steps from 1601; the constant is the distance to 1970, and 10000
    // steps make a millisecond. A value 36610010000 above it gives 3661001 ms, so "01:01:01.001".
    const sys_time<milliseconds> when{
        milliseconds((static_cast<std::int64_t>(fileTime) - 116444736000000000LL) / 10000)};
    // floor goes to the midnight before, so the time of day is not negative for dates before 1970
    // either.
    const hh_mm_ss<milliseconds> time{when - floor<days>(when)};
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return text;
}

bool handshake(const CANLibrary& lib, ChildProcess& libraryPeer, std::uint16_t idWord)
{
    if (writeFrame(lib, idWord, {0x7E}) != 1)
        return false;
    libraryPeer.sendLine("recv " + std::to_string(kBusWaitMs));
    const auto seen = libraryPeer.nextLine(kBusWait);
    // Any frame passes, as its id and data are not compared; "none" or no answer gives false.
    return seen && seen->rfind("frame ", 0) == 0;
}

}  // namespace vorncantest
