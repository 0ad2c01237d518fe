#include "client/device/OpcBinding.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The thread whose calls are bounded, and its budget (0: none).
std::atomic<std::thread::id> boundThread{};
std::atomic<long long> boundBudgetMs{0};

// A call that has waited this long for its answer has hung: the library's
// own time-out is longer, and the longest call the server serves, even on a
// busy machine, far shorter. A call that merely misses a bounded thread's
// budget is not yet one.
constexpr auto kNoAnswer = std::chrono::milliseconds(1000);

// Calls of this thread that did not get their answer within its budget.
thread_local quint64 cutShortCalls = 0;

// Told of each write a bounded thread does not send.
std::mutex notSentMutex;
std::function<void()> notSentHook;

}  // namespace

// The thread that makes the library calls of a bounded thread. It outlives
// the table when a call is still running as the table goes.
struct OpcBinding::Caller {
    enum class Outcome { Done, Late, Busy };

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool busy = false;  // a job handed over and not yet done
    bool stopping = false;
    bool started = false;
    quint64 done = 0;              // jobs done
    Clock::time_point handedOver;  // of the job under way

    // Whether a job has been under way for at least that long.
    bool underWaySince(Clock::duration longest)
    {
        std::scoped_lock hold(mutex);
        return busy && Clock::now() - handedOver >= longest;
    }

    static void loop(const std::shared_ptr<Caller>& caller)
    {
        std::unique_lock lock(caller->mutex);
        for (;;) {
            caller->wake.wait(lock, [&] { return caller->stopping || caller->job; });
            if (!caller->job)
                return;
            std::function<void()> job = std::move(caller->job);
            caller->job = nullptr;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            caller->busy = false;
            ++caller->done;
            caller->wake.notify_all();
        }
    }

    // Hands the job over; with a deadline, waits for it until then. Busy
    // (and the job is not made) while an earlier job still runs.
    Outcome run(std::function<void()> call, std::optional<Clock::time_point> until,
                const std::shared_ptr<Caller>& self)
    {
        std::unique_lock lock(mutex);
        if (busy || stopping)
            return Outcome::Busy;
        if (!started) {
            started = true;
            std::thread([self] { loop(self); }).detach();
        }
        job = std::move(call);
        busy = true;
        handedOver = Clock::now();
        const quint64 ticket = done + 1;
        wake.notify_all();
        if (!until)
            return Outcome::Late;
        return wake.wait_until(lock, *until, [&] { return done >= ticket; }) ? Outcome::Done : Outcome::Late;
    }
};

