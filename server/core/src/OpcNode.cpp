/*
 * Links address-space items to the CAN line that serves them. The base node queues nothing, while
 * OPCDevice passes the frames kept in an element to its CommLine and records in the element why a
 * client's write was refused. A ComposedWrite is shared between the waiting client call and the
 * line: the device's word is merged with the new bits, and one lock decides whether the write is
 * sent, dropped or withdrawn. WriteHold and DeviceLineState keep the counters and kept frames that
 * go with this traffic.
 */
#include "server/OpcNode.h"

#include "server/AddressSpaceElement.h"

bool vornOPCNode::queueReadFrame(const CanFrame*)
{
    return false;
}
void vornOPCNode::onItemRead(vornDaAddressSpaceElement*) {}
// Without a device behind the node a device read fails at once, instead of waiting for an answer
// that cannot come.
DeviceRead vornOPCNode::queueDeviceRead(vornDaAddressSpaceElement*, std::uint64_t&)
{
    return DeviceRead::NoRead;
}
bool vornOPCNode::deviceReadAnswered(const vornDaAddressSpaceElement*, std::uint64_t) const
{
    return false;
}
void vornOPCNode::queueWriteFrame(const CanFrame*) {}
void vornOPCNode::onItemWrite(vornDaAddressSpaceElement*) {}
// Null is a valid result: the element then has no read frame, and OPCDevice tests for that before
// it queues anything.
CanFrame* vornOPCNode::createReadFrame(std::uint16_t, int)
{
    return nullptr;
}
CanFrame* vornOPCNode::createWriteFrame(std::uint16_t, std::uint8_t)
{
    return nullptr;
}
void vornOPCNode::setPolling(bool flag)
{
    // Relaxed order covers the flag alone; it must not be used to tell another thread that other
    // data is ready.
    polling.store(flag, std::memory_order_relaxed);
}

// The count runs 2 for held, 1 for sent and 0 for released. lowerAfterSend stops at 1, so only
// release() brings it to 0.
void WriteHold::hold()
{
    std::lock_guard<std::mutex> g(mutex_);
    count_.store(2);
}

void WriteHold::lowerAfterSend()
{
    {
        // The count changes under the mutex so that a waiter cannot miss the change between
        // testing it and going to sleep.
        std::lock_guard<std::mutex> g(mutex_);
        const std::uint16_t n = count_.load();
        if (n <= 1)
            return;
        count_.store(static_cast<std::uint16_t>(n - 1));
    }
    lowered_.notify_all();
}

bool WriteHold::waitUntilSent(unsigned ms)
{
    std::unique_lock<std::mutex> g(mutex_);
    return platform::waitFor(lowered_, g, ms, [this] { return count_.load() == 1; });
}

void WriteHold::release()
{
    std::lock_guard<std::mutex> g(mutex_);
    count_.store(0);
}

// Bits outside the mask are cut off here, so composedFrame can merge them without touching the
// device's other bits.
ComposedWrite::ComposedWrite(const CanFrame& write, const CanFrame& read, std::uint32_t mask,
                             std::uint32_t bits, std::uint32_t tag)
    : write_(write), read_(read), mask_(mask), bits_(bits & mask), tag_(tag)
{}

// With mask 0x0000FF00 and bits 0x00001200, the device word 0xAABBCCDD becomes 0xAABB12DD. Works
// on a copy, so write_ stays as it was.
CanFrame ComposedWrite::composedFrame(std::uint32_t deviceWord) const
{
    CanFrame frame = write_;
    frame.putValue((deviceWord & ~mask_) | bits_, frame.valueSize);
    return frame;
}

// The first word wins; a later answer does not replace it.
void ComposedWrite::takeWord(std::uint32_t word)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!word_)
        word_ = word;
}

std::optional<std::uint32_t> ComposedWrite::word() const
{
    std::lock_guard<std::mutex> g(lock_);
    return word_;
}

// Whoever first moves outcome_ out of Waiting settles the write: this method, fail() or the
// time-out in waitFor(). False means it is already settled, and its client may have been told that
// it failed.
bool ComposedWrite::claimSend()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (outcome_ != Outcome::Waiting)
            return false;
        outcome_ = Outcome::Sent;
    }
    settled_.notify_all();
    return true;
}

void ComposedWrite::fail(Outcome why)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (outcome_ != Outcome::Waiting)
            return;
        outcome_ = why;
    }
    settled_.notify_all();
}

bool ComposedWrite::withdrawn() const
{
    std::lock_guard<std::mutex> g(lock_);
    return outcome_ == Outcome::Withdrawn;
}

ComposedWrite::Outcome ComposedWrite::waitFor(unsigned ms)
{
    std::unique_lock<std::mutex> g(lock_);
    platform::waitFor(settled_, g, ms, [this] { return outcome_ != Outcome::Waiting; });
    // Still under the lock held since the last test, so claimSend() cannot slip in between the
    // time-out and the withdrawal. A client told of a failure is thus not followed by a claimed
    // send.
    if (outcome_ == Outcome::Waiting)
        outcome_ = Outcome::Withdrawn;
    return outcome_;
}

OPCDevice::OPCDevice(CommLine* owningLine) : line(owningLine)
{
    lineState.markActivity(platform::monotonicMs());
}

// A refusal is recorded in the element, which must not be null. With energyOff the write skips the
// queue check but still needs a connected device.
bool OPCDevice::admitClientWrite(vornDaAddressSpaceElement* element, bool energyOff)
{
    if (!isLoggedOn() || !isInitialized() || (line && line->busGone())) {
        element->refuseWrite(WriteRefusal::DeviceNotConnected);
        return false;
    }
    if (!energyOff && line && !line->admitWrite()) {
        element->refuseWrite(WriteRefusal::QueueFull);
        return false;
    }
    return true;
}

