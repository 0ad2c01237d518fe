// The server started on broken installations: for each, the lines it writes
// to standard error (file, line, why) besides its unchanged status window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FreePorts.h"
#include "Installation.h"
#include "TempDir.h"

using namespace vorntest;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// One row of the table: how to break an installation and what the server must then say. The list
// of lines is compared as a whole, in order, so a row has to name each line the server writes, not
// just the one of interest.
struct Case {
    const char* name;
    // Gets the installation by reference and either edits its settings in memory (ini, devices,
    // env) or changes files on disk itself. Rows that write registry.ini need i.root to exist
    // already, because std::ofstream creates no directories.
    std::function<void(Installation&)> breakIt;
    // Expected standard error; "@" stands for the installation directory,
    // "%" for the directory of the run.
    Lines errors;
    // Decides two checks at once: true wants the running message in the status and exit code 0,
    // false wants that message absent and exit code 1. The default lets rows of servers that do
    // start leave it out.
    bool runs = true;
};

// Works on its own copy of the text, so the table keeps its marks and one template serves whatever
// directory a case is given. The "@" pass comes first and its result is searched again for "%", so
// the installation path itself must hold no "%".
std::string expand(std::string text, const Installation& install)
{
    for (auto [mark, path] : {std::pair{'@', install.dir}, std::pair{'%', install.root}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            text.replace(at, 1, path.string());
            // Moves to the last inserted character, so that the search resumes behind the path and
            // never looks inside it. With the path "/t/x", the mark of "@/Cfg" at 0 becomes four
            // characters, at becomes 3 and the next search starts at 4.
            at += path.string().size() - 1;
        }
    }
    return text;
}

