/*
 * Checks how a Windows library name becomes a shared object's name, and how that object is then
 * found and its symbols looked up. Loading tries the program's own directory first and then the
 * system's search; path() shows which of them succeeded.
 */
#include "platform/Library.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace {

using platform::Library;
using platform::platformLibraryName;

TEST(Library, MapsWindowsFileNames)
{
    struct Case {
        const char* windows;
        const char* platform;
    };
    // The cases cover an extension in capitals, a missing one, a name already in the platform's
    // form, and a directory that must stay in front of the added "lib".
    for (const Case& c : {Case{"vornpcan3.dll", "libvornpcan3.so"}, Case{"vornscan3.dll", "libvornscan3.so"},
                          Case{"OPCbind.DLL", "libOPCbind.so"}, Case{"OPCbind", "libOPCbind.so"},
                          Case{"libvornpcan.so", "libvornpcan.so"},
                          Case{"/opt/vorn/vornpcan.dll", "/opt/vorn/libvornpcan.so"}})
        EXPECT_EQ(platformLibraryName(c.windows), c.platform) << c.windows;
}

TEST(Library, MissingLibraryIsReportedNotLoaded)
{
    Library library;
    EXPECT_FALSE(library.load("vornNoSuchLibrary.dll"));
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.error().empty());
    // Asking an unloaded library for a symbol gives null.
    EXPECT_EQ(library.symbol("InitCan"), nullptr);
}

TEST(Library, LoadsFromBesideTheProgramAndBindsByName)
{
    Library library;
    ASSERT_TRUE(library.load("vornplatform_probe.dll")) << library.error();
    EXPECT_EQ(library.path(), platform::programDirectory() + "/libvornplatform_probe.so");
    auto answer = reinterpret_cast<int (*)()>(library.symbol("vornProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.symbol("ReadfBuffFTime"), nullptr);
}

TEST(Library, FallsBackToTheUsualSearch)
{
    Library library;
    ASSERT_TRUE(library.load("X11.dll")) << library.error();  // libX11.so from the system's paths
    // A bare name, without a directory, shows that the system's search found it.
    EXPECT_EQ(library.path(), "libX11.so");
    EXPECT_NE(library.symbol("XOpenDisplay"), nullptr);
}

}  // namespace
