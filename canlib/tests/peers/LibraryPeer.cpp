// A second instance of a server CAN library in a process of its own, driven
// line by line from standard input:
//   open | send <idword> <data> | recv <ms> | answer <ms> <data> [noise]
//   | echo <count> <ms> | status | line <n> | quit
// (`line` makes another line the one that open, recv, answer and status use).
// Ids and data are hexadecimal, data as one run of byte pairs or "-" for none.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using InitCanFn = bool (*)(std::uint8_t, std::uint8_t, void*, char*);
using ReInitCanSystemFn = void (*)(std::uint8_t);
using Write2CanFn = int (*)(std::uint16_t, const std::uint8_t*, char*);
using GetCanStatusFn = const char* (*)(std::uint8_t, char*);
using ReadfBuffFTimeFn = bool (*)(std::uint8_t, std::uint32_t*, std::uint8_t*, char*, std::uint64_t*);

// Filled once by main, which turns down a library with a missing entry before reading any command,
// so the helpers call through these pointers without a null check.
struct Library {
    InitCanFn InitCan = nullptr;
    ReInitCanSystemFn ReInitCanSystem = nullptr;
    Write2CanFn Write2Can = nullptr;
    GetCanStatusFn GetCanStatus = nullptr;
    ReadfBuffFTimeFn ReadfBuffFTime = nullptr;
};

