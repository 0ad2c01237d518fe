/*
 * Keeps one table of answers and one list of calls behind a single mutex, shared by the test and
 * the exported functions. An exported call first passes record(), which holds it while the
 * recorder is blocked and then lists it; only after that is its answer looked up or its value
 * stored. The test fills the table beforehand, reads the calls afterwards and starts afresh with
 * reset().
 */
#include "OpcRecorder.h"
#include "RecorderState.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <type_traits>

namespace opcrecorder {
namespace {

struct Entry {
    double number = 0;
    std::string text;
    bool failing = false;
    std::deque<double> upcoming;  // answered first, one per read
};

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, Entry> answers;
    std::string moduleList;
    std::string channelList;
    bool blocked = false;
    std::condition_variable unblocked;
};

State& state()
{
    static State s;
    return s;
}

}  // namespace

namespace detail {

std::string itemText(const char* item)
{
    return item ? std::string(item) : std::string();
}

void record(const Call& call)
{
    State& s = state();
    std::unique_lock hold(s.mutex);
    // The wait releases the mutex, so setBlocked() or reset() can get in to end it. Calls still
    // waiting here are not yet in calls().
    s.unblocked.wait(hold, [&] { return !s.blocked; });
    s.calls.push_back(call);
}

Answer answer(const std::string& item)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    // operator[] would add the item and turn a missing answer into a found 0.
    const auto found = s.answers.find(item);
    if (found == s.answers.end())
        return {};
    Answer a{true, !found->second.failing, found->second.number, found->second.text};
    // With the number 5 and the sequence 1, 2 the reads give 1, 2, 5, 5. A failing item uses up
    // its sequence too.
    if (!found->second.upcoming.empty()) {
        a.number = found->second.upcoming.front();
        found->second.upcoming.pop_front();
    }
    return a;
}

void store(const std::string& item, double value)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    // A pending read sequence stays, so reads after a write get its values first. An unknown item
    // is created and counts as found from now on.
    s.answers[item].number = value;
}

std::string moduleList()
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    return s.moduleList;
}

std::string channelList()
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    return s.channelList;
}

void copyText(const std::string& text, char* buffer, std::size_t size)
{
    // One byte is kept for the terminator: 300 bytes of text for a size of 256 are cut to 255. The
    // size must be at least 1, or size - 1 wraps round.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace detail

void reset()
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.calls.clear();
    s.answers.clear();
    s.moduleList.clear();
    s.channelList.clear();
    // Calls that were waiting go on and are listed after the clearing above.
    s.blocked = false;
    s.unblocked.notify_all();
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

void setBlocked(bool blocked)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.blocked = blocked;
    s.unblocked.notify_all();
}

void setChannelList(const std::string& text)
{
    State& s = state();
    std::scoped_lock hold(s.mutex);
    s.channelList = text;
}

}  // namespace opcrecorder
