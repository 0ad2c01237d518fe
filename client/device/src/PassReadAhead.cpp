/*
 * Carries out one set of refresh reads at a time on a worker thread and holds the result until it
 * is taken, forgotten or replaced. start() hands over the reads, run() performs them with the lock
 * released and then calls arrived_ on the worker thread, and take() fetches the result. One mutex
 * guards the state they share.
 */
#include "client/device/PassReadAhead.h"

PassReadAhead::PassReadAhead(std::function<void()> arrived) : arrived_(std::move(arrived)) {}

PassReadAhead::~PassReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool PassReadAhead::start(Key key, RefreshReads reads)
{
    {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_)
            return false;
        busy_ = true;
        asked_ = std::move(reads);
        askedKey_ = key;
        // If forget() raises round_ from 4 to 5 during this read, run() compares 4 with 5 and
        // drops the result without calling arrived_.
        askedRound_ = round_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return true;
}

bool PassReadAhead::underWay() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

bool PassReadAhead::waiting() const
{
    std::lock_guard lock(mutex_);
    return done_.has_value();
}

std::optional<RefreshReadAhead> PassReadAhead::take(Key key, std::chrono::milliseconds maxAge)
{
    std::optional<RefreshReadAhead> read;
    {
        std::lock_guard lock(mutex_);
        if (!done_)
            return std::nullopt;
        if (doneKey_ == key && std::chrono::steady_clock::now() - doneAt_ <= maxAge)
            read = std::move(done_);
        // Needed after the move too: a moved-from optional still holds a value, so waiting() would
        // stay true.
        done_.reset();
    }
    // A dropped read lets its bindings go here, outside the lock.
    return read;
}

void PassReadAhead::forget()
{
    // Declared before the lock, so it is destroyed after the unlock.
    std::optional<RefreshReadAhead> dropped;
    std::lock_guard lock(mutex_);
    ++round_;
    dropped = std::move(done_);
    done_.reset();
}

void PassReadAhead::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || asked_.has_value(); });
        if (stopping_)
            return;
        RefreshReads reads = std::move(*asked_);
        asked_.reset();
        const Key key = askedKey_;
        const quint64 round = askedRound_;
        lock.unlock();
        RefreshReadAhead read = readAhead(std::move(reads));
        lock.lock();
        busy_ = false;
        if (round != round_ || stopping_)
            continue;
        done_ = std::move(read);
        doneKey_ = key;
        doneAt_ = std::chrono::steady_clock::now();
        lock.unlock();
        // Called unlocked, so the callback can use take() or start() without deadlocking on
        // mutex_.
        arrived_();
        lock.lock();
    }
}
