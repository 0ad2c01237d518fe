// The stand-in of libvornpcan (see StandinCan.h). Built twice: in full, and
// with VORNPCAN_STANDIN_PARTIAL without InitCan and CanLogOnOff and without
// the script, for the binding's handling of missing exports.
#include "StandinCan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "canlib/vornpcan.h"

namespace {

// What a test can script or inspect is held here, and the initial values are the starting state
// that reset() goes back to. A line without an entry in status reads as "OK".
struct State {
    std::vector<std::string> calls;
    std::vector<std::string> violations;
    bool initResult = true;
    // Kept apart from initName so that a test can have the name buffer overwritten with an empty
    // text too.
    bool renameOnInit = false;
    std::string initName;
    std::map<int, std::string> status;
    std::deque<standin::Frame> received;
    std::deque<standin::Frame> setAside;
    // Keyed by the full id word, line bits and bit 0 included, and by D0 of the request.
    std::map<std::pair<std::uint16_t, std::uint8_t>, standin::Frame> readAnswers;
    std::map<std::uint16_t, standin::Frame> remoteAnswers;
};

State& state()
{
    // Created on first use and shared by the exports and the scripting functions, which is how a
    // test's script reaches the calls made through the binding.
    static State s;
    return s;
}

std::string hex4(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string bytesText(const std::uint8_t* data, int length)
{
    std::string text = "[";
    for (int i = 0; i < length; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        if (i)
            text += ' ';
        text += byte;
    }
    return text + "]";
}

void record(const std::string& call)
{
    state().calls.push_back(call);
}
void violation(const std::string& what)
{
    state().violations.push_back(what);
}

bool allZero(const void* buffer, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

void checkSendTime(const char* function, const char* timeText)
{
    if (!timeText || std::strcmp(timeText, "00:00:00.000") != 0)
        violation(std::string(function) + ": time text not 00:00:00.000");
}

// A request buffer: length code at most 8, nothing after its data bytes.
int requestLength(const char* function, const std::uint8_t* buffer12)
{
    // A request buffer has twelve bytes: the length code, eight data bytes and three spare ones.
    // With length 1, the ten bytes from index 2 on must be zero. The clamped result keeps callers
    // inside the data bytes even after a length code above 8.
    const int length = buffer12[0];
    if (length > 8)
        violation(std::string(function) + ": length code above 8");
    if (!allZero(buffer12 + 1 + std::min(length, 8), 11 - std::min(length, 8)))
        violation(std::string(function) + ": bytes after the request");
    return std::min(length, 8);
}

// Hands a frame out as the library does: the id word, [length, data...], and
// junk in the data bytes the frame does not have.
void deliver(const standin::Frame& frame, std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20)
{
    // Null for answers to requests, whose id word is passed by value.
    if (idWord)
        *idWord = frame.id;
    const int length = static_cast<int>(std::min<std::size_t>(frame.data.size(), 8));
    buffer12[0] = static_cast<std::uint8_t>(length);
    // A reader that ignores the length then gets 0xEE, a visibly wrong value, instead of a
    // plausible zero.
    for (int i = 0; i < 8; ++i)
        buffer12[1 + i] = i < length ? frame.data[i] : 0xEE;
    std::strcpy(timeText20, standin::kFrameTime);
}

bool read(const char* function, std::deque<standin::Frame>& queue, std::uint32_t* idWord,
          std::uint8_t* buffer12, char* timeText20)
{
    // Recorded before the queue is checked, so an empty read appears among the calls too. The id
    // word is only recorded: it does not select frames, and whichever line asks gets the front
    // one.
    record(std::string(function) + " " + hex4(idWord ? *idWord : 0));
    if (!allZero(buffer12, 12) || !allZero(timeText20, 20))
        violation(std::string(function) + ": buffer not zeroed");
    if (queue.empty())
        return false;
    // The front frame is passed by reference, so it has to be delivered before it is removed.
    deliver(queue.front(), idWord, buffer12, timeText20);
    queue.pop_front();
    return true;
}

}  // namespace

#ifndef VORNPCAN_STANDIN_PARTIAL
namespace standin {

void reset()
{
    state() = State();
}

std::vector<std::string> takeCalls()
{
    return std::exchange(state().calls, {});
}
std::vector<std::string> violations()
{
    // Returns a copy and leaves the list in place; unlike the calls, violations pile up until
    // reset().
    return state().violations;
}

void setInitResult(bool opens)
{
    state().initResult = opens;
}
void setInitName(const std::string& text)
{
    state().renameOnInit = true;
    state().initName = text;
}
void setStatus(int line, const std::string& text)
{
    state().status[line] = text;
}

void receive(const Frame& frame)
{
    state().received.push_back(frame);
}
void setAside(const Frame& frame)
{
    state().setAside.push_back(frame);
}

void answerRead(std::uint16_t requestIdWord, std::uint8_t command, const Frame& answer)
{
    if (answer.data.empty())
        state().readAnswers.erase({requestIdWord, command});
    else
        state().readAnswers[{requestIdWord, command}] = answer;
}

void answerRemote(std::uint16_t idWord, const Frame& answer)
{
    if (answer.data.empty())
        state().remoteAnswers.erase(idWord);
    else
        state().remoteAnswers[idWord] = answer;
}

}  // namespace standin
#endif

extern "C" {

#ifndef VORNPCAN_STANDIN_PARTIAL
bool InitCan(std::uint8_t line, std::uint8_t bitRateKbit, void* window, char* name128)
{
    // The name is recorded as the caller passed it, before it may be overwritten below.
    record("InitCan " + std::to_string(line) + " " + std::to_string(bitRateKbit) + " " + name128);
    if (window)
        violation("InitCan: window handle not 0");
    if (state().renameOnInit) {
        // strncpy writes no terminator for a text of 127 characters or more, so the last byte is
        // set explicitly.
        std::strncpy(name128, state().initName.c_str(), 127);
        name128[127] = '\0';
    }
    return state().initResult;
}

void CanLogOnOff(std::uint16_t idWord, int on, char* timeText)
{
    record("CanLogOnOff " + hex4(idWord) + " " + std::to_string(on));
    checkSendTime("CanLogOnOff", timeText);
}
#endif

bool ConnectCANHw2Driver(int hardwareType)
{
    record("ConnectCANHw2Driver " + std::to_string(hardwareType));
    return true;
}

void ReInitCanSystem(std::uint8_t line)
{
    record("ReInitCanSystem " + std::to_string(line));
}

void LogOnOff(std::uint16_t idWord, int on, char* timeText)
{
    record("LogOnOff " + hex4(idWord) + " " + std::to_string(on));
    checkSendTime("LogOnOff", timeText);
}

int Write2Can(std::uint16_t idWord, const std::uint8_t* buffer, char* timeText)
{
    const int length = requestLength("Write2Can", buffer);
    record("Write2Can " + hex4(idWord) + " " + bytesText(buffer + 1, length));
    checkSendTime("Write2Can", timeText);
    return 1;
}

bool ReadfCan(std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20)
{
    return read("ReadfCan", state().received, idWord, buffer12, timeText20);
}

bool ReadfBuff(std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20)
{
    return read("ReadfBuff", state().setAside, idWord, buffer12, timeText20);
}

bool WriteReadfCan(std::uint16_t idWord, std::uint8_t* buffer12, char* timeText20)
{
    const int length = requestLength("WriteReadfCan", buffer12);
    // Request and answer share buffer12, and the time text is overwritten as well, so recording
    // and checking have to come before deliver().
    record("WriteReadfCan " + hex4(idWord) + " " + bytesText(buffer12 + 1, length));
    checkSendTime("WriteReadfCan", timeText20);
    // A request without data is looked up as command 0. The entry stays, so repeated requests get
    // the same answer; without an entry the buffer still holds the request when false is returned.
    const auto found = state().readAnswers.find({idWord, length > 0 ? buffer12[1] : std::uint8_t(0)});
    if (found == state().readAnswers.end())
        return false;
    deliver(found->second, nullptr, buffer12, timeText20);
    return true;
}

bool WriteReadRTRfCan(std::uint16_t idWord, std::uint8_t* buffer12, char* timeText20)
{
    record("WriteReadRTRfCan " + hex4(idWord) + " " + bytesText(buffer12 + 1, std::min<int>(buffer12[0], 8)));
    // The request is expected to carry no data, so the buffer must be all zero and the answer is
    // found by the id word alone.
    if (!allZero(buffer12, 12))
        violation("WriteReadRTRfCan: buffer not zeroed");
    checkSendTime("WriteReadRTRfCan", timeText20);
    const auto found = state().remoteAnswers.find(idWord);
    if (found == state().remoteAnswers.end())
        return false;
    deliver(found->second, nullptr, buffer12, timeText20);
    return true;
}

const char* GetCanStatus(std::uint8_t line, char* text128)
{
    record("GetCanStatus " + std::to_string(line));
    if (!allZero(text128, 128))
        violation("GetCanStatus: buffer not zeroed");
    const auto found = state().status.find(line);
    const std::string text = found == state().status.end() ? "OK" : found->second;
    // At most 127 characters are copied, so the terminator of a text that long is the caller's own
    // zeroed last byte, which the check above covers.
    std::strncpy(text128, text.c_str(), 127);
    return text128;
}

void ResetCan(std::uint8_t line)
{
    // Only the call is recorded; queued frames, scripted answers and the status text stay as they
    // are.
    record("ResetCan " + std::to_string(line));
}

}  // extern "C"
