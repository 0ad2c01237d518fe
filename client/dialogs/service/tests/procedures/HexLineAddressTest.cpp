/*
 * Checks how the address in a hex record line becomes "page:offset" text, and how single hex
 * digits are valued. A table feeds each line and device class through one parameterised test.
 * Class 20 computes a page from the address, while other classes copy its characters unchanged,
 * even when some are missing.
 */
#include <gtest/gtest.h>

#include "client/dialogs/service/HexLineAddress.h"

namespace {

struct AddressCase {
    const char* line;
    quint16 deviceClass;
    const char* shown;
};

class HexLineAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(HexLineAddressTest, ShowsTheAddressDigitsOfTheLine)
{
    const AddressCase& c = GetParam();
    // Converting to std::string makes this compare contents, not pointers, with the expected
    // literal.
    EXPECT_EQ(hexLineAddress(c.line, c.deviceClass).toStdString(), c.shown);
}

// For class 20, 0x0F4321 divided by 0x4000 gives page 0x3D and remainder 0x0321, shown as 3D:8321
// after adding 0x8000. Below 0x0E0000 the page stays 00 and the low four digits pass through, as
// in 0x0DFFFF giving 00:FFFF.
INSTANTIATE_TEST_SUITE_P(Lines, HexLineAddressTest,
                         ::testing::Values(
                             // Any class but 20: the six characters as they stand.
                             AddressCase{"S2080E80000102030459", 5, "0E:8000"},
                             AddressCase{"S2080f4321aabbccdd11", 5, "0f:4321"},
                             AddressCase{"S804000000FB", 0, "00:0000"}, AddressCase{"S107", 5, ":"},
                             AddressCase{"S1070x", 5, "0x:"},
                             // Class 20: S2 addresses from 0x0E0000 on are 16 KiB pages at 0x8000.
                             AddressCase{"S2080E80000102030459", 20, "3A:8000"},
                             AddressCase{"S2080F43210A0B0C0D11", 20, "3D:8321"},
                             AddressCase{"S2080f4321aabbccdd11", 20, "3D:8321"},
                             AddressCase{"S2080C80000102030459", 20, "00:8000"},
                             AddressCase{"S2080DFFFF0102030459", 20, "00:FFFF"},
                             AddressCase{"S2081FFFFF0102030459", 20, "7F:BFFF"},
                             // Not an S2 record: no paging, the last four digits are the offset.
                             AddressCase{"S1130E80000102030459", 20, "00:8000"},
                             AddressCase{"S00600004844521B", 20, "00:0048"},
                             // Missing or foreign characters count 0.
                             AddressCase{"S2080E8", 20, "3A:8000"}, AddressCase{"S2", 20, "00:0000"},
                             AddressCase{"", 20, "00:0000"}, AddressCase{"S208z08g00", 20, "00:8000"}));

TEST(HexDigitValue, ValuesOfHexDigitsAndZeroForOthers)
{
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    // Most of these characters sit directly beside a valid range, such as '/' before '0' and 'G'
    // after 'F', so a range bound off by one fails here.
    for (char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`'})
        EXPECT_EQ(hexDigitValue(c), 0) << c;
}

}  // namespace