class OpcBinding::Hold {
public:
    explicit Hold(const OpcBinding& binding, bool waitAsLongAsItTakes = false) : mutex_(binding.mutex_)
    {
        if (waitAsLongAsItTakes || !bounded()) {
            mutex_.lock();
            held_ = true;
            return;
        }
        const Deadline until = deadline();
        // The lock is recursive and has no timed wait: it is tried until then.
        while (!(held_ = mutex_.try_lock()) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!held_)
            ++cutShortCalls;
    }
    ~Hold()
    {
        if (held_)
            mutex_.unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    explicit operator bool() const { return held_; }

private:
    std::recursive_mutex& mutex_;
    bool held_ = false;
};

OpcBinding::OpcBinding(const Functions& functions) : fn_(functions), caller_(std::make_shared<Caller>()) {}

OpcBinding::~OpcBinding()
{
    if (!caller_)
        return;
    // A call still running ends on its own; its thread then ends too.
    std::scoped_lock hold(caller_->mutex);
    caller_->stopping = true;
    caller_->wake.notify_all();
}

void OpcBinding::boundCallsOfThisThread(std::chrono::milliseconds budget)
{
    boundBudgetMs = budget.count() > 0 ? budget.count() : 0;
    boundThread = budget.count() > 0 ? std::this_thread::get_id() : std::thread::id{};
}

bool OpcBinding::bounded()
{
    return boundBudgetMs.load() > 0 && boundThread.load() == std::this_thread::get_id();
}

OpcBinding::Deadline OpcBinding::deadline()
{
    return Clock::now() + std::chrono::milliseconds(boundBudgetMs.load());
}

quint64 OpcBinding::callsCutShort()
{
    return cutShortCalls;
}

void OpcBinding::whenWriteNotSent(std::function<void()> hook)
{
    std::scoped_lock hold(notSentMutex);
    notSentHook = std::move(hook);
}

bool OpcBinding::answering() const
{
    return answered_->load() && !(caller_ && caller_->underWaySince(kNoAnswer));
}

bool OpcBinding::callLibrary(std::function<bool()> call, Deadline until)
{
    const std::shared_ptr<std::atomic<bool>> answered = answered_;
    // An answer, or a fast failure, counts the server as answering; a call
    // that went on until it hung without an answer counts it as not.
    auto job = [call = std::move(call), answered] {
        const auto began = Clock::now();
        if (call())
            answered->store(true);
        else if (Clock::now() - began >= kNoAnswer)
            answered->store(false);
    };
    if (!bounded() || !caller_) {
        job();
        return true;
    }
    if (!answering()) {
        // Asked once more in the background; this call fails at once.
        caller_->run(std::move(job), std::nullopt, caller_);
        ++cutShortCalls;
        return false;
    }
    if (caller_->run(std::move(job), until, caller_) == Caller::Outcome::Done)
        return true;
    // Late (left running: the server counts as not answering only once it
    // has hung), or an earlier call of this thread still under way.
    ++cutShortCalls;
    return false;
}

bool OpcBinding::writeLibrary(const std::function<void()>& call)
{
    if (bounded() && !answering()) {
        std::function<void()> hook;
        {
            std::scoped_lock hold(notSentMutex);
            hook = notSentHook;
        }
        if (hook)
            hook();
        return false;
    }
    const auto began = Clock::now();
    call();
    if (Clock::now() - began >= kNoAnswer)
        answered_->store(false);
    return true;
}

void OpcBinding::init()
{
    Hold hold(*this, true);
    if (open_ || !fn_.init)
        return;
    fn_.init();
    open_ = true;
}

void OpcBinding::quit()
{
    Hold hold(*this, true);
    if (!open_)
        return;
    open_ = false;
    snapshot_ = Snapshot{};
    fn_.quit();
}

bool OpcBinding::isOpen() const
{
    return open_;
}

namespace {

template <typename T>
T answerOf(const OpcBinding::ItemRead& item, T value, bool* ok)
{
    if (ok)
        *ok = item.ok;
    return value;
}

}  // namespace

template <typename T>
T OpcBinding::readValue(T (*fn)(const char*, bool*), const QString& itemId, bool* ok)
{
    if (ok)
        *ok = false;
    if (!open_ || !fn)
        return T{};
    struct Answer {
        T value{};
        bool ok = false;
    };
    auto answer = std::make_shared<Answer>();
    const QByteArray id = itemId.toLatin1();
    const bool made = callLibrary(
        [fn, id, answer] {
            answer->value = fn(id.constData(), &answer->ok);
            return answer->ok;
        },
        deadline());
    if (!made)
        return T{};
    if (ok)
        *ok = answer->ok;
    return answer->value;
}

bool OpcBinding::getBool(const QString& itemId, bool* ok)
{
    const Hold hold(*this);
    if (!hold) {
        if (ok)
            *ok = false;
        return {};
    }
    if (const ItemRead* item = snapshotted(itemId, Kind::Bool))
        return answerOf<bool>(*item, item->number != 0, ok);
    return readValue(fn_.getBool, itemId, ok);
}

quint8 OpcBinding::getUw8(const QString& itemId, bool* ok)
{
    const Hold hold(*this);
    if (!hold) {
        if (ok)
            *ok = false;
        return {};
    }
    if (const ItemRead* item = snapshotted(itemId, Kind::Uw8))
        return answerOf<quint8>(*item, static_cast<quint8>(item->number), ok);
    return readValue(fn_.getUw8, itemId, ok);
}

quint16 OpcBinding::getUw16(const QString& itemId, bool* ok)
{
    const Hold hold(*this);
    if (!hold) {
        if (ok)
            *ok = false;
        return {};
    }
    if (const ItemRead* item = snapshotted(itemId, Kind::Uw16))
        return answerOf<quint16>(*item, static_cast<quint16>(item->number), ok);
    return readValue(fn_.getUw16, itemId, ok);
}

quint32 OpcBinding::getUw32(const QString& itemId, bool* ok)
{
    const Hold hold(*this);
    if (!hold) {
        if (ok)
            *ok = false;
        return {};
    }
    if (const ItemRead* item = snapshotted(itemId, Kind::Uw32))
        return answerOf<quint32>(*item, item->number, ok);
    return readValue(fn_.getUw32, itemId, ok);
}

float OpcBinding::getFloat(const QString& itemId, bool* ok)
{
    const Hold hold(*this);
    if (!hold) {
        if (ok)
            *ok = false;
        return {};
    }
    if (const ItemRead* item = snapshotted(itemId, Kind::Float))
        return answerOf<float>(*item, item->real, ok);
    return readValue(fn_.getFloat, itemId, ok);
}

QString OpcBinding::getString(const QString& itemId, int bufferSize)
{
    const Hold hold(*this);
    if (!hold)
        return QString();
    if (const ItemRead* item = snapshotted(itemId, Kind::String, bufferSize))
        return item->text;
    if (!open_ || bufferSize <= 0 || !fn_.getString)
        return QString();
    auto buffer = std::make_shared<std::vector<char>>(static_cast<size_t>(bufferSize), '\0');
    const QByteArray id = itemId.toLatin1();
    const auto getString = fn_.getString;
    // A text says nothing of whether the server answered.
    if (!callLibrary(
            [getString, id, buffer] {
                getString(id.constData(), buffer->data());
                return false;
            },
            deadline()))
        return QString();
    buffer->back() = '\0';
    return QString::fromLatin1(buffer->data());
}

bool OpcBinding::beginSnapshot(std::vector<ItemRead> items)
{
    return beginSnapshot(readAhead(std::move(items)));
}

OpcBinding::ReadAhead OpcBinding::readAhead(std::vector<ItemRead> items)
{
    ReadAhead read;
    read.items = std::move(items);
    read.writesBefore = writes_;
    if (!open_)
        return read;
    // The library serves its calls whole, and its functions never change:
    // this long read needs no lock of ours.
    read.answered = callGetValues(read.items, Source::Server, deadline());
    return read;
}

bool OpcBinding::beginSnapshot(ReadAhead read)
{
    if (!read.answered)
        return false;
    const Hold hold(*this);
    if (!hold)
        return false;
    const auto self = std::this_thread::get_id();
    // Another thread's pass is not this thread's: it reads as always.
    if (snapshot_.depth > 0 && snapshot_.owner != self)
        return false;
    if (!read.answered || read.writesBefore != writes_ || !open_)
        return false;
    snapshot_.owner = self;
    ++snapshot_.depth;
    for (ItemRead& item : read.items) {
        std::vector<ItemRead>& kinds = snapshot_.items[item.itemId];
        const auto same = std::find_if(kinds.begin(), kinds.end(), [&](const ItemRead& known) {
            return known.kind == item.kind && known.textSize == item.textSize;
        });
        if (same != kinds.end())
            *same = std::move(item);
        else
            kinds.push_back(std::move(item));
    }
    return true;
}

void OpcBinding::endSnapshot()
{
    // Always taken: what was begun must end.
    const Hold hold(*this, true);
    if (snapshot_.depth == 0 || snapshot_.owner != std::this_thread::get_id())
        return;
    if (--snapshot_.depth == 0)
        snapshot_.items.clear();
}

void OpcBinding::dropSnapshot()
{
    snapshot_.items.clear();
}

const OpcBinding::ItemRead* OpcBinding::snapshotted(const QString& itemId, Kind kind, int textSize) const
{
    if (snapshot_.depth == 0 || snapshot_.items.isEmpty() || snapshot_.owner != std::this_thread::get_id())
        return nullptr;
    const auto found = snapshot_.items.constFind(itemId);
    if (found == snapshot_.items.cend())
        return nullptr;
    for (const ItemRead& item : *found)
        if (item.kind == kind && (kind != Kind::String || item.textSize == textSize))
            return &item;
    return nullptr;
}

bool OpcBinding::canReadMany() const
{
    return fn_.getValues != nullptr;
}

namespace {

int kindCode(OpcBinding::Kind kind)
{
    switch (kind) {
    case OpcBinding::Kind::Bool:
        return OPCBIND_BOOL;
    case OpcBinding::Kind::Uw8:
        return OPCBIND_UW8;
    case OpcBinding::Kind::Uw16:
        return OPCBIND_UW16;
    case OpcBinding::Kind::Uw32:
        return OPCBIND_UW32;
    case OpcBinding::Kind::Float:
        return OPCBIND_FLOAT;
    case OpcBinding::Kind::String:
        break;
    }
    return OPCBIND_STRING;
}

void clearRead(OpcBinding::ItemRead& item)
{
    item.ok = false;
    item.number = 0;
    item.real = 0.0f;
    item.text.clear();
}

}  // namespace

bool OpcBinding::readMany(std::vector<ItemRead>& items, Source source)
{
    const Hold hold(*this);
    if (!hold || !open_) {
        for (ItemRead& item : items)
            clearRead(item);
        return false;
    }
    return callGetValues(items, source, deadline());
}

bool OpcBinding::callGetValues(std::vector<ItemRead>& items, Source source, Deadline until)
{
    for (ItemRead& item : items)
        clearRead(item);
    if (!fn_.getValues || items.empty())
        return false;
    // Owned by the call, which may outlive this one on the caller thread.
    struct Request {
        std::vector<QByteArray> ids;
        std::vector<std::vector<char>> texts;
        std::vector<OPCbindValue> values;
        bool answered = false;
    };
    auto request = std::make_shared<Request>();
    request->texts.resize(items.size());
    request->values.resize(items.size());
    request->ids.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        request->ids.push_back(items[i].itemId.toLatin1());
        OPCbindValue& v = request->values[i];
        v = OPCbindValue{};
        v.itemId = request->ids.back().constData();
        v.kind = kindCode(items[i].kind);
        if (items[i].kind == Kind::String && items[i].textSize > 0) {
            request->texts[i].assign(static_cast<size_t>(items[i].textSize), '\0');
            v.text = request->texts[i].data();
            v.textSize = static_cast<unsigned>(items[i].textSize);
        }
    }
    const auto getValues = fn_.getValues;
    const int from = source == Source::Device ? OPCBIND_FROM_DEVICE : OPCBIND_FROM_SERVER;
    const bool made = callLibrary(
        [getValues, from, request] {
            request->answered =
                getValues(request->values.data(), static_cast<unsigned>(request->values.size()), from);
            return request->answered;
        },
        until);
    if (!made || !request->answered)
        return false;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].ok = request->values[i].ok;
        items[i].number = request->values[i].number;
        items[i].real = request->values[i].real;
        if (!request->texts[i].empty()) {
            request->texts[i].back() = '\0';
            items[i].text = QString::fromLatin1(request->texts[i].data());
        }
    }
    return true;
}

