/*
 * Offers the operations on a CAN line by its number and passes them to the BusChannel that Runtime
 * holds for it. openLine obtains the channel, reads the bus and send pause from the environment
 * and hands both over. The other line functions only look up an existing channel, so they can be
 * called before an open.
 */
#include "LineApi.h"

#include "BusSelection.h"
#include "Runtime.h"

#include <cstdio>
#include <cstring>

#ifndef VORN_CANLIB_VERSION
#define VORN_CANLIB_VERSION "0.0.0.0"
#endif

namespace vorncan {

namespace {

// Null is an ordinary result here; callers turn it into false, -1, 0 or "NOT OPEN", or do nothing.
BusChannel* existing(int line)
{
    return Runtime::instance().existingChannel(line);
}

}  // namespace

bool openLine(int line)
{
    BusChannel* channel = Runtime::instance().channel(line);
    if (!channel)
        return false;
    // A connected line keeps its settings: the environment is read again only when the line is not
    // both open and connected.
    if (channel->isOpen() && channel->isConnected())
        return true;

    std::string error;
    const auto bus = selectBus(line, processEnv, &error);
    if (!bus) {
        // The bool result cannot carry the reason, and channel->open() is not reached, so the text
        // is stored on the channel from here.
        channel->setOpenFailure(error);
        return false;
    }
    LineSettings settings;
    settings.bus = *bus;
    settings.sendPauseMs = configuredSendPauseMs(processEnv);
    if (!channel->open(settings))
        return false;
    Runtime::instance().lineConnected();
    return true;
}

void releaseLine(int line)
{
    if (BusChannel* channel = existing(line))
        channel->release();
}

void resetLine(int line)
{
    if (BusChannel* channel = existing(line))
        channel->reset();
}

bool sendBuffer(int line, std::uint16_t identifier, const std::uint8_t* buffer)
{
    CanMessage message;
    // A null buffer or a length above 8 ends here without touching the channel. The remote flag
    // keeps its default, so this path sends data frames only.
    if (!messageFromBuffer(identifier, buffer, message))
        return false;
    return sendMessage(line, message);
}

bool sendMessage(int line, const CanMessage& message)
{
    BusChannel* channel = existing(line);
    return channel && channel->send(message);
}

bool readFrame(int line, ReceivedFrame& out)
{
    BusChannel* channel = existing(line);
    return channel && channel->receive(out);
}

int armReceiveEvent(int line)
{
    BusChannel* channel = existing(line);
    return channel ? channel->armReceiveEvent() : -1;
}

bool readSetAsideFrame(int line, ReceivedFrame& out)
{
    BusChannel* channel = existing(line);
    return channel && channel->receiveSetAside(out);
}

bool requestAnswer(int line, const CanMessage& message, const BusChannel::AnswerTest& isAnswer,
                   ReceivedFrame& answer)
{
    BusChannel* channel = existing(line);
    return channel && channel->request(message, isAnswer, kAnswerTimeoutMs, answer);
}

const char* lineStatus(int line, char* buffer128)
{
    BusChannel* channel = existing(line);
    std::string reason;
    const char* text = channel ? channel->statusText(&reason) : "NOT OPEN";
    // Without a buffer the reason is left out, since the joined string would not outlive this
    // call.
    if (!buffer128)
        return text;
    const std::string full = reason.empty() ? std::string(text) : std::string(text) + ": " + reason;
    // strncpy adds no NUL when it cuts a long text, hence the explicit one; a shorter text is
    // padded with zeros.
    std::strncpy(buffer128, full.c_str(), 127);
    buffer128[127] = '\0';
    return buffer128;
}

int hardwareParameter(int line, int parameter)
{
    // A 0 is ambiguous: another parameter, a line without a channel and a pause of zero all give
    // it.
    if (parameter != kSendPauseParameter)
        return 0;
    BusChannel* channel = existing(line);
    return channel ? channel->sendPauseMs() : 0;
}

const char* versionText()
{
    return VORN_CANLIB_VERSION;
}

void deliver(const ReceivedFrame& frame, std::uint32_t idWord, std::uint32_t* idWordOut, std::uint8_t* buffer,
             char* timeText, platform::FileTime* receiveTime)
{
    if (idWordOut)
        *idWordOut = idWord;
    if (buffer)
        writeBuffer(frame.message, buffer);
    // Needs no check here, because writeTimeText itself ignores a null buffer.
    writeTimeText(frame.time, timeText);
    if (receiveTime)
        *receiveTime = frame.time;
}

}  // namespace vorncan
