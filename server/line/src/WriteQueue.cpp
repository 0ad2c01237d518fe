// Where a write frame goes in the line's write queue (CANLineState.h states the policy).
#include <algorithm>

#include "CANLineState.h"

namespace {

using QueuedWrite = CANLine::State::QueuedWrite;

bool isUrgent(WriteKind kind)
{
    return kind == WriteKind::EnergyOff || kind == WriteKind::LogOnAnswer;
}

bool sameDevice(const CanFrame& a, const CanFrame& b)
{
    return canid::deviceOf(a.idWord) == canid::deviceOf(b.idWord);
}

// The index after the last entry the frame must stay behind.
std::size_t urgentPlace(const std::deque<QueuedWrite>& queue, const CanFrame& frame)
{
    for (std::size_t i = queue.size(); i > 0; --i) {
        const CanFrame& queued = queue[i - 1].frame;
        if (isUrgent(queued.kind))
            return i;
        if (frame.kind == WriteKind::EnergyOff && queued.kind == WriteKind::Ordinary &&
            sameDevice(queued, frame))
            return i;
    }
    return 0;
}

}  // namespace

void CANLine::placeWrite(const CanFrame& frame, std::shared_ptr<ComposedWrite> composed)
{
    State& s = *state_;
    const std::uint64_t number = ++s.lastWriteNumber;
    auto& queue = s.writeQueue;
    switch (frame.kind) {
    case WriteKind::SetValue: {
        const auto same = std::find_if(queue.begin(), queue.end(), [&](const QueuedWrite& queued) {
            return queued.frame.kind == WriteKind::SetValue && queued.frame.writesSameRegister(frame);
        });
        // In the older one's place only when nothing behind it sets one of
        // the same channel values: else that write would now come last.
        if (same != queue.end() && std::none_of(same + 1, queue.end(), [&](const QueuedWrite& later) {
                return later.frame.setsSameChannel(frame);
            })) {
            // A new number: a send of the older value under way does not remove the newer one.
            *same = {frame, number};
            return;
        }
        // At the end, and the waiting set values it leaves nothing of are dropped.
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                                   [&](const QueuedWrite& queued) {
                                       return queued.frame.kind == WriteKind::SetValue &&
                                              frame.supersedes(queued.frame);
                                   }),
                    queue.end());
        break;
    }
    case WriteKind::EnergyOff:
    case WriteKind::LogOnAnswer: {
        const std::size_t place = urgentPlace(queue, frame);
        if (frame.kind == WriteKind::EnergyOff && place > 0) {
            QueuedWrite& before = queue[place - 1];
            if (!composed && !before.composed && before.frame.kind == WriteKind::EnergyOff &&
                before.frame.writesSameRegister(frame)) {
                before = {frame, number, nullptr};
                return;
            }
        }
        queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(place),
                     QueuedWrite{frame, number, std::move(composed)});
        return;
    }
    case WriteKind::Ordinary:
        if (composed) {
            // Behind every waiting write of its own device and every urgent
            // one, ahead of other devices' writes: the writer waits for it
            // with a bound, which a queue full of other devices' writes
            // must not use up.
            std::size_t place = 0;
            for (std::size_t i = queue.size(); i > 0; --i) {
                if (isUrgent(queue[i - 1].frame.kind) || sameDevice(queue[i - 1].frame, frame)) {
                    place = i;
                    break;
                }
            }
            queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(place),
                         QueuedWrite{frame, number, std::move(composed)});
            return;
        }
        break;
    }
    queue.push_back({frame, number, std::move(composed)});
}

bool CANLine::removeWrite(std::uint64_t number)
{
    State& s = *state_;
    for (auto it = s.writeQueue.begin(); it != s.writeQueue.end(); ++it) {
        if (it->number == number) {
            s.writeQueue.erase(it);
            return true;
        }
    }
    return false;
}
