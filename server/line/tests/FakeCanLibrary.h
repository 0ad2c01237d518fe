#pragma once
// A CAN library table whose functions record into one global fake bus.
#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "server/CANLibrary.h"
#include "server/CanFrame.h"

struct SentFrame {
    std::uint16_t idWord = 0;
    std::vector<std::uint8_t> bytes;  // data bytes, without the length
    std::string timeText;             // as handed to Write2Can

    bool operator==(const SentFrame& o) const { return idWord == o.idWord && bytes == o.bytes; }
};

inline std::ostream& operator<<(std::ostream& os, const SentFrame& f)
{
    const char* hex = "0123456789abcdef";
    os << "id " << hex[(f.idWord >> 12) & 15] << hex[(f.idWord >> 8) & 15] << hex[(f.idWord >> 4) & 15]
       << hex[f.idWord & 15] << " [";
    for (auto b : f.bytes)
        os << ' ' << hex[b >> 4] << hex[b & 15];
    return os << " ]";
}

struct ReceivedFrame {
    std::uint32_t idWord = 0;
    std::vector<std::uint8_t> bytes;
    platform::FileTime time = 0;
};

struct FakeCanBus {
    std::mutex lock;
    // Results the library gives.
    bool connectResult = true;
    bool initResult = true;
    const char* version = "fake 1.0";
    std::string status = "OK";
    bool takesFrames = true;  // false: Write2Can takes no frame and records none
    int hardwareParameter = 0;
    std::deque<ReceivedFrame> incoming;
    int readAttempts = 0;    // ReadfBuffFTime calls
    int timeTextsAsked = 0;  // frames read with a time text buffer
    // What the line asked for, in order.
    std::vector<std::string> calls;
    std::vector<SentFrame> sent;
    std::string initAppName;
    int initLine = -1;
    int initBitRate = -1;
    void* initWindow = nullptr;
    // Runs inside ResetCan (after it was recorded).
    std::function<void()> onReset;
    // The receive event GetCanRxEvent arms and gives (an eventfd), set as the
    // real library sets it: by the first frame queued once it is armed.
    const int receiveEvent;
    bool receiveArmed = false;
    int receiveArms = 0;  // GetCanRxEvent calls

    FakeCanBus();

    void reset();
    std::vector<SentFrame> sentFrames();
    std::vector<std::string> callNames();
    void receive(std::uint32_t idWord, std::vector<std::uint8_t> bytes, platform::FileTime time = 0);
};

FakeCanBus& fakeBus();
// With a receive event, as the real libraries have, or without, as an older one.
std::unique_ptr<CANLibrary> makeFakeLibrary(bool withReceiveEvent = true);

SentFrame frameOf(std::uint16_t idWord, std::vector<std::uint8_t> bytes);
CanFrame makeFrame(std::uint16_t idWord, std::vector<std::uint8_t> bytes, int expectedAnswers = 0);