// Blocks the caller until the line settles the write or the wait runs out. The write is held by
// shared_ptr because the line may still have it after this call has given up.
bool OPCDevice::writeComposed(vornDaAddressSpaceElement* element, const CanFrame& write, const CanFrame& read,
                              std::uint32_t mask, std::uint32_t bits, std::uint32_t tag)
{
    auto composed = std::make_shared<ComposedWrite>(write, read, mask, bits, tag);
    if (!line || !line->queueComposedWrite(composed)) {
        element->refuseWrite(WriteRefusal::NoDeviceAnswer);
        return false;
    }
    switch (composed->waitFor(kComposedWriteWaitMs)) {
    case ComposedWrite::Outcome::Sent:
        return true;
    case ComposedWrite::Outcome::Dropped:
        element->refuseWrite(WriteRefusal::DeviceNotConnected);
        return false;
    default:
        element->refuseWrite(WriteRefusal::NoDeviceAnswer);
        return false;
    }
}

bool OPCDevice::queueReadFrame(const CanFrame* frame)
{
    return line && line->queueReadFrame(frame);
}

// Asks for a fresh value without waiting for it. A polled device is left out, as its values are
// requested anyway.
void OPCDevice::onItemRead(vornDaAddressSpaceElement* element)
{
    if (!line || !element || isPolling() || !isInitialized() || !element->readFrame)
        return;
    line->queueReadFrame(element->readFrame.get());
}

DeviceRead OPCDevice::queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket)
{
    if (!element || !element->readFrame || !line)
        return DeviceRead::NoRead;
    if (!isInitialized())
        return DeviceRead::NotConnected;
    // The ticket is taken before the frame is queued; otherwise a quick answer could already be
    // counted in it and the reader would wait in vain.
    ticket = element->changeCount();
    return line->queueReadFrame(element->readFrame.get()) ? DeviceRead::Queued : DeviceRead::Failed;
}

// Any change of the count since the ticket passes as the answer, whatever caused it.
bool OPCDevice::deviceReadAnswered(const vornDaAddressSpaceElement* element, std::uint64_t ticket) const
{
    return element && element->changeCount() != ticket;
}

void OPCDevice::queueWriteFrame(const CanFrame* frame)
{
    if (line)
        line->queueWriteFrame(frame);
}

void OPCDevice::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!line || !element || !element->writeFrame || !admitClientWrite(element))
        return;
    line->queueWriteFrame(element->writeFrame.get());
    platform::sleepMs(0);
    // Queued after the write, so that the device reports the value it holds then.
    if (element->readFrame)
        line->queueReadFrame(element->readFrame.get());
}

void BaseChannel::invalidateItems()
{
    for (auto& [key, element] : items)
        element->invalidate();
}

vornDaAddressSpaceElement* BaseChannel::item(std::uint16_t key) const
{
    auto it = items.find(key);
    return it == items.end() ? nullptr : it->second;
}

// Keys for which the channel has no item are passed over.
void BaseChannel::markPolled(std::initializer_list<std::uint16_t> keys, const CommLine* line)
{
    for (std::uint16_t key : keys)
        if (vornDaAddressSpaceElement* element = item(key))
            element->markPolled(line, false);
}

// Padded to two digits: 9 gives "ch09", 10 gives "ch10" and 123 gives "ch123".
std::string BaseChannel::channelName(std::uint8_t channelNumber)
{
    return channelNumber < 10 ? "ch0" + std::to_string(channelNumber) : "ch" + std::to_string(channelNumber);
}

void DeviceLineState::answerArrived()
{
    std::uint16_t n = awaited_.load();
    // An unexpected answer must not take the count below 0, where it would wrap to 65535. A failed
    // exchange reloads n, so the test for 0 is repeated with the current count.
    while (n > 0 && !awaited_.compare_exchange_weak(n, static_cast<std::uint16_t>(n - 1))) {
    }
}

void DeviceLineState::setComposing(std::shared_ptr<ComposedWrite> write)
{
    std::lock_guard<std::mutex> guard(composingLock_);
    // Has to come before the move, which leaves write null.
    isComposing_.store(write != nullptr);
    composing_ = std::move(write);
}

bool DeviceLineState::isComposing() const
{
    return isComposing_.load();
}

// True means that the word belongs to the write being composed, even if takeWord already had one.
bool DeviceLineState::offerWord(std::uint32_t tag, std::uint32_t word)
{
    std::lock_guard<std::mutex> guard(composingLock_);
    if (!composing_ || composing_->tag() != tag)
        return false;
    composing_->takeWord(word);
    return true;
}

void DeviceLineState::keepRequest(const CanFrame& frame)
{
    std::lock_guard<std::mutex> guard(requestLock_);
    request_ = frame;
    requestKept_ = true;
}

bool DeviceLineState::hasKeptRequest() const
{
    std::lock_guard<std::mutex> guard(requestLock_);
    return requestKept_;
}

CanFrame DeviceLineState::keptRequest() const
{
    std::lock_guard<std::mutex> guard(requestLock_);
    return request_;
}

// Only the flag is cleared; keptRequest() would still return the old frame, so hasKeptRequest()
// has to be asked first.
void DeviceLineState::dropKeptRequest()
{
    std::lock_guard<std::mutex> guard(requestLock_);
    requestKept_ = false;
}
