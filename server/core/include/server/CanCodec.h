#pragma once
#include <cstdint>
#include <string>

#include "opctk/Variant.h"
#include "platform/Clock.h"
#include "server/CanFrame.h"

// One decoded module answer.
struct CanAnswer {
    std::uint16_t idWord = 0;
    std::uint16_t command = 0;
    std::uint8_t dataLength = 0;
    std::uint8_t data[10] = {};
    bool isModuleKey = false;
    bool isGroupKey = false;
    bool hasChannel = false;
    std::uint8_t channel = 0;

    // buffer: [length, data...]; a length above 8 is taken as 8.
    void decode(std::uint32_t idWord, const std::uint8_t* buffer);
};

// Big-endian wire encoding of item values.
// The number a value stands for on the integer wire types: a BOOL true is the
// all-ones 16-bit word the devices expect; others are rounded and bounded.
std::uint32_t wireInteger(const opctk::Variant& value);
void bytesToVariant(const std::uint8_t* bytes, opctk::VarType type, opctk::Variant& out);
void valueToBytes(const opctk::Variant& value, opctk::VarType wireType, std::uint8_t* sizeOut,
                  std::uint8_t* destination);
std::uint8_t wireSize(opctk::VarType type);
// The bytes an answer carries for a value of that wire type (a text: the three
// bytes of an identity).
unsigned answerValueSize(opctk::VarType wireType);
void reverseBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
// Unsigned big-endian numbers of count bytes (at most 4).
std::uint32_t readBigEndian(const std::uint8_t* bytes, unsigned count);
void writeBigEndian(std::uint8_t* destination, std::uint32_t value, unsigned count);

// Time arithmetic on FileTimes.
std::uint32_t elapsedMs(platform::FileTime later, platform::FileTime earlier);
double fileTimeMs(platform::FileTime t);

// Texts for log lines and items.
std::string intToText(int value);
std::string shortToText(std::uint16_t value);
std::string unsignedToText(std::uint32_t value);
std::string frameToText(const CanFrame& frame);
std::string frameToText(std::uint16_t idWord);
void elapsedToText(platform::FileTime now, platform::FileTime since, opctk::Variant& out);
std::string bytesToHex(const std::uint8_t* bytes, unsigned count);
// The data-length byte followed by the data bytes (a length above 8 taken as 8).
std::string frameBytesToHex(const std::uint8_t* buffer);
