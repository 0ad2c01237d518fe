#pragma once
#include "client/device/RefreshSnapshot.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Reads what a refresh pass will read on a thread of its own, so that the
// thread that shows the values only draws them: the pass asks for its reads
// (start), and runs once they are in (take). One read at a time.
class PassReadAhead {
public:
    // Which pass a read is for: the module shown and whether it sweeps all.
    struct Key {
        const void* module = nullptr;
        bool sweep = false;
        bool operator==(const Key& other) const { return module == other.module && sweep == other.sweep; }
    };

    // arrived is called on the reading thread each time a read is in.
    explicit PassReadAhead(std::function<void()> arrived);
    // Waits for a read under way.
    ~PassReadAhead();

    PassReadAhead(const PassReadAhead&) = delete;
    PassReadAhead& operator=(const PassReadAhead&) = delete;

    // Starts reading for the pass; false while another read is under way.
    bool start(Key key, RefreshReads reads);
    bool underWay() const;
    // Whether a read came in and waits to be taken.
    bool waiting() const;
    // The read for this pass, once, if it came in at most maxAge ago; a read
    // for another pass, or an older one, is dropped.
    std::optional<RefreshReadAhead> take(Key key, std::chrono::milliseconds maxAge);
    // Drops what came in and what is under way: the modules or the module
    // shown changed.
    void forget();

private:
    void run();

    std::function<void()> arrived_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;
    bool busy_ = false;                  // a read asked for and not yet in
    std::optional<RefreshReads> asked_;  // not yet taken up by the thread
    Key askedKey_;
    quint64 askedRound_ = 0;
    quint64 round_ = 0;  // forget() begins a new round; reads of an old one are dropped
    std::optional<RefreshReadAhead> done_;
    Key doneKey_;
    std::chrono::steady_clock::time_point doneAt_;
};
