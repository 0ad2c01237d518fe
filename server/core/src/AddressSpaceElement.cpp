/*
 * An element keeps one cached value and carries it between client requests and the device. Device
 * answers enter through updateValue, which scales, rounds and stores them, and read replies from
 * that cache. write runs the other way: it scales the client's value, encodes it into the write
 * frame and lets the owner accept or refuse it. valueLock_ guards the cache while writeLock
 * serialises writes, so a slow write does not hold up reads.
 */
#include "server/AddressSpaceElement.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "server/CanCodec.h"
#include "server/LogFile.h"
#include "server/OpcNode.h"

namespace {

// 10^exponent in single precision by repeated squaring; 0 when the result
// leaves the single-precision range.
float powerOfTen(std::int64_t exponent)
{
    const bool negative = exponent < 0;
    std::uint64_t n = static_cast<std::uint64_t>(negative ? -exponent : exponent);
    float result = 1.0f;
    float base = 10.0f;
    // For exponent -3, n is binary 11: result becomes 10, then 10 * 100 = 1000, and the return
    // takes 1 / 1000.
    while (n != 0 && std::isfinite(result)) {
        if (n & 1)
            result *= base;
        n >>= 1;
        if (n != 0)
            base *= base;
    }
    // setResolution stores this 0 as the resolution, which updateValue takes to mean no rounding.
    if (!std::isfinite(result))
        return 0.0f;
    return negative ? 1.0f / result : result;
}

float roundToResolution(float v, float resolution)
{
    const float h = v < 0.0f ? -0.5f : 0.5f;
    const float quotient = v / resolution + h;
    // Outside the 32-bit range (or not a number) the value stays unrounded.
    if (!(quotient > -2147483648.0f && quotient < 2147483648.0f))
        return v;
    return static_cast<float>(static_cast<std::int32_t>(quotient)) * resolution;
}

}  // namespace

vornDaAddressSpaceElement::vornDaAddressSpaceElement() = default;

vornDaAddressSpaceElement::vornDaAddressSpaceElement(std::string name, std::string itemId, int accessRights,
                                                     int ioMode, opctk::VarType datatype)
    : opctk::DaAddressSpaceElement(std::move(name), std::move(itemId), accessRights, ioMode, datatype)
{}

vornDaAddressSpaceElement::~vornDaAddressSpaceElement() = default;

void vornDaAddressSpaceElement::read(opctk::DaRequest* request)
{
    if (!request)
        return;
    opctk::ValueQT value = cachedValue();
    // While the owner is not polling, a good value ages. File times count 100 ns ticks, so
    // 8,000,000 ticks are 800 ms; with a 500 ms cycle the reply is marked uncertain. Only the
    // local copy is downgraded, the cache keeps its quality.
    if (value.quality() == opctk::QUALITY_GOOD && pollingLine && owner && !owner->isPolling()) {
        const double cycleMs = pollingLine->pollCycleMs(slowPolled);
        const platform::FileTime stamp = value.timestamp().fileTime();
        const platform::FileTime now = platform::nowFileTime();
        const double ageMs = now > stamp ? static_cast<double>(now - stamp) / 10000.0 : 0.0;
        if (cycleMs > 0.0 && ageMs > cycleMs)
            value.setQuality(opctk::QUALITY_UNCERTAIN_LAST_USABLE);
    }
    request->setValue(value);
    request->setResult(opctk::S_OK);
    if (logFile)
        logFile->itemRead(itemId(), value);
    // The reply is already filled in, so whatever the owner changes in the cache here reaches
    // later reads only.
    if (owner)
        owner->onItemRead(this);
}

void vornDaAddressSpaceElement::write(opctk::DaRequest* request)
{
    if (!request)
        return;
    if (logFile)
        logFile->itemWrite(itemId(), request->value());
    WriteRefusal refusal = WriteRefusal::None;
    {
        std::lock_guard<std::mutex> serialised(writeLock);
        writtenValue = request->value().value();
        writer = request->peer();
        // Scaling is limited to R4 items, as in updateValue, which divides by the same factor.
        if (datatype() == opctk::VT_R4)
            writtenValue.scaleR4(scale);
        if (encodeOnWrite && writeFrame) {
            const unsigned offset = writeFrame->valueOffset;
            // valueOffset counts from the length byte, hence the extra 1. With 8 data bytes the
            // buffer has 9, so a 4-byte value fits at offset 5 but not at 6.
            const unsigned bufferSize = 1 + sizeof writeFrame->data;
            if (offset + wireSize(wireType) <= bufferSize)
                valueToBytes(writtenValue, wireType, nullptr, writeFrame->buffer() + offset);
        }
        // Cleared before the owner runs and copied out under the same lock, so a refusal belongs
        // to this write and not to an earlier or concurrent one. Without an owner it stays None
        // and the write succeeds.
        writeRefusal_ = WriteRefusal::None;
        if (owner)
            owner->onItemWrite(this);
        refusal = writeRefusal_;
    }
    switch (refusal) {
    case WriteRefusal::None:
        request->setResult(opctk::S_OK);
        break;
    case WriteRefusal::DeviceNotConnected:
        request->fail(opctk::ItemFailure::DeviceNotConnected);
        break;
    case WriteRefusal::QueueFull:
        request->fail(opctk::ItemFailure::QueueFull);
        break;
    case WriteRefusal::OutOfRange:
        request->fail(opctk::ItemFailure::OutOfRange);
        break;
    case WriteRefusal::NoDeviceWrite:
        request->fail(opctk::ItemFailure::NoDeviceWrite);
        break;
    case WriteRefusal::NotPermitted:
        request->fail(opctk::ItemFailure::NotPermitted);
        break;
    case WriteRefusal::NoDeviceAnswer:
        request->fail(opctk::ItemFailure::NoDeviceAnswer);
        break;
    }
}

