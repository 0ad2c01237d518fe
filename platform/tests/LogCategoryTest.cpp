/*
 * Checks how a comma-separated rule text decides whether one log category is on, given its
 * default: rules apply from left to right, and the last one that matches wins.
 */
#include "platform/LogCategory.h"

#include <gtest/gtest.h>

namespace {

TEST(LogCategory, RulesTurnCategoriesOnAndOff)
{
    // In "vorn.canlib=true,*=0" the exact name comes first, yet the category ends off: order
    // decides, not precision.
    struct {
        const char* rules;
        bool onByDefault;
        bool expected;
    } cases[] = {
        {"", true, true},
        {"", false, false},
        {"vorn.canlib=off", true, false},
        {"vorn.canlib=on", false, true},
        {"vorn.canlib", false, true},
        {"vorn.transport=on", false, false},  // another category
        {"vorn.can=on", false, false},        // names match whole
        {"*=off", true, false},
        {"*=off, vorn.canlib=on", true, true},  // a later rule wins
        {"vorn.canlib=true,*=0", true, false},
        {" vorn.canlib = false ", true, false},
        {"vorn.canlib=maybe", true, true},  // an unknown value changes nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::LogCategory::enabledByRules(c.rules, "vorn.canlib", c.onByDefault), c.expected)
            << '"' << c.rules << '"' << c.onByDefault;
}

}  // namespace
