#include <gtest/gtest.h>

#include "opctk/Text.h"

using namespace opctk;

TEST(Text, Latin1AndUtf8Conversions)
{
    EXPECT_EQ(latin1ToUtf8("ma05\xB5"), "ma05\xC2\xB5");
    EXPECT_EQ(utf8ToLatin1("ma05\xC2\xB5"), "ma05\xB5");
    EXPECT_EQ(utf8ToLatin1("\xE2\x82\xAC"
                           "1"),
              "?1");                            // the euro sign has no Latin-1 form
    EXPECT_EQ(utf8ToLatin1("\xC3"), "?");       // cut sequence
    EXPECT_EQ(utf8ToLatin1("\xC0\xAF"), "??");  // overlong form
    EXPECT_EQ(sanitizeUtf8("\xB5V \xC2\xB5V"), "\xC2\xB5V \xC2\xB5V");
}