// Line numbers in the expected texts count from 1 while the vectors count from 0: a change to
// i.ini[2] is told as ":3:", one to i.ini[12] as ":13:". Inserting a line into the default ini
// file therefore shifts both the index and the number in these rows.
std::vector<Case> cases()
{
    // The part shared by the messages on device lines. The number of the line follows directly,
    // and the "@" is left for expand().
    const std::string dropped = "@/Cfg/OpcConfig.txt:";
    return {
        {"OPC configuration lines that are dropped",
         [](Installation& i) {
             // The first entry is sound and must cause no message, which is why the expected
             // numbers start at 2. Each later entry has one thing wrong, so each gives exactly one
             // line. The last is not dropped: 280 - 256 = 24, a served class, and only the
             // reduction is told.
             i.devices = {"can0 ma05 0552 24 08", "can3 ma06 0560 24 08", "can0 ma07 0x238 24 08",
                          "can0 ma08 4096 24 08", "can0 mp09 0584 24 08", "can0 ma10 0592 30 08",
                          "can0 ma11 0600 3 20",  "can0 ma12 0608 24 40", "can0 ma13 0616 24",
                          "can0 ma14 0624 280 08"};
         },
         {dropped +
              "2: dropped: no CAN line \"can3\" is open (open: can0; the ini file's Channel lines open them)",
          dropped + "3: dropped: the identifier \"0x238\" is not a decimal number from 0 to 2047",
          dropped + "4: dropped: the identifier \"4096\" is not a decimal number from 0 to 2047",
          dropped +
              "5: dropped: the device name \"mp09\" names neither a crate (\"crate\") nor a module (\"ma\")",
          dropped +
              "6: dropped: the module class 30 is not served (0 to 8, 21 to 28, 39 to 41, 60, 70 and 90 are)",
          dropped + "7: dropped: a module of class 3 has at most 16 channels, not 20",
          dropped + "8: dropped: the channel count \"40\" is not a decimal number from 0 to 32",
          dropped +
              "9: dropped: it has 4 of the five fields (line, device name, identifier, class, channel count)",
          dropped + "10: the class 280 is taken modulo 256 as 24"}},
        {"a channel reduced modulo 256",
         [](Installation& i) { i.ini[2] = "Channel 256"; },
         {"@/vornOPCServer.ini:3: Channel 256 is taken modulo 256 as 0"}},
        {"a channel out of range",
         [](Installation& i) { i.ini[2] = "Channel 20"; },
         {"@/vornOPCServer.ini:3: Channel 20 is outside 0 to 15: the line cannot be opened, so the server "
          "does not "
          "start"},
         false},
        {"a bit rate of 0 modulo 256",
         [](Installation& i) { i.ini[5] = "BitRate 256"; },
         {"@/vornOPCServer.ini:6: BitRate 256 is 0 modulo 256 and cannot be used: the server ends (exit code "
          "1)"},
         false},
        {"a log path that is no directory",
         [](Installation& i) { i.ini[12] = "LogPath " + (i.root / "nolog").string(); },
         {"@/vornOPCServer.ini:13: LogPath \"%/nolog\" is not an existing directory: no log file is "
          "written"}},
        {"a namespace file that is a directory",
         [](Installation& i) {
             // The regular file has to go first, because create_directories cannot make a
             // directory where a file of that name stands.
             fs::remove(i.dir / "vornOPCServer.nsp");
             fs::create_directories(i.dir / "vornOPCServer.nsp");
         },
         {"@/vornOPCServer.nsp: namespace file cannot be read (is a directory): the names are the internal "
          "ones"}},
        {"an OPC configuration path that is a directory",
         [](Installation& i) { i.ini[7] = "OpcConfigFile " + (i.dir / "Cfg").string(); },
         {"@/Cfg: OPC configuration file cannot be read (is a directory): the server runs without devices"}},
        {"a missing registry file",
         [](Installation& i) { i.env["VORN_REGISTRY_FILE"] = (i.root / "missing.ini").string(); },
         {"%/missing.ini: registry file named by VORN_REGISTRY_FILE cannot be read (No such file or "
          "directory): the "
          "installation directory is the working directory, %",
          "cfg/res.cfg: unit table cannot be read (No such file or directory): every class keeps 53 digits, "
          "the "
          "voltage unit V and the current unit mA",
          "vornOPCServer.ini: ini file cannot be read (No such file or directory): the server does not "
          "start"},
         false},
        {"a registry value holding a NUL character",
         [](Installation& i) {
             // The length 2 is given explicitly because a string built from the bare literal would
             // end at the NUL and come out empty. The expected texts show the NUL as "?", so the
             // directory reads "@?x" there. The stream is a temporary and is closed, with its
             // content written, when the statement ends.
             std::ofstream(i.root / "registry.ini", std::ios::binary)
                 << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30="
                 << i.dir.string() << std::string("\0x", 2) << "\n";
         },
         {"%/registry.ini: initQMA_QMB_QCR_Svr_DA30 holds a NUL character (\"@?x\"): it names no "
          "directory, so no file of the installation can be read",
          "@?x/vornOPCServer.nsp: namespace file cannot be read (the path holds a NUL character): the names "
          "are the internal ones",
          "@?x/cfg/res.cfg: unit table cannot be read (the path holds a NUL character): every class keeps 53 "
          "digits, the voltage unit V and the current unit mA",
          "@?x/vornOPCServer.ini: ini file cannot be read (the path holds a NUL character): the server does "
          "not start"},
         false},
        {"paths too long",
         [](Installation& i) {
             // The two names and their separators add 70 + 60 + 2 = 132 characters, so the limit
             // of 127 is passed however short the root is. Two names are used so that each stays
             // within the usual 255 bytes for one name.
             const fs::path deep = i.root / std::string(70, 'd') / std::string(60, 'e');
             // The directory exists but stays empty, and still the expected reason is the length
             // and not a missing file.
             fs::create_directories(deep);
             std::ofstream(i.root / "registry.ini") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\n"
                                                       "initQMA_QMB_QCR_Svr_DA30="
                                                    << deep.string() << "\n";
         },
         {"%/" + std::string(70, 'd') + "/" + std::string(60, 'e') +
              "/vornOPCServer.nsp: namespace file cannot be read (path longer than 127 characters): the "
              "names are "
              "the internal ones",
          "%/" + std::string(70, 'd') + "/" + std::string(60, 'e') +
              "/cfg/res.cfg: unit table cannot be read (path longer than 127 characters): every class keeps "
              "53 "
              "digits, the voltage unit V and the current unit mA",
          "%/" + std::string(70, 'd') + "/" + std::string(60, 'e') +
              "/vornOPCServer.ini: ini file cannot be read (path longer than 127 characters): the server "
              "does not "
              "start"},
         false},
        {"a CAN line the library cannot open",
         [](Installation& i) { i.env["VORN_CAN_PORT_BASE"] = "x"; },
         {"@/vornOPCServer.ini:3: CAN line can0 (hardware channel 0) cannot be connected, so the server does "
          "not "
          "start: the CAN library says \"NOT OPEN: VORN_CAN_PORT_BASE \"x\" is not a usable TCP port\""},
         false},
        {"a hardware type that no library serves",
         [](Installation& i) { i.ini[1] = "Hardware PEAK_CARD"; },
         {"@/vornOPCServer.ini:2: Hardware names none of PEAK_USB, PEAK_PCI and SYST_USB: no CAN line can be "
          "opened",
          "@/vornOPCServer.ini:3: CAN line can0 (hardware channel 0) cannot be connected, so the server does "
          "not "
          "start: " VORN_BIN_DIR "/libvornpcan3.so does not serve the hardware type 99"},
         false},
    };
}

