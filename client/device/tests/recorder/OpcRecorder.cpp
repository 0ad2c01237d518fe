#include "OpcRecorder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <type_traits>

namespace opcrecorder {
namespace {

struct Answer {
    double number = 0;
    std::string text;
    bool failing = false;
    std::deque<double> upcoming;  // answered first, one per read
};

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, Answer> answers;
    std::string moduleList;
    std::string channelList;
};

State& state()
{
    static State s;
    return s;
}

std::string itemText(const char* item)
{
    return item ? std::string(item) : std::string();
}

template <typename T>
T read(const char* function, const char* item, bool* ok)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.calls.push_back({function, itemText(item), 0});
    const auto found = s.answers.find(itemText(item));
    if (ok)
        *ok = found != s.answers.end() && !found->second.failing;
    if (found == s.answers.end())
        return T{};
    double number = found->second.number;
    if (!found->second.upcoming.empty()) {
        number = found->second.upcoming.front();
        found->second.upcoming.pop_front();
    }
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, bool>)
        return static_cast<T>(number);
    else
        return static_cast<T>(static_cast<unsigned long long>(number));
}

void write(const char* function, const char* item, double value)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.calls.push_back({function, itemText(item), value});
    s.answers[itemText(item)].number = value;
}

void copyText(const std::string& text, char* buffer, std::size_t size)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

void reset()
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.calls.clear();
    s.answers.clear();
    s.moduleList.clear();
    s.channelList.clear();
}

std::vector<Call> calls()
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    return s.calls;
}

void clearCalls()
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.calls.clear();
}

void setNumber(const std::string& item, double value)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.answers[item].number = value;
}

void setText(const std::string& item, const std::string& text)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.answers[item].text = text;
}

void setFailing(const std::string& item, bool failing)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.answers[item].failing = failing;
}

void setReadSequence(const std::string& item, const std::vector<double>& values)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.answers[item].upcoming.assign(values.begin(), values.end());
}

double number(const std::string& item)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    const auto found = s.answers.find(item);
    return found == s.answers.end() ? 0 : found->second.number;
}

void setModuleList(const std::string& text)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.moduleList = text;
}

void setChannelList(const std::string& text)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.channelList = text;
}

} // namespace opcrecorder

using opcrecorder::state;

#define OPC_EXPORT extern "C" __attribute__((visibility("default")))

OPC_EXPORT void Init()
{
    std::scoped_lock hold(state().mutex);
    state().calls.push_back({"Init", "", 0});
}

OPC_EXPORT void Quit()
{
    std::scoped_lock hold(state().mutex);
    state().calls.push_back({"Quit", "", 0});
}

OPC_EXPORT bool GetBoolValue(const char* item, bool* ok) { return opcrecorder::read<bool>("GetBoolValue", item, ok); }
OPC_EXPORT unsigned char Getuw8Value(const char* item, bool* ok)
{
    return opcrecorder::read<unsigned char>("Getuw8Value", item, ok);
}
OPC_EXPORT unsigned short Getuw16Value(const char* item, bool* ok)
{
    return opcrecorder::read<unsigned short>("Getuw16Value", item, ok);
}
OPC_EXPORT unsigned int Getuw32Value(const char* item, bool* ok)
{
    return opcrecorder::read<unsigned int>("Getuw32Value", item, ok);
}
OPC_EXPORT float GetFloatValue(const char* item, bool* ok) { return opcrecorder::read<float>("GetFloatValue", item, ok); }

OPC_EXPORT void GetString(const char* item, char* buffer)
{
    std::scoped_lock hold(state().mutex);
    const std::string id = opcrecorder::itemText(item);
    state().calls.push_back({"GetString", id, 0});
    const auto found = state().answers.find(id);
    // As the real library: 1024 bytes for the bus status, 256 for any other item.
    const std::size_t size = id == "Status.CAN" ? 1024 : 256;
    opcrecorder::copyText(found == state().answers.end() ? std::string() : found->second.text, buffer, size);
}

OPC_EXPORT void GetModuleList(char* buffer)
{
    std::scoped_lock hold(state().mutex);
    state().calls.push_back({"GetModuleList", "", 0});
    opcrecorder::copyText(state().moduleList, buffer, 32768);
}

OPC_EXPORT void GetChannelList(char* buffer)
{
    std::scoped_lock hold(state().mutex);
    state().calls.push_back({"GetChannelList", "", 0});
    opcrecorder::copyText(state().channelList, buffer, 32768);
}

OPC_EXPORT void SetBoolValue(const char* item, bool value) { opcrecorder::write("SetBoolValue", item, value ? 1 : 0); }
OPC_EXPORT void Setuw8Value(const char* item, unsigned char value) { opcrecorder::write("Setuw8Value", item, value); }
OPC_EXPORT void Setuw16Value(const char* item, unsigned short value) { opcrecorder::write("Setuw16Value", item, value); }
OPC_EXPORT void Setuw32Value(const char* item, unsigned int value) { opcrecorder::write("Setuw32Value", item, value); }

// Left out of the incomplete build, which stands for a library that lacks an export.
#ifndef OPC_RECORDER_INCOMPLETE
OPC_EXPORT void SetFloatValue(const char* item, float value) { opcrecorder::write("SetFloatValue", item, value); }
#endif
