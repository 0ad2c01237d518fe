/*
 * Checks the conversions between the caller's raw buffers and id words and the library's own
 * messages and times. Buffers are filled with marker bytes beforehand, so that a write past the
 * promised range shows up.
 */
#include "CanMessage.h"

#include <gtest/gtest.h>

using namespace vorncan;

TEST(CanMessage, BufferOfAtMostEightDataBytes)
{
    const std::uint8_t eight[12] = {8, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE};
    CanMessage message;
    ASSERT_TRUE(messageFromBuffer(0xF123, eight, message));
    EXPECT_EQ(message.identifier, 0x123);  // the line bits are not part of the identifier
    EXPECT_EQ(message.length, 8);
    EXPECT_EQ(message.data[7], 8);

    // The message still holds data from the first conversion, so a 0 in data[0] shows that old
    // bytes are cleared and that 0xAA, beyond the length, is not taken over.
    const std::uint8_t empty[12] = {0, 0xAA};
    ASSERT_TRUE(messageFromBuffer(0x7FF, empty, message));
    EXPECT_EQ(message.length, 0);
    EXPECT_EQ(message.data[0], 0);

    const std::uint8_t tooLong[12] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(messageFromBuffer(0x100, tooLong, message));
    EXPECT_FALSE(messageFromBuffer(0x100, nullptr, message));
}

TEST(CanMessage, WritesLengthAndDataOnly)
{
    CanMessage message;
    message.length = 2;
    message.data = {0xD8, 0x01, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};  // bytes past the length are not data
    std::uint8_t buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    writeBuffer(message, buffer);
    // Nine bytes are written: the length, two data bytes and six zeros. The last three keep their
    // 0xEE.
    const std::uint8_t expected[12] = {2, 0xD8, 0x01, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(buffer), std::end(buffer), std::begin(expected)));
}

TEST(CanMessage, TimeTextIsTheUtcTimeOfDay)
{
    // 2026-01-02 03:04:05.678 UTC
    EXPECT_EQ(timeText(platform::fileTimeFromUnixMs(1767323045678LL)), "03:04:05.678");
    // The first and the last millisecond of the same UTC day.
    EXPECT_EQ(timeText(platform::fileTimeFromUnixMs(1767312000000LL)), "00:00:00.000");
    EXPECT_EQ(timeText(platform::fileTimeFromUnixMs(1767398399999LL)), "23:59:59.999");

    char buffer[20];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    writeTimeText(platform::fileTimeFromUnixMs(1767323045678LL), buffer);
    EXPECT_STREQ(buffer, "03:04:05.678");
    EXPECT_EQ(buffer[13], 'x');  // 13 characters written, with the NUL
}

TEST(CanMessage, IdWordLineBits)
{
    EXPECT_EQ(lineOf(0x3123), 3);
    EXPECT_EQ(lineOf(0xF7FF), 15);
    EXPECT_EQ(lineOf(0x07FF), 0);
    EXPECT_EQ(idWordOf(2, 0x456), 0x2456u);
    // Identifier bits above the lowest eleven are dropped, so they cannot spill into the line
    // bits.
    EXPECT_EQ(idWordOf(15, 0xFFFF), 0xF7FFu);
}