class InstallationDiagnostics : public ::testing::Test {
protected:
    // With an empty base the tests would build their installations relative to the working
    // directory. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(base.empty()); }
    // Must stay declared before base, which is initialised from it.
    vorntest::TempDir temp{"vorndiag"};
    fs::path base = temp.path();
};

}  // namespace

TEST_F(InstallationDiagnostics, EachBrokenInstallationIsToldOnStandardError)
{
    // Both callbacks refer to this one table, and the index k ties the installation broken by a
    // row to the outcome checked against the same row.
    const std::vector<Case> all = cases();
    // Stops before any server is started. The table has 12 rows, so three more fit.
    ASSERT_LE(all.size(), 15u) << "one port of the block for each case";
    // A few servers at a time, each on a virtual bus of its own.
    runOnBrokenInstallations(
        base, all.size(), freePortBase(),
        [&](std::size_t k, Installation& install) { all[k].breakIt(install); },
        [&](std::size_t k, const Installation& install, const ServerOutcome& out) {
            const Case& c = all[k];
            SCOPED_TRACE(c.name);
            Lines expected;
            for (const auto& e : c.errors)
                expected.push_back(expand(e, install));
            // Compares the complete lists, so an extra, missing or reordered line fails as well as
            // a wrong text.
            EXPECT_EQ(out.errors, expected);
            // Looks for the same text both ways: it must be there for a server that runs and must
            // not be there for one that ends.
            const bool ranOrEnded = c.runs
                                        ? out.status.find("The OPC server is running!") != std::string::npos
                                        : out.status.find("The OPC server is running!") == std::string::npos;
            EXPECT_TRUE(ranOrEnded) << out.status;
            EXPECT_EQ(out.exitCode, c.runs ? 0 : 1) << "a server that cannot start ends with 1";
        });
}

TEST_F(InstallationDiagnostics, StatusWindowKeepsItsTexts)
{
    // The cause goes to standard error; the window shows what it always showed.
    Installation install(base / "can");
    // The same fault as the table's row about the CAN library, here checked from the side of the
    // window.
    install.env["VORN_CAN_PORT_BASE"] = "x";
    const ServerOutcome out = runServerOn(install, 0);
    // The number in front belongs to the text searched for, so a renumbered message fails too.
    EXPECT_NE(out.status.find("3: Invalid CAN hardware!"), std::string::npos) << out.status;
    EXPECT_NE(out.status.find("7: The OPC server could not be started!"), std::string::npos) << out.status;
    EXPECT_EQ(out.exitCode, 1);

    Installation folder(base / "folder");
    folder.ini[7] = "OpcConfigFile " + (folder.dir / "Cfg").string();
    // This server does start, so unlike the one above it gets a free port base.
    const ServerOutcome run = runServerOn(folder, freePortBase());
    EXPECT_NE(run.status.find("1: Opc config file could not be open: " + (folder.dir / "Cfg").string()),
              std::string::npos)
        << run.status;
    // Together with the check before it, this shows that the unreadable device file is reported
    // and yet does not stop the server.
    EXPECT_NE(run.status.find("The OPC server is running!"), std::string::npos) << run.status;
}
