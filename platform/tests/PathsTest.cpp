/*
 * Checks how Windows-style relative paths are matched to real files, and where the install and
 * program directories come from. The resolver takes either separator and replaces each component
 * with the spelling found on disk. Temporary directories supply the files, so the expected
 * spellings are known.
 */
#include "platform/Paths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using vorntest::TempDir;

using platform::resolveInstallPath;

TEST(Paths, ResolvesEachComponentWithoutRegardToCase)
{
    TempDir dir;
    dir.write("Cfg/res.cfg", "");
    dir.write("vornOPCServer.ini", "");
    dir.write("Cfg/OpcConfig.txt", "");
    const std::string d = dir.path().string();

    struct Case {
        const char* relative;
        const char* expected;
    };
    for (const Case& c :
         {Case{"\\cfg\\res.cfg", "/Cfg/res.cfg"}, Case{"\\vornOpcServer.ini", "/vornOPCServer.ini"},
          Case{"\\vornOPCServer.ini", "/vornOPCServer.ini"},
          Case{"\\CFG\\opcconfig.TXT", "/Cfg/OpcConfig.txt"}, Case{"cfg/RES.CFG", "/Cfg/res.cfg"},
          // What does not exist is kept as written, and all below it.
          Case{"\\vornOPCServer.nsp", "/vornOPCServer.nsp"},
          Case{"\\Missing\\CFG\\res.cfg", "/Missing/CFG/res.cfg"},
          Case{"\\cfg\\absent.cfg", "/Cfg/absent.cfg"}})
        EXPECT_EQ(resolveInstallPath(d, c.relative), d + c.expected) << c.relative;

    // A directory that already ends in a slash must not produce a double one.
    EXPECT_EQ(resolveInstallPath(d + "/", "\\cfg\\res.cfg"), d + "/Cfg/res.cfg");
}

TEST(Paths, PrefersTheExactSpellingWhenSeveralMatch)
{
    // Needs a file system that tells "cfg" from "CFG", as both directories must exist side by
    // side.
    TempDir dir;
    dir.write("cfg/a", "");
    dir.write("CFG/a", "");
    EXPECT_EQ(resolveInstallPath(dir.path().string(), "\\CFG\\a"), dir.file("CFG/a"));
    EXPECT_EQ(resolveInstallPath(dir.path().string(), "\\cfg\\a"), dir.file("cfg/a"));
}

TEST(Paths, EmptyDirectoryMeansTheWorkingDirectory)
{
    TempDir dir;
    dir.write("CFG/Res.Cfg", "");
    // The working directory belongs to the whole process, so it is restored before the results are
    // compared. Both results are relative: an empty directory adds no leading "./" or slash.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string resolved = resolveInstallPath("", "\\cfg\\res.cfg");
    const std::string missing = resolveInstallPath("", "\\vornOPCServer.ini");
    std::filesystem::current_path(previous);
    EXPECT_EQ(resolved, "CFG/Res.Cfg");
    EXPECT_EQ(missing, "vornOPCServer.ini");
}

TEST(Paths, InstallDirectoryComesFromTheRegistryStore)
{
    // The variable names the file that serves as registry store. It is changed between the calls,
    // so each answer must come from the store named at that moment.
    TempDir dir;
    ::setenv("VORN_REGISTRY_FILE",
             dir.write("registry.ini",
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30=/opt/vorn\n")
                 .c_str(),
             1);
    EXPECT_EQ(platform::installDirectory(), "/opt/vorn");
    ::setenv("VORN_REGISTRY_FILE",
             dir.write("empty.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\n").c_str(), 1);
    // The key is there but lacks the value; this and a store that does not exist both give an
    // empty string.
    EXPECT_EQ(platform::installDirectory(), "");
    ::setenv("VORN_REGISTRY_FILE", dir.file("absent.ini").c_str(), 1);
    EXPECT_EQ(platform::installDirectory(), "");
    ::unsetenv("VORN_REGISTRY_FILE");
}

TEST(Paths, ProgramDirectoryHoldsTheRunningProgram)
{
    const std::string directory = platform::programDirectory();
    ASSERT_FALSE(directory.empty());
    // The running program is this test binary, so its own name must be found in the directory.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(directory) / "platform_tests"));
}

}  // namespace
