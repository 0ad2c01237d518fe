// The twelve functions the configuration tool binds (libvornpcan).
#include "canlib/vornpcan.h"

#include "LineApi.h"

#include <atomic>

namespace {

std::atomic<int> lastOpenedLine{0};

// The line of an id word: its line bits, else the line InitCan opened last.
int lineFor(std::uint32_t idWord)
{
    const int line = vorncan::lineOf(idWord);
    return line != 0 ? line : lastOpenedLine.load();
}

// Drops the lowest three identifier bits, so 0x120 to 0x127 all compare as 0x120.
constexpr std::uint16_t kModuleMask = 0x7F8;

void sendLogOnOff(std::uint16_t idWord, int on)
{
    vorncan::CanMessage message;
    message.identifier = idWord & vorncan::kIdentifierMask;
    message.length = 2;
    message.data[0] = 0xD8;
    message.data[1] = on ? 0x01 : 0x00;
    vorncan::sendMessage(lineFor(idWord), message);
}

// Common body of ReadfCan and ReadfBuff, which differ in whether the frame comes from the normal
// or the set-aside store.
bool read(bool setAside, std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20)
{
    // The id word is read for its line before deliver receives the same pointer for output. A null
    // pointer selects the line opened last.
    const int line = lineFor(idWord ? *idWord : 0);
    vorncan::ReceivedFrame frame;
    const bool got = setAside ? vorncan::readSetAsideFrame(line, frame) : vorncan::readFrame(line, frame);
    if (!got)
        return false;
    vorncan::deliver(frame, frame.message.identifier, idWord, buffer12, timeText20, nullptr);
    return true;
}

}  // namespace

extern "C" {

bool InitCan(std::uint8_t line, std::uint8_t /*bitRateKbit*/, void* /*window*/, char* /*name128*/)
{
    if (!vorncan::openLine(line))
        return false;
    // Set after a successful open only, so a failed one leaves the earlier default line in place.
    lastOpenedLine = line;
    return true;
}

bool ConnectCANHw2Driver(int hardwareType)
{
    return hardwareType == 3 || hardwareType == 4 || hardwareType == 5;
}

void ReInitCanSystem(std::uint8_t line)
{
    vorncan::releaseLine(line);
}

void CanLogOnOff(std::uint16_t idWord, int on, char* /*timeText*/)
{
    sendLogOnOff(idWord, on);
}

void LogOnOff(std::uint16_t idWord, int on, char* /*timeText*/)
{
    sendLogOnOff(idWord, on);
}

int Write2Can(std::uint16_t idWord, const std::uint8_t* buffer, char* /*timeText*/)
{
    return vorncan::sendBuffer(lineFor(idWord), idWord & vorncan::kIdentifierMask, buffer) ? 1 : 0;
}

bool ReadfCan(std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20)
{
    return read(false, idWord, buffer12, timeText20);
}

bool ReadfBuff(std::uint32_t* idWord, std::uint8_t* buffer12, char* timeText20)
{
    return read(true, idWord, buffer12, timeText20);
}

// The buffer holds the request on entry and the answer on success. An answer is any frame whose
// identifier equals the request's apart from the lowest three bits: a request on 0x123 accepts
// 0x125 but not 0x128.
bool WriteReadfCan(std::uint16_t idWord, std::uint8_t* buffer12, char* timeText20)
{
    vorncan::CanMessage request;
    if (!vorncan::messageFromBuffer(idWord & vorncan::kIdentifierMask, buffer12, request))
        return false;
    const std::uint16_t module = request.identifier & kModuleMask;
    vorncan::ReceivedFrame answer;
    if (!vorncan::requestAnswer(
            lineFor(idWord), request,
            [module](const vorncan::CanMessage& m) { return (m.identifier & kModuleMask) == module; },
            answer))
        return false;
    vorncan::deliver(answer, answer.message.identifier, nullptr, buffer12, timeText20, nullptr);
    return true;
}

bool WriteReadRTRfCan(std::uint16_t idWord, std::uint8_t* buffer12, char* timeText20)
{
    // The first byte is the length to request and must be checked before it is used. The data
    // bytes are not read, as a remote frame carries none.
    if (!buffer12 || buffer12[0] > vorncan::kMaxLength)
        return false;
    vorncan::CanMessage request;
    request.identifier = idWord & vorncan::kIdentifierMask;
    request.remote = true;
    request.length = buffer12[0];
    const std::uint16_t identifier = request.identifier;
    vorncan::ReceivedFrame answer;
    // Unlike WriteReadfCan, this takes an answer with exactly the requested identifier.
    if (!vorncan::requestAnswer(
            lineFor(idWord), request,
            [identifier](const vorncan::CanMessage& m) { return m.identifier == identifier; }, answer))
        return false;
    vorncan::deliver(answer, answer.message.identifier, nullptr, buffer12, timeText20, nullptr);
    return true;
}

const char* GetCanStatus(std::uint8_t line, char* text128)
{
    return vorncan::lineStatus(line, text128);
}

void ResetCan(std::uint8_t line)
{
    vorncan::resetLine(line);
}

}  // extern "C"
