/*
 * Exercises an ini-style store of keys, names and values against real files. The tests write or
 * name a file in a TempDir, open a Registry on it, and check reads, writes and removals through
 * its methods and, where the layout matters, in the raw file text. The test of the default path is
 * the exception: it only changes an environment variable. Together they fix the rules of the
 * format: lookups ignore case and a trailing backslash, unusable lines survive a rewrite, and a
 * text that would not read back unchanged is refused.
 */
#include "platform/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vorntest::TempDir;

using platform::Registry;

constexpr const char* kHklm = "HKEY_LOCAL_MACHINE";
// Ends in a backslash although the section headers in the files mostly do not, so lookups with it
// also check that a trailing separator makes no difference.
constexpr const char* kServerKey = "SOFTWARE\\vornOPCServer\\";
constexpr const char* kInstallValue = "initQMA_QMB_QCR_Svr_DA30";

TEST(Registry, ReadsTheDocumentedLayout)
{
    TempDir dir;
    // Mixes CR LF with LF and uses both comment marks; a CR left at the end of a value would fail
    // the comparison. The same value name stands under two keys, so the section has to decide
    // which one is read.
    Registry registry(dir.write("registry.ini", "; installation\r\n"
                                                "# of the server\n"
                                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\r\n"
                                                "initQMA_QMB_QCR_Svr_DA30=/opt/vorn\r\n"
                                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\other]\n"
                                                "initQMA_QMB_QCR_Svr_DA30=/elsewhere\n"));
    EXPECT_EQ(registry.readString(kHklm, kServerKey, kInstallValue), "/opt/vorn");
    EXPECT_EQ(registry.readString(kHklm, "SOFTWARE\\other", kInstallValue), "/elsewhere");
}

TEST(Registry, MatchesKeysAndNamesWithoutRegardToCase)
{
    TempDir dir;
    // The header has another case and a trailing backslash, and the value line has blanks around
    // the equals sign and at its end. The value must still come back as exactly /opt/vorn.
    Registry registry(dir.write(
        "registry.ini",
        "[hkey_local_machine\\software\\VORNOPCSERVER\\]\nINITqma_qmb_qcr_svr_da30 = /opt/vorn \n"));
    EXPECT_EQ(registry.readString(kHklm, kServerKey, kInstallValue), "/opt/vorn");
    EXPECT_EQ(registry.readString(kHklm, "SOFTWARE\\vornOPCServer", kInstallValue), "/opt/vorn");
}

TEST(Registry, MissingFileKeyOrValueReadsAsNothing)
{
    TempDir dir;
    // A file that does not exist behaves like an empty store: the read gives no value instead of
    // failing.
    EXPECT_FALSE(Registry(dir.file("absent.ini")).readString(kHklm, kServerKey, kInstallValue));

    Registry registry(dir.write("registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\nother=1\n"));
    EXPECT_FALSE(registry.readString(kHklm, kServerKey, kInstallValue));
    EXPECT_FALSE(registry.readString(kHklm, "SOFTWARE\\vornOPC", "other"));  // no prefix match
    // The root is part of the key. The name exists under HKEY_LOCAL_MACHINE, so asking under
    // another root must find nothing.
    EXPECT_FALSE(registry.readString("HKEY_CURRENT_USER", kServerKey, "other"));
}

