#pragma once
// A line that records what its devices queue. Header only: the tests that use
// it link the server core.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/OpcNode.h"

namespace vorntest {

class RecordingLine : public CommLine {
public:
    // One queued frame: 'R' read queue, 'W' write queue.
    struct Queued {
        char queue;
        CanFrame frame;
    };

    explicit RecordingLine(const std::string& name = "can0")
    {
        path = name;
        displayName = name;
    }

    bool queueReadFrame(const CanFrame* frame) override
    {
        if (readQueueFull)
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        queued_.push_back({'R', *frame});
        return true;
    }
    void queueWriteFrame(const CanFrame* frame) override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            queued_.push_back({'W', *frame});
        }
        changed_.notify_all();
        if (onWrite)
            onWrite(*frame);
    }
    bool admitWrite() override { return !writeQueueFull; }
    // Plays the device's side of a composed write at once: the word comes
    // from the device words this line keeps (0 until set or written), the
    // composed frame is recorded as a write and becomes the device's word.
    // While deviceSilent is set the read goes unanswered.
    bool queueComposedWrite(std::shared_ptr<ComposedWrite> write) override
    {
        if (deviceSilent) {
            write->fail(ComposedWrite::Outcome::NoAnswer);
            return true;
        }
        CanFrame frame;
        {
            std::lock_guard<std::mutex> guard(lock_);
            std::uint32_t& word = deviceWords_[write->tag()];
            frame = write->composedFrame(word);
            word = 0;
            for (unsigned i = 0; i < frame.valueSize; ++i)
                word = word << 8 | frame.bytes[frame.valueOffset + i];
            composedReads_.push_back(write->readFrame());
            if (!write->claimSend())
                return true;
            queued_.push_back({'W', frame});
        }
        changed_.notify_all();
        if (onWrite)
            onWrite(frame);
        return true;
    }
    // The device's own word under a composed write's tag (a trip, an emergency it raised).
    void setDeviceWord(std::uint32_t tag, std::uint32_t word)
    {
        std::lock_guard<std::mutex> guard(lock_);
        deviceWords_[tag] = word;
    }
    // The word reads that composed writes made, in order.
    std::vector<CanFrame> composedReads() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return composedReads_;
    }
    std::atomic<bool> deviceSilent{false};
    int buildAddressSpace(vornCreator*, opctk::DaAddressSpaceElement*) override { return 0; }
    void sendStep() override {}
    void receiveStep() override {}
    bool acceptConfigLine(std::string) override { return false; }
    std::string statusText() override { return "OK"; }
    void setLiveInsertion(bool) override {}

    // Both queues in the order the frames came.
    std::vector<Queued> queued() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return queued_;
    }
    std::vector<CanFrame> reads() const { return framesOf('R'); }
    std::vector<CanFrame> writes() const { return framesOf('W'); }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued_.clear();
        composedReads_.clear();
    }
    // Waits (bounded) until at least count write frames were queued.
    bool waitForWrites(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return countOf('W') >= count; });
    }

    // Called after each queued write frame (set before the frames flow).
    std::function<void(const CanFrame&)> onWrite;
    // A full write queue refuses client writes; a full read queue drops reads.
    std::atomic<bool> writeQueueFull{false};
    std::atomic<bool> readQueueFull{false};

private:
    std::vector<CanFrame> framesOf(char queue) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<CanFrame> frames;
        for (const Queued& q : queued_)
            if (q.queue == queue)
                frames.push_back(q.frame);
        return frames;
    }
    std::size_t countOf(char queue) const
    {
        std::size_t n = 0;
        for (const Queued& q : queued_)
            n += q.queue == queue;
        return n;
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Queued> queued_;
    std::map<std::uint32_t, std::uint32_t> deviceWords_;
    std::vector<CanFrame> composedReads_;
};

}  // namespace vorntest
