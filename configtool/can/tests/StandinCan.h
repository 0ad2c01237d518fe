#pragma once
// A scriptable stand-in for libvornpcan: the twelve exports, driven by the test.
// Every call is recorded as a line of text, in order:
//   "InitCan 0 125 vornOpcConfig"   line, bit rate, name buffer text on entry
//   "ConnectCANHw2Driver 3"
//   "ReInitCanSystem 0", "ResetCan 0", "GetCanStatus 0"
//   "LogOnOff 0200 0", "CanLogOnOff 0200 1"          id word, flag
//   "Write2Can 0000 [02]"                             id word, data bytes
//   "ReadfCan 1000", "ReadfBuff 0000"                 id word on entry
//   "WriteReadfCan 0229 [e0]", "WriteReadRTRfCan 17e8 []"
// Id words are four lowercase hexadecimal digits, data bytes two each.
// What breaks the library's contract is recorded apart (violations()): a read
// buffer or status buffer that is not all zero on entry, a send or request
// whose time text is not "00:00:00.000", a window handle other than 0.
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Frame {
    std::uint16_t id = 0;  // identifier word as ReadfCan hands it out
    std::vector<std::uint8_t> data;
};

// Back to the start: every line opens, every status is "OK", nothing is
// received or answered, the records are empty.
void reset();

std::vector<std::string> takeCalls();
std::vector<std::string> violations();

void setInitResult(bool opens);
// Text the library leaves in the name buffer when InitCan returns (none: left as it is).
void setInitName(const std::string& text);
void setStatus(int line, const std::string& text);

// Frames that ReadfCan, and those that ReadfBuff, hand out, in order. Bytes of
// the buffer beyond a frame's length are filled with 0xEE.
void receive(const Frame& frame);
void setAside(const Frame& frame);

// The answer WriteReadfCan gives to a request on the id word `requestIdWord` whose
// D0 is `command`, for every such request until changed; an empty data vector
// removes it.
void answerRead(std::uint16_t requestIdWord, std::uint8_t command, const Frame& answer);
// The answer WriteReadRTRfCan gives to a remote request on `idWord`.
void answerRemote(std::uint16_t idWord, const Frame& answer);

// The time text that reads and answers hand out.
constexpr const char* kFrameTime = "12:34:56.789";

}  // namespace standin
