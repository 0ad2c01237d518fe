/*
 * Grants a lane's turn to one holder at a time: a flag under the mutex marks it taken, and giving
 * it back wakes one of the waiters.
 */
#include "Lane.h"

namespace opcbind {

bool Lane::take(Deadline deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (deadline == Deadline::max())
        free_.wait(lock, [this] { return !busy_; });
    else if (!free_.wait_until(lock, deadline, [this] { return !busy_; }))
        return false;
    busy_ = true;
    return true;
}

bool Lane::busy()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

void Lane::give()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
    }
    free_.notify_one();
}

}  // namespace opcbind