TEST(Registry, MalformedLinesAreSkippedAndKeptOnRewrite)
{
    TempDir dir;
    // The text starts with a UTF-8 byte order mark. The bad lines inside the section must not end
    // it, because the valid value comes after them. A value runs from the first equals sign to the
    // end of the line, so /opt/v=1 is read whole.
    const std::string file = dir.write("registry.ini", "\xEF\xBB\xBFgarbage before any key\n"
                                                       "[unclosed section\n"
                                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\n"
                                                       "=no name\n"
                                                       "no equals sign\n"
                                                       "; initQMA_QMB_QCR_Svr_DA30=/commented\n"
                                                       "initQMA_QMB_QCR_Svr_DA30=/opt/v=1\n"
                                                       "[]\n");
    Registry registry(file);
    EXPECT_EQ(registry.readString(kHklm, kServerKey, kInstallValue), "/opt/v=1");

    // Writing one value rewrites the file, so lines that the parser cannot use have to be carried
    // over as text; otherwise a single write would delete comments and hand-made entries.
    ASSERT_TRUE(registry.writeString(kHklm, kServerKey, "Added", "yes"));
    const std::string rewritten = TempDir::read(file);
    for (const char* kept : {"garbage before any key", "[unclosed section", "=no name", "no equals sign",
                             "; initQMA_QMB_QCR_Svr_DA30=/commented", "initQMA_QMB_QCR_Svr_DA30=/opt/v=1"})
        EXPECT_NE(rewritten.find(kept), std::string::npos) << kept;
    EXPECT_EQ(registry.readString(kHklm, kServerKey, "added"), "yes");
}

TEST(Registry, WriteRoundTripsAndReplaces)
{
    TempDir dir;
    // The directory of a new store is created on the first write.
    Registry registry(dir.file("etc/vorn/registry.ini"));
    // A blank inside the value and a character beyond ASCII are both accepted. Only the acceptance
    // is checked, since the value is replaced below.
    ASSERT_TRUE(registry.writeString(kHklm, kServerKey, kInstallValue, "/opt/vorn µ"));
    EXPECT_FALSE(registry.writeString("HKEY_CLASSES_ROOT", "CLSID\\{5D2C91E7}", "", "x"));  // no empty name
    ASSERT_TRUE(registry.writeString("HKEY_CLASSES_ROOT", "vorn.OPCServer.DA", "CLSID", "{5D2C91E7}"));
    // The same key and name as in the first write, in another case and without the trailing
    // backslash. This has to replace the old value, not add a second section or entry beside it.
    ASSERT_TRUE(
        registry.writeString(kHklm, "software\\VORNOPCSERVER", "INITQMA_QMB_QCR_SVR_DA30", "/srv/vorn"));

    EXPECT_EQ(registry.readString(kHklm, kServerKey, kInstallValue), "/srv/vorn");
    EXPECT_EQ(registry.readString("HKEY_CLASSES_ROOT", "vorn.OPCServer.DA", "CLSID"), "{5D2C91E7}");

    const std::string content = TempDir::read(registry.file());
    EXPECT_EQ(content.find("/opt/vorn"), std::string::npos);
    // The first match of the full header and the last match of any header of this root are the
    // same position only when there is one such section. It also shows that the header keeps the
    // spelling of the first write.
    EXPECT_EQ(content.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]"),
              content.rfind("[HKEY_LOCAL_MACHINE"))
        << "one section per key";

    // Atomic replacement leaves no temporary file behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path() / "etc/vorn"))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Registry, RefusesWhatTheFormatCannotHold)
{
    TempDir dir;
    Registry registry(dir.file("registry.ini"));
    struct Case {
        const char* key;
        const char* name;
        const char* value;
    };
    // Each case would read back differently from what was written: a line break starts a new line,
    // blanks around a value are trimmed, an equals sign ends the name early, a leading # makes a
    // comment, and a bracket blurs the end of the header.
    for (const Case& c : {Case{"SOFTWARE\\a", "name", "two\nlines"}, Case{"SOFTWARE\\a", "name", " padded"},
                          Case{"SOFTWARE\\a", "na=me", "v"}, Case{"SOFTWARE\\a", "#name", "v"},
                          Case{"SOFTWARE\\a\nb", "name", "v"}, Case{"SOFTWARE\\a]", "name", "v"}})
        EXPECT_FALSE(registry.writeString(kHklm, c.key, c.name, c.value))
            << c.key << " " << c.name << " " << c.value;
    // A refused write leaves no trace, not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(registry.file()));
}

