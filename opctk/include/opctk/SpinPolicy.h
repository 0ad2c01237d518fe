#pragma once
#include <chrono>
#include <cstdint>

namespace opctk {

// Whether a receiver retries a non-blocking receive for a while before it
// sleeps in poll(). Spinning spares the cost of waking a sleeping thread (tens
// of microseconds on a virtual machine) when the data comes soon, but burns
// the CPU while it lasts, so it is done only while it pays:
// - spinning: each wait spins up to the bound; once half of the last 16 spins
//   ended empty, the receiver turns to sleeping;
// - sleeping: waits block at once, except that every 16th wait spins, and the
//   receiver turns back to spinning when that spin receives data.
// One policy per connection; not thread-safe.
class SpinPolicy {
public:
    explicit SpinPolicy(std::chrono::microseconds bound) : bound_(bound) {}

    // How long the next wait may spin; 0: block at once.
    std::chrono::microseconds budget() const;
    // The outcome of a wait that spun (budget() was not 0).
    void spun(bool received);
    // A wait that did not spin.
    void slept();

private:
    static constexpr int kHistory = 16;
    static constexpr int kProbeEvery = 16;

    std::chrono::microseconds bound_;
    bool spinning_ = false;
    int sleptSinceProbe_ = kProbeEvery - 1;  // the first wait spins
    std::uint16_t emptySpins_ = 0;           // bit i: the i-th last spin ended empty
};

}  // namespace opctk