// Takes two digits at a time, so "1a2b" gives 0x1a, 0x2b. A pair that does not start with a hex
// digit makes std::stoul throw.
std::vector<std::uint8_t> parseData(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    if (text == "-")
        return bytes;
    // The bound i + 1 < size drops an odd last digit: "1a2" gives just 0x1a.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string hex(const std::uint8_t* data, int length)
{
    if (length == 0)
        return "-";
    std::string text;
    // Two hex digits and the terminating zero.
    char pair[3];
    for (int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", data[i]);
        text += pair;
    }
    return text;
}

// Lays the frame out as Write2Can takes it: the length in byte 0, the data from byte 1 on. A
// result other than 1 counts as not sent, which `echo` uses to try again.
bool send(const Library& lib, std::uint16_t idWord, const std::vector<std::uint8_t>& data)
{
    std::uint8_t buffer[12] = {static_cast<std::uint8_t>(data.size())};
    for (std::size_t i = 0; i < data.size() && i < 8; ++i)
        buffer[1 + i] = data[i];
    char timeText[13] = "00:00:00.000";
    return lib.Write2Can(idWord, buffer, timeText) == 1;
}

struct Frame {
    std::uint32_t idWord = 0;
    std::uint8_t buffer[12] = {};
    char timeText[20] = {};
    std::uint64_t fileTime = 0;
};

// Polls, because ReadfBuffFTime returns at once with or without a frame in this loop's terms: true
// ends the wait. The read comes before the deadline check, so a timeout of 0 still makes one
// attempt.
bool receive(const Library& lib, std::uint8_t line, int timeoutMs, Frame& frame)
{
    // The steady clock keeps the wait right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (lib.ReadfBuffFTime(line, &frame.idWord, frame.buffer, frame.timeText, &frame.fileTime))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: vorncanpeer <library.so> <line>\n";
        return 2;
    }
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a command.
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached through
    // dlsym on this handle.
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::cerr << ::dlerror() << "\n";
        return 2;
    }
    Library lib;
    lib.InitCan = reinterpret_cast<InitCanFn>(::dlsym(handle, "InitCan"));
    lib.ReInitCanSystem = reinterpret_cast<ReInitCanSystemFn>(::dlsym(handle, "ReInitCanSystem"));
    lib.Write2Can = reinterpret_cast<Write2CanFn>(::dlsym(handle, "Write2Can"));
    lib.GetCanStatus = reinterpret_cast<GetCanStatusFn>(::dlsym(handle, "GetCanStatus"));
    lib.ReadfBuffFTime = reinterpret_cast<ReadfBuffFTimeFn>(::dlsym(handle, "ReadfBuffFTime"));
    if (!lib.InitCan || !lib.ReInitCanSystem || !lib.Write2Can || !lib.GetCanStatus || !lib.ReadfBuffFTime) {
        std::cerr << "vorncanpeer: the library lacks an export\n";
        return 2;
    }
    auto line = static_cast<std::uint8_t>(std::stoi(argv[2]));

    std::string input;
    // End of input leaves the loop just as `quit` does, so a parent that closes the pipe also gets
    // the ReInitCanSystem call below. Answers end in std::endl because output to a pipe is
    // buffered and the parent waits for each one. An unknown command is passed over without an
    // answer.
    while (std::getline(std::cin, input)) {
        std::istringstream words(input);
        std::string command;
        words >> command;
        if (command == "open") {
            // A writable array, since InitCan takes a plain char pointer.
            char name[256] = "vorncanpeer";
            std::cout << "open " << (lib.InitCan(line, 125, nullptr, name) ? 1 : 0) << std::endl;
        } else if (command == "send") {
            // The preset "-" stays when the command has no data word, which sends a frame of
            // length 0.
            std::string id, data = "-";
            words >> id >> data;
            const bool ok =
                send(lib, static_cast<std::uint16_t>(std::stoul(id, nullptr, 16)), parseData(data));
            std::cout << "sent " << (ok ? 1 : 0) << std::endl;
        } else if (command == "recv") {
            int ms = 0;
            words >> ms;
            Frame f;
            if (receive(lib, line, ms, f))
                std::cout << "frame " << std::hex << f.idWord << std::dec << " " << int(f.buffer[0]) << " "
                          << hex(f.buffer + 1, f.buffer[0]) << " " << f.fileTime << " " << f.timeText
                          << std::endl;
            else
                std::cout << "none" << std::endl;
        } else if (command == "answer") {
            // Waits for a request, sends `noise` unrelated frames, then the answer
            // on the request's id word with bit 0 cleared.
            int ms = 0, noise = 0;
            // A missing noise count leaves noise at 0, and missing data gives an empty answer.
            std::string data;
            words >> ms >> data >> noise;
            Frame request;
            if (!receive(lib, line, ms, request)) {
                std::cout << "none" << std::endl;
                continue;
            }
            for (int i = 0; i < noise; ++i)
                send(lib, static_cast<std::uint16_t>((line << 12) | 0x7F0), {static_cast<std::uint8_t>(i)});
            // The mask also cuts the 32-bit id word to 16 bits: a request on 0x2601 is answered on
            // 0x2600.
            send(lib, static_cast<std::uint16_t>(request.idWord & 0xFFFE), parseData(data));
            std::cout << "answered " << std::hex << request.idWord << std::dec << std::endl;
        } else if (command == "echo") {
            int count = 0, ms = 0, echoed = 0;
            words >> count >> ms;
            Frame f;
            // The timeout holds for each frame, not for the whole run, as receive sets a new
            // deadline on every call. With `echo 5 100`, three frames and then silence print
            // "echoed 3".
            while (echoed < count && receive(lib, line, ms, f)) {
                std::vector<std::uint8_t> data(f.buffer + 1, f.buffer + 1 + f.buffer[0]);
                // A refused frame is offered again until it is taken, so a full send path slows
                // the echo down but loses nothing.
                while (!send(lib, static_cast<std::uint16_t>(f.idWord), data))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++echoed;
            }
            std::cout << "echoed " << echoed << std::endl;
        } else if (command == "status") {
            char text[128] = {};
            std::cout << "status " << lib.GetCanStatus(line, text) << std::endl;
        } else if (command == "line") {
            int next = 0;
            words >> next;
            // No answer is printed for this command, so the parent must not wait for one.
            line = static_cast<std::uint8_t>(next);
        } else if (command == "quit") {
            break;
        }
    }
    // Uses the line selected last, which need not be the one given at the start.
    lib.ReInitCanSystem(line);
    return 0;
}