void vornDaAddressSpaceElement::readProperty(opctk::DaRequest* request)
{
    if (!request)
        return;
    // A stored property wins over the range limits computed below for the same id.
    for (const auto& property : properties) {
        if (property && property->id() == request->propertyId()) {
            request->setValue(opctk::ValueQT(opctk::Variant::bstr(property->text()), opctk::QUALITY_GOOD,
                                             opctk::DateTime::now()));
            request->setResult(opctk::S_OK);
            return;
        }
    }
    const int id = request->propertyId();
    double low = 0.0, high = 0.0;
    if ((id == kPropertyHighEU || id == kPropertyLowEU) && euInfoAnalog(low, high)) {
        const double limit = id == kPropertyHighEU ? high : low;
        request->setValue(opctk::ValueQT(opctk::Variant::r4(static_cast<float>(limit)), opctk::QUALITY_GOOD,
                                         opctk::DateTime::now()));
        request->setResult(opctk::S_OK);
    }
}

// The pointers are borrowed: the element keeps ownership, so they must not be deleted or outlive
// it.
long vornDaAddressSpaceElement::queryProperties(std::vector<opctk::DaProperty*>& list)
{
    for (const auto& property : properties)
        list.push_back(property.get());
    return 0;
}

void vornDaAddressSpaceElement::updateValue(opctk::Variant value, int quality,
                                            const opctk::DateTime* timestamp)
{
    // Scale comes off before rounding, because the resolution is in client units: 237 with scale
    // 10 and resolution 1 becomes 23.7, then 24. Empty and text values pass unchanged.
    if (datatype() == opctk::VT_R4 && !value.isEmpty() && value.type() != opctk::VT_BSTR) {
        float v = value.type() == opctk::VT_R4 ? value.asR4() : static_cast<float>(value.toDouble());
        if (scale != 0.0f)
            v /= scale;
        if (resolution != 0.0f)
            v = roundToResolution(v, resolution);
        value = opctk::Variant::r4(v);
    }
    // A device answer that decodes to no number (NaN or infinity) is no usable value.
    if (value.type() == opctk::VT_R4 && !std::isfinite(value.asR4()))
        quality = opctk::QUALITY_BAD;
    opctk::ValueQT stored(std::move(value), static_cast<std::uint16_t>(quality),
                          timestamp ? *timestamp : opctk::DateTime());
    {
        // The lock covers just the store. Logging and reporting use the local copy, so a callback
        // that reads the cache cannot deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> g(valueLock_);
        cached_ = stored;
        ++changes_;
    }
    if (logFile)
        logFile->itemChange(itemId(), stored);
    if (ioMode() == opctk::IO_REPORT)
        valueChanged(stored);
}

// The last value and its timestamp stay in the cache; the bad quality alone makes goodUnsigned
// return nothing.
void vornDaAddressSpaceElement::invalidate()
{
    std::lock_guard<std::mutex> g(valueLock_);
    cached_.setQuality(opctk::QUALITY_BAD);
    ++changes_;
}

// Picks the step that leaves the given number of significant digits at the nominal value. For 300
// and 4 digits, c is 3 and the step 10^-1; for 0.05 and 3 digits, c is -1 and the step 10^-4. A
// zero or non-finite nominal turns rounding off.
void vornDaAddressSpaceElement::setResolution(int digits, double nominal)
{
    const double b = std::fabs(nominal);
    if (!std::isfinite(b) || b == 0.0) {
        resolution = 0.0f;
        return;
    }
    std::int64_t c = 1;
    // The 1 % margin counts a nominal just under a power of ten as having reached it: 995 gives
    // log10(1004.95), so c is 4 rather than 3.
    if (b > 1.0)
        c = static_cast<std::int64_t>(std::trunc(std::log10(b * 1.01))) + 1;
    else if (b < 1.0)
        c = static_cast<std::int64_t>(std::trunc(std::log10(b * 1.01)));
    resolution = powerOfTen(c - static_cast<std::int64_t>(digits));
}

opctk::ValueQT vornDaAddressSpaceElement::cachedValue() const
{
    std::lock_guard<std::mutex> g(valueLock_);
    return cached_;
}

// An empty result lets callers tell a missing or bad value from a real 0. Fractions are cut off,
// so 7.9 yields 7.
std::optional<std::uint32_t> vornDaAddressSpaceElement::goodUnsigned() const
{
    const opctk::ValueQT value = cachedValue();
    if (value.quality() != opctk::QUALITY_GOOD || value.value().isEmpty())
        return std::nullopt;
    return static_cast<std::uint32_t>(value.value().toDouble());
}
