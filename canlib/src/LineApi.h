#pragma once
#include <cstdint>

#include "BusChannel.h"

// What the exports of the three libraries share. A line is a hardware
// channel 0..15; every function accepts a line that is not open.
namespace vorncan {

constexpr int kSendPauseParameter = 11;
constexpr int kAnswerTimeoutMs = 50;

// Opens the line on the bus the environment selects; true once connected.
bool openLine(int line);
void releaseLine(int line);
void resetLine(int line);

// One whole frame from a buffer [length, data...]; false when not sent.
bool sendBuffer(int line, std::uint16_t identifier, const std::uint8_t* buffer);
bool sendMessage(int line, const CanMessage& message);

bool readFrame(int line, ReceivedFrame& out);
// Arms the line's receive event and returns it (BusChannel::armReceiveEvent),
// or -1 for a line never opened.
int armReceiveEvent(int line);
bool readSetAsideFrame(int line, ReceivedFrame& out);
bool requestAnswer(int line, const CanMessage& message, const BusChannel::AnswerTest& isAnswer,
                   ReceivedFrame& answer);

// Writes the status text into the buffer (128 bytes) when one is given and
// returns it; "OK" only while the line is open and free of errors.
const char* lineStatus(int line, char* buffer128);
int hardwareParameter(int line, int parameter);
const char* versionText();

// Hands a received frame out through the exports' pointers (each may be null):
// the id word, the buffer [length, data...] (9 bytes written), the time text
// "HH:MM:SS.mmm" and the receive time.
void deliver(const ReceivedFrame& frame, std::uint32_t idWord, std::uint32_t* idWordOut, std::uint8_t* buffer,
             char* timeText, platform::FileTime* receiveTime);

}  // namespace vorncan