QString OpcBinding::listText(void (*fn)(char*))
{
    const Hold hold(*this);
    if (!hold || !open_ || !fn)
        return QString();
    auto buffer = std::make_shared<std::vector<char>>(kListSize, '\0');
    if (!callLibrary(
            [fn, buffer] {
                fn(buffer->data());
                return false;
            },
            deadline()))
        return QString();
    buffer->back() = '\0';
    return QString::fromLatin1(buffer->data());
}

QString OpcBinding::moduleListText()
{
    return listText(fn_.getModuleList);
}

QString OpcBinding::channelListText()
{
    return listText(fn_.getChannelList);
}

// Writes wait for the lock and for the library as long as it takes: an
// operator's command is made or, while the server does not answer, not made
// at all; it is never dropped half-way.
template <typename T, typename Fn>
void OpcBinding::writeItem(Fn fn, const QString& itemId, T value)
{
    const Hold hold(*this, true);
    dropSnapshot();
    ++writes_;
    if (open_)
        writeLibrary([fn, id = itemId.toLatin1(), value] {
            if (fn)
                fn(id.constData(), value);
        });
}

void OpcBinding::setBool(const QString& itemId, bool value)
{
    writeItem(fn_.setBool, itemId, value);
}

void OpcBinding::setUw8(const QString& itemId, quint8 value)
{
    writeItem(fn_.setUw8, itemId, value);
}

void OpcBinding::setUw16(const QString& itemId, quint16 value)
{
    writeItem(fn_.setUw16, itemId, value);
}

void OpcBinding::setUw32(const QString& itemId, quint32 value)
{
    writeItem(fn_.setUw32, itemId, value);
}

void OpcBinding::setFloat(const QString& itemId, float value)
{
    writeItem(fn_.setFloat, itemId, value);
}
