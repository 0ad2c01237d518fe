/*
 * Decides whether a receiver spins for its next data or sleeps at once. The caller asks budget()
 * and reports back with spun() after a spin or slept() after going without.
 */
#include "opctk/SpinPolicy.h"

#include <bit>

namespace opctk {

std::chrono::microseconds SpinPolicy::budget() const
{
    // While sleeping, every kProbeEvery-th turn still gets the full bound as a probe.
    if (spinning_ || sleptSinceProbe_ + 1 >= kProbeEvery)
        return bound_;
    return std::chrono::microseconds(0);
}

void SpinPolicy::slept()
{
    if (!spinning_)
        ++sleptSinceProbe_;
}

void SpinPolicy::spun(bool received)
{
    if (!spinning_) {
        // A probe: data within the bound turns the receiver back to spinning.
        sleptSinceProbe_ = 0;
        spinning_ = received;
        emptySpins_ = 0;
        return;
    }
    // The newest spin enters as the lowest bit, 1 when nothing came; the cast drops the oldest.
    emptySpins_ = static_cast<std::uint16_t>((emptySpins_ << 1) | (received ? 0u : 1u));
    if (std::popcount(emptySpins_) >= kHistory / 2) {
        spinning_ = false;
        sleptSinceProbe_ = 0;
    }
}

}  // namespace opctk