TEST(Registry, RemovesKeysWithTheirSubkeysAndSingleValues)
{
    TempDir dir;
    // The key {ABC}X begins with the same text as {ABC} but is not below it. A removal that
    // compared plain prefixes would delete it too; the match has to end at a backslash or at the
    // end of the key.
    const std::string file = dir.write("registry.ini", "[HKEY_CLASSES_ROOT\\CLSID\\{ABC}]\n"
                                                       "=ignored\n"
                                                       "a=1\n"
                                                       "[HKEY_CLASSES_ROOT\\CLSID\\{ABC}\\LocalServer32]\n"
                                                       "b=2\n"
                                                       "[HKEY_CLASSES_ROOT\\CLSID\\{ABC}X]\n"
                                                       "c=3\n"
                                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\n"
                                                       "initQMA_QMB_QCR_Svr_DA30=/opt/vorn\n"
                                                       "keep=me\n");
    Registry registry(file);
    ASSERT_TRUE(registry.removeKey("HKEY_CLASSES_ROOT", "clsid\\{abc}\\"));
    EXPECT_FALSE(registry.readString("HKEY_CLASSES_ROOT", "CLSID\\{ABC}", "a"));
    EXPECT_FALSE(registry.readString("HKEY_CLASSES_ROOT", "CLSID\\{ABC}\\LocalServer32", "b"));
    EXPECT_EQ(registry.readString("HKEY_CLASSES_ROOT", "CLSID\\{ABC}X", "c"), "3");

    // Removes one entry only; the section and its other value stay.
    ASSERT_TRUE(registry.removeValue(kHklm, kServerKey, "INITQMA_QMB_QCR_SVR_DA30"));
    EXPECT_FALSE(registry.readString(kHklm, kServerKey, kInstallValue));
    EXPECT_EQ(registry.readString(kHklm, kServerKey, "keep"), "me");

    // Removing what is not there succeeds and creates nothing.
    EXPECT_TRUE(registry.removeKey(kHklm, "SOFTWARE\\absent"));
    EXPECT_TRUE(Registry(dir.file("absent.ini")).removeValue(kHklm, kServerKey, kInstallValue));
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.ini")));
}

TEST(Registry, WriteKeepsTheFileModeAndFailsWhereItCannotWrite)
{
    TempDir dir;
    // The mode set below differs from what a newly created file usually gets, so a write that
    // replaces the file without copying the mode is noticed.
    const std::string file = dir.write("registry.ini", "");
    ::chmod(file.c_str(), 0640);
    Registry registry(file);
    ASSERT_TRUE(registry.writeString(kHklm, kServerKey, kInstallValue, "/opt/vorn"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A directory that cannot be created (a file stands in its way).
    Registry blocked(dir.file("registry.ini/sub/registry.ini"));
    EXPECT_FALSE(blocked.writeString(kHklm, kServerKey, kInstallValue, "/opt/vorn"));
}

TEST(Registry, FileComesFromTheEnvironment)
{
    ::setenv("VORN_REGISTRY_FILE", "/tmp/some/registry.ini", 1);
    // Only the name is compared, so the file need not exist. The variable belongs to the whole
    // process: it is unset before the fallback is checked, which also keeps it from reaching later
    // tests.
    EXPECT_EQ(Registry::defaultFile(), "/tmp/some/registry.ini");
    EXPECT_EQ(Registry().file(), "/tmp/some/registry.ini");
    ::unsetenv("VORN_REGISTRY_FILE");
    // Without the variable the fixed system path applies.
    EXPECT_EQ(Registry::defaultFile(), "/etc/vorn/registry.ini");
}

}  // namespace

namespace {

TEST(Registry, WritesThroughASymbolicLink)
{
    TempDir dir;
    const std::string real = dir.write("real/registry.ini", "; kept\n");
    const std::string link = dir.file("registry.ini");
    std::filesystem::create_symlink(real, link);
    Registry registry(link);
    ASSERT_TRUE(registry.writeString(kHklm, kServerKey, kInstallValue, "/opt/vorn"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The write has to land in the target of the link. Renaming a temporary file over the link
    // itself would turn it into a regular file and leave the real one unchanged. The exact text
    // also fixes the layout: an empty line separates a new section from what stood before.
    EXPECT_EQ(
        TempDir::read(real),
        "; kept\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30=/opt/vorn\n");
}

}  // namespace
