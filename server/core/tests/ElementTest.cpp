/*
 * Pins down how an address space element turns device values into what clients read, and client
 * writes into bytes for the device. updateValue takes a value in device units, applies scale and
 * resolution and stores it with quality and timestamp; read hands the stored value to a request;
 * write scales the other way, encodes into the write frame and then tells the owner. Recording
 * nodes act as the owner, and a fixed stamp or manual clock lets times and log lines be compared
 * exactly. Tests that install a clock remove it again, because it applies to the whole process.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestClocks.h"
#include "TestNodes.h"
#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/LogFile.h"
#include "server/VornCreator.h"

using opctk::DateTime;
using opctk::ValueQT;
using opctk::Variant;

namespace {

// The same instant that ElementLog spells out as 2013-02-27 09:05:03.042, so a change here has to
// be carried into that string.
const DateTime kStamp(platform::fileTimeFromUnixMs(1361955903042LL));

// Property id 0 addresses the item's value itself, while numbers such as 100 select a property.
// The fixed timestamp lets a logged write be compared as text.
opctk::DaRequest writeRequest(vornDaAddressSpaceElement& e, Variant v)
{
    opctk::DaRequest r(opctk::TRANSACTION_WRITE, 1, &e, 0, 1);
    r.setValue(ValueQT(std::move(v), opctk::QUALITY_GOOD, kStamp));
    return r;
}

// Reads the way a client does. The quality can differ from the stored one, because read()
// downgrades an old polled value, whereas cachedValue() shows what was stored.
ValueQT clientRead(vornDaAddressSpaceElement& e)
{
    opctk::DaRequest r(opctk::TRANSACTION_READ, 1, &e, 0, 1);
    e.read(&r);
    EXPECT_EQ(r.result(), opctk::S_OK);
    return r.value();
}

// Returns the element so that scale, resolution or owner can be set in the same expression.
vornDaAddressSpaceElement& r4Item(vornDaAddressSpaceElement& e)
{
    e.setDatatype(opctk::VT_R4);
    return e;
}

// The resolution is the weight of the last significant digit after 1 % headroom is added to the
// nominal value. With 5 digits and 3000 the limit is 3030, four digits before the point, which
// leaves one decimal: 0.1. With 2 digits the same nominal gives steps of 100. The sign of the
// nominal does not matter. A zero, NaN or infinite nominal gives 0, as does a digit count out of
// range, and 0 means no rounding.
TEST(ElementResolution, DigitsAndNominal)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        int digits;
        double nominal;
        float resolution;
    } cases[] = {
        {5, 3000.0, 0.1f},   {4, 99.5, 0.1f},  // 99.5 x 1.01 passes 100
        {3, 1.0, 0.01f},     {3, 0.5, 0.001f}, {5, -3000.0, 0.1f},      {2, 3000.0, 100.0f},
        {53, 3000.0, 0.0f},  // beyond single precision: no rounding
        {-40, 3000.0, 0.0f}, {5, 0.0, 0.0f},   {5, std::nan(""), 0.0f}, {5, inf, 0.0f},
    };
    for (const auto& c : cases) {
        vornDaAddressSpaceElement e;
        e.setResolution(c.digits, c.nominal);
        EXPECT_FLOAT_EQ(e.resolution, c.resolution) << c.digits << " digits, nominal " << c.nominal;
    }
}

TEST(ElementUpdate, RoundsHalfAwayFromZeroToTheResolution)
{
    struct {
        float resolution, in, out;
    } cases[] = {
        {0.1f, 12.34f, 12.3f},      {0.1f, 12.35f, 12.4f}, {0.1f, -12.35f, -12.4f}, {0.1f, -12.34f, -12.3f},
        {0.0f, 12.3456f, 12.3456f}, {0.1f, 1e10f, 1e10f},  // quotient beyond 32 bits: stored unrounded
        {0.1f, -1e10f, -1e10f},
    };
    for (const auto& c : cases) {
        vornDaAddressSpaceElement e;
        r4Item(e).resolution = c.resolution;
        e.updateValue(Variant::r4(c.in), opctk::QUALITY_GOOD, &kStamp);
        EXPECT_FLOAT_EQ(e.cachedValue().value().asR4(), c.out) << c.in;
    }
}

// A float item with these settings would turn 2500 into 2.5. The unsigned item keeps 2500, so the
// data type has to be looked at before scale or resolution is applied.
TEST(ElementUpdate, NonFloatItemsAreStoredAsGiven)
{
    vornDaAddressSpaceElement e;
    e.setDatatype(opctk::VT_UI2);
    e.scale = 1000.0f;
    e.resolution = 0.1f;
    e.updateValue(Variant::ui2(2500), opctk::QUALITY_GOOD, &kStamp);
    EXPECT_EQ(e.cachedValue().value(), Variant::ui2(2500));
}

// The scale divides on the way in and multiplies on the way out: 2500 from the device reads as
// 2.5, and 2.5 from a client goes out as 2500. writtenValue holds the device value, not the number
// the client sent.
TEST(ElementScale, DeviceUnitsInPublishedUnitsOut)
{
    RecordingNode owner;
    vornDaAddressSpaceElement e;
    r4Item(e).scale = 1000.0f;  // kV published, V on the device
    e.owner = &owner;
    e.updateValue(Variant::r4(2500.0f), opctk::QUALITY_GOOD, &kStamp);
    EXPECT_EQ(clientRead(e).value(), Variant::r4(2.5f));

    e.encodeOnWrite = true;
    e.wireType = opctk::VT_R4;
    // Four value bytes are asked for, yet the length byte below is 5, because the key counts as
    // well.
    e.writeFrame.reset(owner.createWriteFrame(0x90, 4));
    auto request = writeRequest(e, Variant::r4(2.5f));
    e.write(&request);
    EXPECT_EQ(e.writtenValue, Variant::r4(2500.0f));
    const std::uint8_t expected[] = {5, 0x90, 0x45, 0x1C, 0x40, 0x00};  // 2500.0f big-endian
    EXPECT_EQ(0, std::memcmp(e.writeFrame->buffer(), expected, sizeof expected));
    // The write itself never changes what clients read.
    EXPECT_EQ(clientRead(e).value(), Variant::r4(2.5f));
}

// Quality follows the last event: waiting until the first update, bad after invalidate(), good
// after the next good update. invalidate() touches only the quality, so a client still sees the
// last value 7 and its time.
TEST(ElementQuality, WaitingGoodBadGood)
{
    RecordingNode owner;
    vornDaAddressSpaceElement e;
    e.setDatatype(opctk::VT_UI2);
    e.owner = &owner;

    ValueQT first = clientRead(e);
    EXPECT_TRUE(first.value().isEmpty());
    EXPECT_EQ(first.quality(), opctk::QUALITY_WAITING);
    EXPECT_FALSE(first.timestamp().isSet());

    e.updateValue(Variant::ui2(7), opctk::QUALITY_GOOD, &kStamp);
    EXPECT_EQ(clientRead(e).quality(), opctk::QUALITY_GOOD);

    e.invalidate();
    ValueQT bad = clientRead(e);
    EXPECT_EQ(bad.quality(), opctk::QUALITY_BAD);
    EXPECT_EQ(bad.value(), Variant::ui2(7));
    EXPECT_EQ(bad.timestamp(), kStamp);

    // File times count units of 100 ns, so ten million of them are one second.
    const DateTime later(kStamp.fileTime() + 10000000);
    e.updateValue(Variant::ui2(8), opctk::QUALITY_GOOD, &later);
    ValueQT good = clientRead(e);
    EXPECT_EQ(good.value(), Variant::ui2(8));
    EXPECT_EQ(good.quality(), opctk::QUALITY_GOOD);
    EXPECT_EQ(good.timestamp(), later);
    // One for each clientRead above. The owner hears of a read whatever the quality, even while
    // the item is still waiting.
    EXPECT_EQ(owner.reads, 4);

    // A null timestamp clears the stored one, so 9 does not carry the time that belonged to 8.
    e.updateValue(Variant::ui2(9), opctk::QUALITY_GOOD, nullptr);
    EXPECT_FALSE(e.cachedValue().timestamp().isSet());
}

// The type of written also becomes the item's data type, while wireType decides how many bytes go
// out. The two differ where a 32-bit item travels as 16 bits.
struct EncodeCase {
    const char* name;
    opctk::VarType wireType;
    Variant written;
    // Length byte first, then the key, then the value with its high byte in front.
    std::vector<std::uint8_t> buffer;  // the write frame's buffer after the write
};

class ElementWriteEncoding : public ::testing::TestWithParam<EncodeCase> {};

// The bytes are taken from the copy the owner recorded during the call, not from the element
// afterwards. That shows the encoding was finished before the owner was told.
TEST_P(ElementWriteEncoding, ValueLandsAtTheOffsetOfTheWriteFrame)
{
    const EncodeCase& c = GetParam();
    RecordingNode owner;
    vornDaAddressSpaceElement e;
    e.setDatatype(c.written.type());
    e.owner = &owner;
    e.encodeOnWrite = true;
    e.wireType = c.wireType;
    e.writeFrame.reset(owner.createWriteFrame(0xA0, wireSize(c.wireType)));

    auto request = writeRequest(e, c.written);
    e.write(&request);

    EXPECT_EQ(request.result(), opctk::S_OK);
    ASSERT_EQ(owner.framesAtWrite.size(), 1u);  // the owner saw the encoded frame
    const CanFrame& seen = owner.framesAtWrite[0];
    EXPECT_EQ(std::vector<std::uint8_t>(seen.buffer(), seen.buffer() + c.buffer.size()), c.buffer);
}

// A true boolean goes out as FF FF, the 16-bit VARIANT_TRUE. 0x0001FFFE on a 16-bit wire loses its
// upper half and leaves FF FE. A string has no value bytes on the wire, so its frame has length 1
// for the key alone, and the byte behind the key stays zero.
const EncodeCase kEncodeCases[] = {
    {"UI2", opctk::VT_UI2, Variant::ui2(0x1234), {3, 0xA0, 0x12, 0x34}},
    {"UI1", opctk::VT_UI1, Variant::ui1(0x56), {2, 0xA0, 0x56}},
    {"UI4", opctk::VT_UI4, Variant::ui4(0x01020304u), {5, 0xA0, 1, 2, 3, 4}},
    {"BOOL", opctk::VT_BOOL, Variant::boolean(true), {3, 0xA0, 0xFF, 0xFF}},
    {"UI4_on_16_bit_wire", opctk::VT_UI2, Variant::ui4(0x0001FFFEu), {3, 0xA0, 0xFF, 0xFE}},
    {"BSTR_not_encoded", opctk::VT_BSTR, Variant::bstr("x"), {1, 0xA0, 0x00}},
};

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Element, ElementWriteEncoding, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An owner may act on writtenValue alone, so it is told of a write even when the element has no
// frame to fill.
TEST(ElementWrite, OwnerIsToldEvenWithoutWriteFrameOrEncoding)
{
    RecordingNode owner;
    vornDaAddressSpaceElement e;
    e.setDatatype(opctk::VT_UI2);
    e.owner = &owner;
    auto request = writeRequest(e, Variant::ui2(3));
    e.write(&request);
    EXPECT_EQ(owner.writes, 1);
    EXPECT_EQ(e.writtenValue, Variant::ui2(3));
    EXPECT_EQ(request.result(), opctk::S_OK);

    // A frame without encode-on-write keeps its bytes.
    e.writeFrame.reset(owner.createWriteFrame(0xA0, 2));
    e.wireType = opctk::VT_UI2;
    e.write(&request);
    EXPECT_EQ(owner.framesAtWrite.back().data[1], 0);

    e.write(nullptr);  // ignored
    e.read(nullptr);
    // Only the two writes with a request count; the null one returns before the owner is reached.
    EXPECT_EQ(owner.writes, 2);
}

// When the value does not fit behind its offset, write() leaves the frame as it was instead of
// encoding part of it. The owner is still told. For four bytes an offset of 5 would just fit, as 5
// + 4 = 9.
TEST(ElementWrite, OffsetBeyondTheFrameIsNotEncoded)
{
    RecordingNode owner;
    vornDaAddressSpaceElement e;
    e.setDatatype(opctk::VT_UI4);
    e.owner = &owner;
    e.encodeOnWrite = true;
    e.wireType = opctk::VT_UI4;
    e.writeFrame.reset(owner.createWriteFrame(0xA0, 4));
    e.writeFrame->valueOffset = 7;  // 7 + 4 bytes would run past the 9-byte buffer
    // A copy of the whole frame, so that a change to any of the nine bytes is noticed, the length
    // byte included.
    const CanFrame before = *e.writeFrame;
    auto request = writeRequest(e, Variant::ui4(0xFFFFFFFFu));
    e.write(&request);
    EXPECT_EQ(0, std::memcmp(e.writeFrame->buffer(), before.buffer(), 9));
    EXPECT_EQ(owner.writes, 1);
}

// The written value and the frame the owner sees belong to the same write,
// also when two clients write the item at once.
class ConsistencyCheckingNode : public vornOPCNode {
public:
    // Puts the word together from the frame and compares it with writtenValue. Both writers use
    // words with two equal bytes, so unequal bytes also reveal a frame mixed from two writes.
    void onItemWrite(vornDaAddressSpaceElement* e) override
    {
        const std::uint16_t inFrame =
            static_cast<std::uint16_t>(e->writeFrame->data[1] << 8 | e->writeFrame->data[2]);
        // Gives the other writer a chance to run between the two looks at the element, which is
        // when an overlap would show.
        std::this_thread::yield();
        if (inFrame != e->writtenValue.asUI2() || e->writeFrame->data[1] != e->writeFrame->data[2])
            ++mismatches;
    }
    std::atomic<int> mismatches{0};
};

// write() has to keep other writers out from the encoding until onItemWrite has returned. If it
// let them in earlier, one client could put 0x2222 into the element while the owner is still
// comparing 0x1111.
TEST(ElementWrite, ConcurrentClientWritesDoNotInterleave)
{
    ConsistencyCheckingNode owner;
    vornDaAddressSpaceElement e;
    e.setDatatype(opctk::VT_UI2);
    e.owner = &owner;
    e.encodeOnWrite = true;
    e.wireType = opctk::VT_UI2;
    // Filled by hand to look like a frame with one key byte and two value bytes. valueOffset
    // counts from the length byte: 0 is the length, 1 the key and 2 the first value byte, which is
    // data[1].
    e.writeFrame = std::make_unique<CanFrame>();
    e.writeFrame->length = 3;
    e.writeFrame->valueOffset = 2;

    auto writer = [&e](std::uint16_t word) {
        for (int i = 0; i < 2000; ++i) {
            auto request = writeRequest(e, Variant::ui2(word));
            e.write(&request);
        }
    };
    std::thread a(writer, 0x1111), b(writer, 0x2222);
    a.join();
    b.join();
    EXPECT_EQ(owner.mismatches.load(), 0);
}

// Update i stores the value i with the timestamp i, so a reader that finds them unequal has caught
// halves of two updates. The empty value before the first update is left out of the comparison.
TEST(ElementUpdate, ConcurrentUpdatesAndReadsSeeWholeValues)
{
    vornDaAddressSpaceElement e;
    e.setDatatype(opctk::VT_UI4);
    std::atomic<bool> done{false};
    std::thread updater([&] {
        for (std::uint32_t i = 1; i <= 5000; ++i) {
            const DateTime ts(i);
            e.updateValue(Variant::ui4(i), opctk::QUALITY_GOOD, &ts);
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        const ValueQT v = e.cachedValue();
        if (!v.value().isEmpty() && v.value().asUI4() != v.timestamp().fileTime())
            ++torn;
    }
    updater.join();
    EXPECT_EQ(torn, 0);
}

// A reported item passes on every update after scaling, so 25 with scale 10 arrives as 2.5. A
// polled item given the same updates passes on nothing.
TEST(ElementReport, OnlyReportedItemsHandValuesToTheToolkit)
{
    vornDaAddressSpaceElement polled, reported;
    polled.setIoMode(opctk::IO_POLL);
    reported.setIoMode(opctk::IO_REPORT);
    reported.setDatatype(opctk::VT_R4);
    reported.scale = 10.0f;
    for (auto* e : {&polled, &reported}) {
        e->updateValue(Variant::r4(25.0f), opctk::QUALITY_GOOD, &kStamp);
        e->updateValue(Variant::r4(25.0f), opctk::QUALITY_GOOD, &kStamp);  // unchanged still counts
    }
    EXPECT_EQ(polled.reportedCount(), 0u);
    EXPECT_EQ(reported.reportedCount(), 2u);
    EXPECT_EQ(reported.lastReportedValue().value(), Variant::r4(2.5f));
    EXPECT_EQ(reported.lastReportedValue().timestamp(), kStamp);

    reported.invalidate();  // not reported
    EXPECT_EQ(reported.reportedCount(), 2u);
}

// Properties are listed in the order of their creation, 101 before 100, not by number. A property
// value is stamped with the platform clock when it is read, hence the manual clock around the
// first read. An id the item lacks gives E_FAIL and an empty value.
TEST(ElementProperties, ReadByIdAndListedInOrder)
{
    vornCreator creator;
    RecordingNode owner;
    std::unique_ptr<vornDaAddressSpaceElement> e(creator.createDeviceItem(
        "VSet", 1, 0xA0, &owner, opctk::VT_R4, 3, "V", "set voltage", opctk::VT_EMPTY));

    vorntest::ManualClock clock(kStamp.fileTime());
    platform::setClock(&clock);
    opctk::DaRequest unit(opctk::TRANSACTION_READ, 1, e.get(), 100, 1);
    e->readProperty(&unit);
    // Removed while the local clock still exists; otherwise later code would ask a destroyed
    // object for the time.
    platform::setClock(nullptr);
    EXPECT_EQ(unit.result(), opctk::S_OK);
    EXPECT_EQ(unit.value().value(), Variant::bstr("V"));
    EXPECT_EQ(unit.value().quality(), opctk::QUALITY_GOOD);
    EXPECT_EQ(unit.value().timestamp(), kStamp);

    opctk::DaRequest missing(opctk::TRANSACTION_READ, 1, e.get(), 102, 1);
    e->readProperty(&missing);
    EXPECT_EQ(missing.result(), opctk::E_FAIL);
    EXPECT_TRUE(missing.value().value().isEmpty());

    std::vector<opctk::DaProperty*> list;
    EXPECT_EQ(e->queryProperties(list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id(), 101);
    EXPECT_EQ(list[1]->id(), 100);
    EXPECT_EQ(owner.reads, 0);  // property reads do not reach the owner

    // Once the engineering-unit range is known, 102 and 103 answer its limits.
    e->setEUInfoAnalog(0.0, 3000.0);
    // setEUInfoAnalog takes the low limit first, while 102 is the high one and 103 the low one.
    // Both come back as VT_R4 although they went in as doubles.
    for (auto [id, limit] : {std::pair{102, 3000.0f}, std::pair{103, 0.0f}}) {
        opctk::DaRequest eu(opctk::TRANSACTION_READ, 1, e.get(), id, 1);
        e->readProperty(&eu);
        EXPECT_EQ(eu.result(), opctk::S_OK) << id;
        EXPECT_EQ(eu.value().value(), Variant::r4(limit)) << id;
    }
}

// The update and read lines show 12.3, the rounded value, not the 12.34 that came in. The prefixes
// 10, 04 and 08 are the level bits of the three kinds and add up to the 001c of the start line.
TEST(ElementLog, ReadsWritesAndUpdatesAreLoggedWithTheStoredValues)
{
    vorntest::TempDir temp("vorn-element");
    ASSERT_FALSE(temp.path().empty());
    const std::string dir = temp.str();
    vorntest::ManualClock clock(kStamp.fileTime());
    platform::setClock(&clock);
    {
        // Declared before the root and so destroyed after it, because the element keeps a pointer
        // to the log. Leaving the block also writes the stop line while the manual clock is still
        // installed.
        LogFile log;
        log.setBaseName("can0");
        log.setPath(dir);
        log.setLevel(LogFile::ITEM_READ | LogFile::ITEM_WRITE | LogFile::ITEM_CHANGE);

        opctk::DaAddressSpaceRoot root;
        // Handed over to the root by addChild and not deleted here. It gets no owner, so read and
        // write have to work without one.
        auto* e = new vornDaAddressSpaceElement();
        e->setName("VSet");
        root.addChild(e);
        r4Item(*e).resolution = 0.1f;
        e->logFile = &log;
        e->updateValue(Variant::r4(12.34f), opctk::QUALITY_GOOD, &kStamp);
        clientRead(*e);
        auto request = writeRequest(*e, Variant::r4(5.0f));
        e->write(&request);
    }
    platform::setClock(nullptr);

    std::ifstream in(dir + "/can0_000.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string ts = "2013-02-27 09:05:03.042";
    EXPECT_EQ(text.str(), ts + " start logging; level=001c\r\n" + "10 " + ts +
                              " ITEMVC VSet - 12.3 (quality 0xc0, " + ts + ")\r\n" + "04 " + ts +
                              " ITEMRR VSet - 12.3 (quality 0xc0, " + ts + ")\r\n" + "08 " + ts +
                              " ITEMWR VSet - 5 (quality 0xc0, " + ts + ")\r\n" + ts + " stop logging\r\n");
}

}  // namespace

namespace {

// A line whose fast polls take 200 ms a pass and slow ones 30 s.
class FixedCycleLine : public RecordingLine {
public:
    double pollCycleMs(bool slow) const override { return slow ? 30000.0 : 200.0; }
};

}  // namespace

// The downgrade needs three things: the item is marked as polled, its owner's polling is off, and
// the value is older than one pass. After 10 s the fast item is past its 200 ms, while the slow
// one is well within 30 s. The check is made during the read, so the stored quality stays good.
TEST(ElementQuality, PolledValuesReadUncertainOnceOlderThanAPassWhilePollingIsOff)
{
    vorntest::ManualClock clock;
    platform::setClock(&clock);
    FixedCycleLine line;
    RecordingNode owner;
    vornDaAddressSpaceElement polled, slow, notPolled;
    for (auto* e : {&polled, &slow, &notPolled}) {
        r4Item(*e).owner = &owner;
        // Stamped from the manual clock instead of kStamp, because the age is measured against
        // that clock.
        const DateTime now(platform::nowFileTime());
        e->updateValue(Variant::r4(2000.0f), opctk::QUALITY_GOOD, &now);
    }
    polled.markPolled(&line, false);
    slow.markPolled(&line, true);

    owner.setPolling(true);
    clock.advanceMs(10000);
    EXPECT_EQ(clientRead(polled).quality(), opctk::QUALITY_GOOD) << "polling on: the polls keep it";

    owner.setPolling(false);
    EXPECT_EQ(clientRead(polled).quality(), opctk::QUALITY_UNCERTAIN_LAST_USABLE);
    EXPECT_EQ(clientRead(polled).value(), Variant::r4(2000.0f)) << "the last usable value";
    EXPECT_EQ(clientRead(slow).quality(), opctk::QUALITY_GOOD) << "younger than a slow pass";
    EXPECT_EQ(clientRead(notPolled).quality(), opctk::QUALITY_GOOD);
    EXPECT_EQ(polled.cachedValue().quality(), opctk::QUALITY_GOOD) << "the stored value is left as it is";

    const DateTime now(platform::nowFileTime());
    polled.updateValue(Variant::r4(1990.0f), opctk::QUALITY_GOOD, &now);
    EXPECT_EQ(clientRead(polled).quality(), opctk::QUALITY_GOOD) << "good again once read";
    // The new value is good at 150 ms and uncertain at 250 ms, on either side of the 200 ms pass.
    // At the last check the slow value is 10 + 0.25 + 30 = 40.25 s old.
    clock.advanceMs(150);
    EXPECT_EQ(clientRead(polled).quality(), opctk::QUALITY_GOOD);
    clock.advanceMs(100);
    EXPECT_EQ(clientRead(polled).quality(), opctk::QUALITY_UNCERTAIN_LAST_USABLE);
    clock.advanceMs(30000);
    EXPECT_EQ(clientRead(slow).quality(), opctk::QUALITY_UNCERTAIN_LAST_USABLE);

    polled.invalidate();
    EXPECT_EQ(clientRead(polled).quality(), opctk::QUALITY_BAD) << "bad stays bad";
    platform::setClock(nullptr);
}

// The scaled result is tested as well as the raw answer: 1e30 / 1e-30 is 1e60, far above the
// largest float of about 3.4e38. Bad then replaces the quality the caller passed. This holds for
// that one update, so 12.5 is good again.
TEST(ElementQuality, AnAnswerThatIsNoNumberIsPublishedBad)
{
    vornDaAddressSpaceElement e;
    r4Item(e);
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        e.updateValue(Variant::r4(v), opctk::QUALITY_GOOD, &kStamp);
        EXPECT_EQ(e.cachedValue().quality(), opctk::QUALITY_BAD) << v;
    }
    e.scale = 1e-30f;  // a finite answer that the scale takes beyond single precision
    e.updateValue(Variant::r4(1e30f), opctk::QUALITY_GOOD, &kStamp);
    EXPECT_EQ(e.cachedValue().quality(), opctk::QUALITY_BAD);
    e.scale = 1.0f;
    e.updateValue(Variant::r4(12.5f), opctk::QUALITY_GOOD, &kStamp);
    EXPECT_EQ(e.cachedValue().quality(), opctk::QUALITY_GOOD);
}
