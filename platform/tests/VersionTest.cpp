/*
 * Checks that readFileVersion gives the project version for three program names, and nothing for
 * other names, for null or while the environment switch is set.
 */
#include "platform/Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Joins the four parts with dots, the form in which VORN_PROJECT_VERSION has to be given.
std::string text(const platform::FileVersion& v)
{
    return std::to_string(v.a) + "." + std::to_string(v.b) + "." + std::to_string(v.c) + "." +
           std::to_string(v.d);
}

TEST(Version, TheSystemsProgramsCarryTheProjectVersion)
{
    ::unsetenv("VORN_VERSION_UNREADABLE");
    for (const char* program : {"vornOPCServer.exe", "vornOpcControl.exe", "vornOpcConfig.exe"}) {
        const auto version = platform::readFileVersion(program);
        ASSERT_TRUE(version) << program;
        EXPECT_EQ(text(*version), VORN_PROJECT_VERSION) << program;
    }
}

TEST(Version, UnknownFilesAndTheUnreadableSwitchGiveNothing)
{
    ::unsetenv("VORN_VERSION_UNREADABLE");
    EXPECT_FALSE(platform::readFileVersion("notepad.exe"));
    // The extension is part of the name: without .exe the same program is unknown.
    EXPECT_FALSE(platform::readFileVersion("vornOPCServer"));
    EXPECT_FALSE(platform::readFileVersion(nullptr));

    ::setenv("VORN_VERSION_UNREADABLE", "1", 1);
    // The switch is set after earlier calls in this process and must still take effect, so its
    // state cannot be remembered from the first call.
    EXPECT_FALSE(platform::readFileVersion("vornOPCServer.exe"));
    ::unsetenv("VORN_VERSION_UNREADABLE");
}

}  // namespace
