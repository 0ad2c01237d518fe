/*
 * Pins down what the CAN codec and its helpers put on the wire and into text. Two tables drive the
 * parameterised tests: one splits raw answers into command, channel and data, the other encodes
 * values and decodes them back. Single tests cover what does not fit a table, such as reused
 * objects, narrow or unsupported types, overlong frames, time spans and the order of the poll
 * list. The tests share only constants and the small frame() builder, so they can run in any
 * order.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "server/CanCodec.h"
#include "server/CanFrame.h"

using opctk::Variant;

namespace {

// One raw answer and the parts expected from it; a new case needs only a new row in the table.
struct DecodeCase {
    const char* name;
    std::uint32_t idWord;
    std::vector<std::uint8_t> buffer;  // [length, data...], padded with garbage by the test
    std::uint16_t command;
    std::vector<std::uint8_t> data;
    bool moduleKey, groupKey, hasChannel;
    std::uint8_t channel;
};

// In the first row 0x83 carries command and channel in one byte, giving command 0x80 and channel
// 3; id word 0x0202 turns the same byte into 0xFF80. 0xC4 is module-wide, so it stays whole and
// has no channel. A first byte below 0x80 starts a two-byte key: 0x41 0x00 0x05 is key 0x4100 with
// channel 5 taken from the third byte. Keys cut short still decode, with the missing parts as 0. A
// length above 8 counts as 8, so a one-byte command leaves seven data bytes.
const DecodeCase kDecodeCases[] = {
    {"one byte with channel", 0x0200, {2, 0x83, 0x12}, 0x0080, {0x12}, false, false, true, 3},
    {"one byte on the page", 0x0202, {2, 0x83, 0x12}, 0xFF80, {0x12}, false, false, true, 3},
    {"one byte module-wide", 0x0200, {3, 0xC4, 0x12, 0x34}, 0x00C4, {0x12, 0x34}, true, false, false, 0},
    {"module-wide on the page", 0x1202, {1, 0xD4}, 0xFFD4, {}, true, false, false, 0},
    {"channel key", 0x0200, {4, 0x41, 0x00, 0x05, 0x7F}, 0x4100, {0x7F}, false, false, true, 5},
    {"module key", 0x0200, {4, 0x10, 0x00, 0xAB, 0xCD}, 0x1000, {0xAB, 0xCD}, true, false, false, 0},
    {"group key", 0x0200, {3, 0x20, 0x05, 0x01}, 0x2005, {0x01}, false, true, false, 0},
    {"plain key has no data", 0x0200, {4, 0x01, 0x00, 0x11, 0x22}, 0x0100, {}, false, false, false, 0},
    {"channel key cut short", 0x0200, {2, 0x41, 0x00}, 0x4100, {}, false, false, true, 0},
    {"key cut after one byte", 0x0200, {1, 0x10}, 0x1000, {}, true, false, false, 0},
    {"empty frame", 0x0200, {0}, 0x0000, {}, false, false, false, 0},
    {"length above 8, one byte",
     0x0200,
     {12, 0x81, 1, 2, 3, 4, 5, 6, 7},
     0x0080,
     {1, 2, 3, 4, 5, 6, 7},
     false,
     false,
     true,
     1},
    {"length above 8, channel key",
     0x0200,
     {0xFF, 0x41, 0x02, 0x09, 1, 2, 3, 4, 5},
     0x4102,
     {1, 2, 3, 4, 5},
     false,
     false,
     true,
     9},
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, SplitsCommandChannelAndData)
{
    const DecodeCase& c = GetParam();
    // Bytes beyond the frame's own length must never show up in the answer.
    std::uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The longest row has nine bytes; a row of more than twelve would need a larger buffer.
    std::copy(c.buffer.begin(), c.buffer.end(), buffer);

    CanAnswer answer;
    answer.decode(c.idWord, buffer);

    EXPECT_EQ(answer.idWord, c.idWord);
    EXPECT_EQ(answer.command, c.command);
    EXPECT_EQ(answer.isModuleKey, c.moduleKey);
    EXPECT_EQ(answer.isGroupKey, c.groupKey);
    EXPECT_EQ(answer.hasChannel, c.hasChannel);
    EXPECT_EQ(answer.channel, c.channel);
    // Has to be an ASSERT: with a wrong length the next line could read past the decoded data.
    ASSERT_EQ(answer.dataLength, c.data.size());
    EXPECT_EQ(std::vector<std::uint8_t>(answer.data, answer.data + answer.dataLength), c.data);
}

INSTANTIATE_TEST_SUITE_P(CanAnswer, DecodeTable, ::testing::ValuesIn(kDecodeCases), [](const auto& info) {
    std::string n = info.param.name;
    // GoogleTest accepts only letters, digits and underscores here, so "module-wide on the page"
    // becomes "module_wide_on_the_page". Rows must still differ after the replacement.
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    return n;
});

// The first answer sets channel 5 and one data byte, the second has neither. Without a reset in
// decode() a reused object would show the old values.
TEST(CanAnswer, DecodingAgainForgetsTheEarlierAnswer)
{
    const std::uint8_t withChannel[] = {4, 0x41, 0x00, 0x05, 0x7F};
    const std::uint8_t plain[] = {2, 0x01, 0x00};
    CanAnswer answer;
    answer.decode(0x0200, withChannel);
    answer.decode(0x0200, plain);
    EXPECT_FALSE(answer.hasChannel);
    EXPECT_EQ(answer.channel, 0);
    EXPECT_EQ(answer.dataLength, 0);
}

struct CodecCase {
    const char* name;
    opctk::VarType type;
    Variant value;
    std::vector<std::uint8_t> wire;
};

const CodecCase kCodecCases[] = {
    {"R4", opctk::VT_R4, Variant::r4(25.0f), {0x41, 0xC8, 0x00, 0x00}},
    {"R4_negative", opctk::VT_R4, Variant::r4(-2.5f), {0xC0, 0x20, 0x00, 0x00}},
    {"UI4", opctk::VT_UI4, Variant::ui4(0x01020304u), {0x01, 0x02, 0x03, 0x04}},
    {"UI2", opctk::VT_UI2, Variant::ui2(0xABCD), {0xAB, 0xCD}},
    {"UI1", opctk::VT_UI1, Variant::ui1(0x7F), {0x7F}},
};

class CodecTable : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecTable, EncodesBigEndianAndDecodesBack)
{
    const CodecCase& c = GetParam();
    std::uint8_t bytes[8];
    // The filler shows an overrun: the byte right after the value must still be 0xEE. Eight bytes
    // leave room for that even after a four-byte value.
    std::memset(bytes, 0xEE, sizeof bytes);
    std::uint8_t size = 0;
    valueToBytes(c.value, c.type, &size, bytes);
    EXPECT_EQ(size, c.wire.size());
    // The two must agree, because write frames get their value size from wireSize.
    EXPECT_EQ(size, wireSize(c.type));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + c.wire.size()), c.wire);
    EXPECT_EQ(bytes[c.wire.size()], 0xEE) << "wrote past the value";

    Variant decoded;
    // Decodes the expected bytes rather than the ones just encoded, so that matching errors in
    // both directions cannot cancel out.
    bytesToVariant(c.wire.data(), c.type, decoded);
    EXPECT_EQ(decoded, c.value);
}

// The names go to GoogleTest unchanged, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WireCodec, CodecTable, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WireCodec, BoolTravelsAsAllOnesOrZeroWord)
{
    // Starts with values that are neither 0x00 nor 0xFF, so a byte left unwritten shows up.
    std::uint8_t bytes[2] = {0x12, 0x34};
    std::uint8_t size = 0;
    valueToBytes(Variant::boolean(true), opctk::VT_BOOL, &size, bytes);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    // The size pointer may be null when the caller does not need the size.
    valueToBytes(Variant::boolean(false), opctk::VT_BOOL, nullptr, bytes);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);

    // A BOOL on a one-byte wire is the low byte of the same word.
    std::uint8_t one = 0;
    valueToBytes(Variant::boolean(true), opctk::VT_UI1, nullptr, &one);
    EXPECT_EQ(one, 0xFF);
}

// 0x00012345 does not fit two bytes; the low word 0x2345 is sent and the rest is dropped without
// an error.
TEST(WireCodec, NarrowWireTakesTheLowBits)
{
    std::uint8_t bytes[2] = {};
    valueToBytes(Variant::ui4(0x00012345u), opctk::VT_UI2, nullptr, bytes);
    EXPECT_EQ(bytes[0], 0x23);
    EXPECT_EQ(bytes[1], 0x45);
}

// Three bytes are read as one number and written in hex without leading zeros, so 01 02 03 gives
// "10203" rather than "010203", and all zeros still give one digit.
TEST(WireCodec, BstrIsDecodedAsHexTextAndNeverEncoded)
{
    const std::uint8_t serial[] = {0x01, 0x02, 0x03};
    Variant text;
    bytesToVariant(serial, opctk::VT_BSTR, text);
    EXPECT_EQ(text, Variant::bstr("10203"));

    const std::uint8_t zero[] = {0, 0, 0};
    bytesToVariant(zero, opctk::VT_BSTR, text);
    EXPECT_EQ(text, Variant::bstr("0"));

    std::uint8_t bytes[4] = {9, 9, 9, 9};
    // A start value other than 0 proves that the size is set to 0 and not just left alone.
    std::uint8_t size = 77;
    valueToBytes(Variant::bstr("abc"), opctk::VT_BSTR, &size, bytes);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(wireSize(opctk::VT_BSTR), 0);
}

// Decoding a BOOL or an unknown type changes nothing, so the variant still holds its earlier 7. A
// caller cannot take the variant's content as proof that something was decoded.
TEST(WireCodec, BoolAndUnknownTypesLeaveTheVariantAlone)
{
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF};
    Variant v = Variant::ui2(7);
    bytesToVariant(bytes, opctk::VT_BOOL, v);
    EXPECT_EQ(v, Variant::ui2(7));
    bytesToVariant(bytes, opctk::VT_EMPTY, v);
    EXPECT_EQ(v, Variant::ui2(7));
}

TEST(WireCodec, ReverseBytes)
{
    const std::uint8_t source[] = {1, 2, 3, 4};
    std::uint8_t destination[4] = {};
    reverseBytes(destination, source, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(destination, destination + 4),
              (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

// File times count steps of 100 nanoseconds, which makes ten million to the second and 10000 to
// the millisecond.
constexpr platform::FileTime kSecond = 10000000;

// 19999 steps are 1.9999 ms and give 1, as the fraction is cut off. An end before the start gives
// 0 instead of wrapping to a huge unsigned number.
TEST(TimeHelpers, ElapsedMilliseconds)
{
    const platform::FileTime t0 = platform::fileTimeFromUnixMs(1700000000000LL);
    EXPECT_EQ(elapsedMs(t0 + 25 * 10000, t0), 25u);
    EXPECT_EQ(elapsedMs(t0 + 19999, t0), 1u);    // truncated
    EXPECT_EQ(elapsedMs(t0, t0 + kSecond), 0u);  // never negative
    EXPECT_DOUBLE_EQ(fileTimeMs(123450000), 12345.0);
}

TEST(TimeHelpers, ElapsedText)
{
    const platform::FileTime since = platform::fileTimeFromUnixMs(1700000000000LL);
    // 309 seconds are 5 minutes and 9 seconds. Hours run on past 24 without turning into days, and
    // 59.9 seconds are cut to 59, not rounded up to a minute.
    struct {
        platform::FileTime elapsed;
        const char* text;
    } cases[] = {
        {309 * kSecond, "0:05:09"},
        {(27 * 3600 + 1) * kSecond, "27:00:01"},
        {59 * kSecond + 9 * kSecond / 10, "0:00:59"},
        {3600 * kSecond, "1:00:00"},
        {0, "0:00:00"},
    };
    for (const auto& c : cases) {
        Variant text;
        elapsedToText(since + c.elapsed, since, text);
        EXPECT_EQ(text, Variant::bstr(c.text)) << c.text;
    }
    Variant backwards;
    elapsedToText(since, since + kSecond, backwards);
    EXPECT_EQ(backwards, Variant::bstr("0:00:00"));
}

TEST(TextHelpers, NumbersIdWordsAndBytes)
{
    EXPECT_EQ(intToText(-42), "-42");
    EXPECT_EQ(shortToText(65535), "65535");
    EXPECT_EQ(unsignedToText(4294967295u), "4294967295");
    // The explicit type selects the overload for id words; the one for a whole frame is tested
    // below.
    EXPECT_EQ(frameToText(std::uint16_t{0x0605}), "0605");
    EXPECT_EQ(frameToText(std::uint16_t{0x1A07}), "1a07");
    CanFrame frame;
    frame.idWord = 0x0021;
    EXPECT_EQ(frameToText(frame), "0021");

    const std::uint8_t bytes[] = {0x01, 0xA7};
    // Each byte is followed by a blank, the last one too.
    EXPECT_EQ(bytesToHex(bytes, 2), "01 a7 ");
    EXPECT_EQ(bytesToHex(bytes, 256), "");  // the count is taken modulo 256
}

TEST(TextHelpers, FrameBytesShowAtMostEightDataBytes)
{
    const std::uint8_t normal[] = {2, 0xD8, 0x01};
    EXPECT_EQ(frameBytesToHex(normal), "02 d8 01 ");
    // Sixteen bytes hold the length byte and all 15 bytes it announces, so even a missing limit
    // would read inside the array and show up as extra text.
    std::uint8_t overlong[16];
    for (int i = 0; i < 16; ++i)
        overlong[i] = static_cast<std::uint8_t>(i);
    overlong[0] = 0x0F;
    // The length is shown as limited, 08 instead of 0f, and is followed by exactly eight data
    // bytes.
    EXPECT_EQ(frameBytesToHex(overlong), "08 01 02 03 04 05 06 07 08 ");
}

// Copies without a check, so a test must not pass more than the eight bytes a frame holds.
CanFrame frame(std::uint16_t idWord, std::vector<std::uint8_t> bytes)
{
    CanFrame f;
    f.idWord = idWord;
    f.length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.data);
    return f;
}

// The order goes by command key alone, not by device: 0x0221 comes first despite having the
// highest id word. The bytes 0x00 0x42 make key 0x0042, and a single 0x41 makes 0x0041.
TEST(PollListOrder, StableSortByCommandKey)
{
    std::vector<CanFrame> list = {
        frame(0x0201, {0x90}),       frame(0x0201, {0x80}),  // device A
        frame(0x0211, {0x90}),       frame(0x0211, {0x80}),  // device B
        frame(0x0221, {0x00, 0x42}), frame(0x0221, {0x41}), frame(0x0221, {0x00, 0x40}),
    };
    // The sort has to be stable: devices A and B share the keys 0x80 and 0x90, and only stability
    // keeps A before B within each key.
    std::stable_sort(list.begin(), list.end(), frameLessByCommand);

    std::vector<std::pair<std::uint16_t, std::uint16_t>> order;
    for (const auto& f : list)
        order.emplace_back(f.idWord, f.commandKey());
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {
        {0x0221, 0x0040}, {0x0221, 0x0041}, {0x0221, 0x0042}, {0x0201, 0x0080},
        {0x0211, 0x0080}, {0x0201, 0x0090}, {0x0211, 0x0090},
    };
    EXPECT_EQ(order, expected);
}

TEST(CanIdWord, RoutingAndParts)
{
    EXPECT_EQ(canid::routingKey(0x1607), 0x1600);
    EXPECT_EQ(canid::routingKey(0x0404), 0x0600);
    EXPECT_EQ(canid::routingKey(0x0229), 0x0228);
    EXPECT_EQ(canid::line(0x3228), 3);
    EXPECT_EQ(canid::identifier(0x3228), 0x228);
    EXPECT_EQ(canid::make(3, 0x228), 0x3228);
    EXPECT_TRUE(canid::isBroadcast(0x2000));
    EXPECT_FALSE(canid::isBroadcast(0x2004));
}

TEST(CanFrame, TimeTextResets)
{
    CanFrame f;
    // Thirteen bytes are the twelve characters and the terminator.
    std::memcpy(f.timeText, "12:34:56.789", 13);
    f.resetTimeText();
    EXPECT_STREQ(f.timeText, "00:00:00.000");
}

TEST(CanFrame, MadeFromBytesAndValuesPutBigEndianAtTheOffset)
{
    CanFrame f = makeFrame(0x0228, {0x12, 0xA0, 0x00, 0x01});
    EXPECT_EQ(f.idWord, 0x0228);
    EXPECT_EQ(f.length, 4);
    EXPECT_EQ(f.data[1], 0xA0);
    EXPECT_EQ(makeFrame(0x0228, {1, 2, 3, 4, 5, 6, 7, 8, 9}).length, 8);  // at most eight bytes

    // The offset counts from the length byte in front of the data, so offset 2 is data[1].
    f.valueOffset = 2;  // right after a one-byte command
    f.putValue(0x00C35012, 3);
    EXPECT_EQ(f.data[1], 0xC3);
    EXPECT_EQ(f.data[2], 0x50);
    EXPECT_EQ(f.data[3], 0x12);
    EXPECT_EQ(readBigEndian(f.data + 1, 3), 0xC35012u);
    // Offset 7 is data[6], and four bytes from there would need data[9], while the frame ends at
    // data[7]. The value is refused as a whole, not cut to the two bytes that fit.
    f.valueOffset = 7;
    f.putValue(0xFFFFFFFF, 4);  // would pass the end of the frame: nothing is written
    EXPECT_EQ(f.data[6], 0x00);
    EXPECT_EQ(f.data[7], 0x00);
}

}  // namespace
