// How the scan reads crate and log-on frames and names the rows it lists.
#include <gtest/gtest.h>

#include "configtool/can/ScanRules.h"

namespace {

CanBuffer frameOf(std::initializer_list<quint8> data)
{
    return CanBuffer::request(data);
}

TEST(ScanRules, CrateIdentifierNumberAndRowName)
{
    struct Case {
        quint8 d5, d6;
        int line;
        quint16 identifier;
        const char* name;
    };
    // The identifier is D5 times 16 plus the high half of D6, and the crate number is its distance
    // from 0x600 divided by 8: 0x61 and 0x80 give 0x618, so 0x18 / 8 = 3. For 0x5FF, -1 / 8 has to
    // become -1; plain integer division would give 0 and name the row crate00.
    const Case cases[] = {
        {0x60, 0x00, 0, 0x600, "can0 crate00"},   {0x61, 0x80, 0, 0x618, "can0 crate03"},
        {0x66, 0x0F, 3, 0x660, "can3 crate12"},  // the low four bits of D6 are not part of it
        {0x5F, 0x80, 0, 0x5F8, "can0 crate-1"},  // below 0x600: a negative number
        {0x5F, 0xF0, 0, 0x5FF, "can0 crate-1"},  // rounded toward minus infinity
        {0x7F, 0xF0, 15, 0x7FF, "can15 crate63"},
    };
    for (const Case& c : cases) {
        const auto identifier = scan::crateIdentifier(frameOf({0, 0, 0, 0, 0, c.d5, c.d6, 0}));
        ASSERT_TRUE(identifier.has_value());
        EXPECT_EQ(*identifier, c.identifier) << c.name;
        EXPECT_EQ(scan::crateRowName(c.line, *identifier), c.name);
    }
}

TEST(ScanRules, FramesTooShortCarryNoCrateOrClass)
{
    // The crate identifier needs the bytes up to D6, so seven are enough; the class is D2 and
    // needs three.
    EXPECT_FALSE(scan::crateIdentifier(frameOf({0, 0, 0, 0, 0, 0x61})).has_value());
    EXPECT_TRUE(scan::crateIdentifier(frameOf({0, 0, 0, 0, 0, 0x61, 0x80})).has_value());
    EXPECT_FALSE(scan::logOnClass(frameOf({0xD8, 0x01})).has_value());
    EXPECT_EQ(scan::logOnClass(frameOf({0xD8, 0x00, 24})), 24);

    CanBuffer longCode;  // a length code above 8 reads as 8 bytes, never the spare ones
    longCode.bytes = {15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The first byte is the length code, so D0 to D7 are 1 to 8 and the spare bytes are 9 to 11;
    // d(8) must not return the 9.
    EXPECT_EQ(longCode.length(), 8);
    EXPECT_EQ(longCode.d(8), 0);
}

TEST(ScanRules, LogOnRequestsAndCrateIdentifiers)
{
    EXPECT_TRUE(scan::isLogOnRequest(0x228, frameOf({0xD8, 0x00, 24})));
    EXPECT_TRUE(scan::isLogOnRequest(0x3229, frameOf({0xD8, 0x00, 24})));  // line bits and bit 0
    EXPECT_TRUE(scan::isLogOnRequest(0x028, frameOf({0xD8, 0x00, 5})));
    EXPECT_FALSE(scan::isLogOnRequest(0x228, frameOf({0xD8, 0x00})));
    EXPECT_FALSE(scan::isLogOnRequest(0x228, frameOf({0xC0, 0x00, 24})));
    EXPECT_FALSE(scan::isLogOnRequest(0x22A, frameOf({0xD8, 0x00, 24})));
    EXPECT_FALSE(scan::isLogOnRequest(0x400, frameOf({0xD8, 0x00, 24})));

    // Crate identifiers are the multiples of 8 from 0x600 to 0x7F8. crateIdentifier() can also
    // give values that fail this check, such as 0x5F8 or 0x7FF.
    for (const quint16 id : {0x600, 0x618, 0x7F8})
        EXPECT_TRUE(scan::isCrateIdentifier(id)) << id;
    for (const quint16 id : {0x000, 0x5F8, 0x604, 0x7FF, 0x345})
        EXPECT_FALSE(scan::isCrateIdentifier(id)) << id;
}

TEST(ScanRules, ModuleRowNames)
{
    struct Case {
        const char* line;
        quint16 identifier;
        quint8 deviceClass;
        const char* name;
    };
    // The number is the identifier modulo 0x200, divided by 8: 0x250 leaves 0x50, which gives 10.
    // The "mp" rows have both an identifier below 0x200 and class 5 or 19; with only one of the
    // two the row is "ma".
    const Case cases[] = {
        {"0", 0x228, 24, "can0 ma05"}, {"0", 0x028, 5, "can0 mp05"},    {"0", 0x028, 24, "can0 ma05"},
        {"0", 0x228, 5, "can0 ma05"},  {"12", 0x250, 20, "can12 ma10"}, {"1", 0x3F8, 0, "can1 ma63"},
        {"2", 0x000, 19, "can2 mp00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan::moduleRowName(c.line, c.identifier, c.deviceClass), c.name);
}

}  // namespace
