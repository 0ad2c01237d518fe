/*
 * Checks the opctk value types: converting a Variant between types, viewing it as text or number,
 * comparing and scaling it, and the text forms of DateTime and ValueQT. Conversions run from a
 * table through one parameterized test, where an empty Variant stands for a refusal. That works
 * because equality looks at both type and value and two empty variants are equal, which a separate
 * test checks.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TestClocks.h"
#include "opctk/Variant.h"

using opctk::DateTime;
using opctk::ValueQT;
using opctk::Variant;

namespace {

// 2013-02-27 09:05:03.042 UTC
const platform::FileTime kStamp = platform::fileTimeFromUnixMs(1361955903042LL);

struct ConversionCase {
    const char* name;
    Variant from;
    opctk::VarType to;
    Variant expected;  // empty: refused
};

// Several rows sit on a limit. 12.5 is midway and goes to the even 12, while 13.6 goes to 14.
// 4294967040 is 2^32 - 256, the largest float below 2^32, since floats there are 256 apart. 1e39
// exceeds the largest float, about 3.4e38.
const ConversionCase kConversions[] = {
    {"same type", Variant::ui2(7), opctk::VT_UI2, Variant::ui2(7)},
    {"float to UI2 rounds", Variant::r4(13.6f), opctk::VT_UI2, Variant::ui2(14)},
    {"float half to even", Variant::r4(12.5f), opctk::VT_UI2, Variant::ui2(12)},
    {"negative to UI2", Variant::r4(-1.0f), opctk::VT_UI2, Variant()},
    {"too large for UI2", Variant::ui4(70000), opctk::VT_UI2, Variant()},
    {"too large for UI1", Variant::ui2(256), opctk::VT_UI1, Variant()},
    {"largest UI4", Variant::r4(4294967040.0f), opctk::VT_UI4, Variant::ui4(4294967040u)},
    {"NaN to UI4", Variant::r4(std::numeric_limits<float>::quiet_NaN()), opctk::VT_UI4, Variant()},
    {"NaN to R4", Variant::bstr("nan"), opctk::VT_R4, Variant()},
    {"UI4 to R4", Variant::ui4(2500), opctk::VT_R4, Variant::r4(2500.0f)},
    {"text to UI1", Variant::bstr(" 42 "), opctk::VT_UI1, Variant::ui1(42)},
    {"text to R4", Variant::bstr("-2.5"), opctk::VT_R4, Variant::r4(-2.5f)},
    {"text beyond R4", Variant::bstr("1e39"), opctk::VT_R4, Variant()},
    {"word to UI2", Variant::bstr("abc"), opctk::VT_UI2, Variant()},
    {"trailing junk", Variant::bstr("4x"), opctk::VT_UI2, Variant()},
    {"empty text", Variant::bstr(""), opctk::VT_UI2, Variant()},
    {"text to BOOL", Variant::bstr("TRUE"), opctk::VT_BOOL, Variant::boolean(true)},
    {"number to BOOL", Variant::ui2(0), opctk::VT_BOOL, Variant::boolean(false)},
    {"BOOL to UI2", Variant::boolean(true), opctk::VT_UI2, Variant::ui2(1)},
    {"number to text", Variant::ui2(17), opctk::VT_BSTR, Variant::bstr("17")},
    {"empty stays empty", Variant(), opctk::VT_UI2, Variant()},
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ConvertsOrRefuses)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(c.from.convertedTo(c.to), c.expected);
}

// Test names may hold only letters, digits and underscores and must be unique, so "text to R4"
// becomes "text_to_R4". Two table names that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Variant, Conversion, ::testing::ValuesIn(kConversions), [](const auto& info) {
    std::string n = info.param.name;
    // The cast is needed because isalnum is undefined for negative char values.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(Variant, TextNumberAndZeroViews)
{
    EXPECT_EQ(Variant::r4(12.5f).toText(), "12.5");
    // The float nearest to 0.1 is not exactly 0.1, yet the text must stay short.
    EXPECT_EQ(Variant::r4(0.1f).toText(), "0.1");
    EXPECT_EQ(Variant::boolean(true).toText(), "true");
    EXPECT_EQ(Variant::boolean(false).toText(), "false");
    EXPECT_EQ(Variant::ui1(17).toText(), "17");
    EXPECT_EQ(Variant::ui4(4294967295u).toText(), "4294967295");
    EXPECT_EQ(Variant::bstr("can0").toText(), "can0");
    EXPECT_EQ(Variant().toText(), "");

    EXPECT_DOUBLE_EQ(Variant::boolean(true).toDouble(), 1.0);
    // These views do not parse text: "5" gives 0.0 and "1" does not count as non-zero, whereas
    // convertedTo turns " 42 " into 42.
    EXPECT_DOUBLE_EQ(Variant::bstr("5").toDouble(), 0.0);
    EXPECT_TRUE(Variant::ui2(3).isNonZero());
    EXPECT_FALSE(Variant::r4(0.0f).isNonZero());
    EXPECT_FALSE(Variant::bstr("1").isNonZero());
    EXPECT_FALSE(Variant().isNonZero());
}

TEST(Variant, EqualityNeedsTypeAndValue)
{
    EXPECT_EQ(Variant::ui2(1), Variant::ui2(1));
    EXPECT_NE(Variant::ui2(1), Variant::ui4(1));
    EXPECT_NE(Variant::bstr("a"), Variant::bstr("b"));
    EXPECT_EQ(Variant(), Variant());
}

TEST(Variant, ScaleTouchesOnlyFloats)
{
    Variant f = Variant::r4(2.5f);
    f.scaleR4(1000.0f);
    EXPECT_EQ(f, Variant::r4(2500.0f));
    Variant u = Variant::ui2(3);
    u.scaleR4(1000.0f);
    EXPECT_EQ(u, Variant::ui2(3));
}

TEST(DateTime, FixedTextForm)
{
    EXPECT_EQ(DateTime(kStamp).toString(), "2013-02-27 09:05:03.042");
    EXPECT_EQ(DateTime().toString(), "unset");
    EXPECT_FALSE(DateTime().isSet());
    // The count is in 100 ns ticks from the start of 1601, so 10000 ticks make one millisecond.
    EXPECT_EQ(DateTime(10000).toString(), "1601-01-01 00:00:00.001");
    EXPECT_EQ(DateTime(platform::fileTimeFromUnixMs(951782400000LL)).toString(),  // leap day
              "2000-02-29 00:00:00.000");
}

TEST(DateTime, NowFollowsTheInstalledClock)
{
    vorntest::ManualClock clock(kStamp);
    platform::setClock(&clock);
    EXPECT_EQ(DateTime::now(), DateTime(kStamp));
    // The clock is a local and must be uninstalled before it goes out of scope. EXPECT_EQ carries
    // on after a mismatch, so this line is still reached; ASSERT_EQ would return before it.
    platform::setClock(nullptr);
}

TEST(ValueQT, OneTextForm)
{
    EXPECT_EQ(ValueQT(Variant::r4(12.5f), opctk::QUALITY_GOOD, DateTime(kStamp)).toString(),
              "12.5 (quality 0xc0, 2013-02-27 09:05:03.042)");
    // An empty value has empty text, so the result starts with the space before the bracket.
    EXPECT_EQ(ValueQT().toString(), " (quality 0x20, unset)");
    EXPECT_EQ(ValueQT(Variant::bstr("on"), opctk::QUALITY_BAD, DateTime()).toString(),
              "on (quality 0x00, unset)");
}

}  // namespace
