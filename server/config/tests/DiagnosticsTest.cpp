// What the configuration tells on standard error about the files of an
// installation: every line it cannot use or changes, with file, line and why.
#include "ConfigFixture.h"

#include <cstdlib>

namespace {

using Lines = std::vector<std::string>;

// A complete installation that reads without a word.
Lines cleanIni(const std::string& dir)
{
    return {"[CAN]",
            "Hardware PEAK_USB",
            "Channel 0 ;channel 0 to 15 of the PEAK_USB card which are build in your system ",
            "Channel 1",
            "ReInitCAN false",
            "[RATE]",
            "BitRate 125",
            "[OPC CONFIG]",
            "OpcConfigFile " + dir + "/OpcConfig.txt",
            "Calibration false",
            "Force true",
            "CycleTime 200",
            "LogLevel 1",
            "LogPath " + dir,
            "ToleranceMode false",
            "FastCommMode false"};
}

// Gives both a voltage and a current unit, since a line without a unit is reported too.
const std::string kUnits =
    "[voltage]\r\nclass 24 digits 5 kV\r\n[current]\r\nclass 24 digits 4 mA\r\n[end]\r\n";

// Numbers count from 1, as in the messages. A number of 0 or one past the end makes at() throw
// instead of changing another line.
Lines changed(Lines lines, std::size_t number, const std::string& text)
{
    lines.at(number - 1) = text;
    return lines;
}

Lines removed(Lines lines, std::size_t number)
{
    // Nothing checks the number here: it must lie between 1 and the line count. Later lines move
    // up by one.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(number - 1));
    return lines;
}

Lines inserted(Lines lines, std::size_t before, const std::string& text)
{
    // The new line takes the number given and the old one moves down. The line count plus 1
    // appends.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before - 1), text);
    return lines;
}

}  // namespace

// The tests built on diagnosticsOf() compare the whole list, so an additional message fails a case
// just as a missing one does.
class DiagnosticsTest : public ConfigFixture {
protected:
    // Writes the installation (ini lines, unit table, namespace file when not
    // empty), reads it and gives its diagnostics with the directory cut off.
    Lines diagnosticsOf(const Lines& ini, const std::string& units = kUnits, const Lines& names = {})
    {
        writeIni(ini);
        if (!units.empty())
            write("cfg/res.cfg", units);
        // Empty arguments write no file but delete none either: within one test a file from an
        // earlier call stays. The looping tests therefore pass the file they vary on each call,
        // which overwrites the previous one.
        if (!names.empty()) {
            std::string text;
            for (const auto& l : names)
                text += l + "\r\n";
            write("vornOPCServer.nsp", text);
        }
        auto config = load();
        Lines out;
        for (std::string line : config->diagnostics().lines()) {
            // Cuts every occurrence, since a path may stand inside the message as well as at its
            // start: a LogPath of the directory plus "/nolog" is compared as "nolog". The slash
            // belongs to the text cut, so the directory named alone would stay.
            for (auto at = line.find(dir.string() + "/"); at != std::string::npos;
                 at = line.find(dir.string() + "/"))
                line.erase(at, dir.string().size() + 1);
            out.push_back(line);
        }
        return out;
    }
    std::string d() const { return dir.string(); }
};

TEST_F(DiagnosticsTest, ACleanInstallationIsQuiet)
{
    // Groups close in the reverse order of opening, ma05 before can0; any other order is a syntax
    // error.
    EXPECT_EQ(diagnosticsOf(cleanIni(d()), kUnits, {"can0=can0", "ma05=ma05", "/ma05", "/can0"}), Lines{});
}

TEST_F(DiagnosticsTest, IniValuesThatAreChangedOrCannotBeUsed)
{
    const std::string cannotOpen = "the line cannot be opened, so the server does not start";
    struct Case {
        const char* name;
        Lines ini;
        Lines expected;
    };
    const Lines clean = cleanIni(d());
    const std::vector<Case> cases = {
        {"channel modulo 256",
         changed(clean, 4, "Channel 256"),
         {"vornOPCServer.ini:4: Channel 256 is taken modulo 256 as 0, which repeats line 3: both lines use "
          "hardware channel 0, and every device of can0 goes to the first"}},
        {"channel out of range",
         changed(clean, 4, "Channel 20"),
         {"vornOPCServer.ini:4: Channel 20 is outside 0 to 15: " + cannotOpen}},
        {"channel modulo and out of range",
         changed(clean, 4, "Channel 300"),
         {"vornOPCServer.ini:4: Channel 300 is taken modulo 256 as 44, which is outside 0 to 15: " +
          cannotOpen}},
        {"channel without a number",
         changed(clean, 4, "Channel one"),
         {"vornOPCServer.ini:4: Channel has no number after a blank: " + cannotOpen}},
        {"hardware unknown",
         changed(clean, 2, "Hardware PEAK_XYZ"),
         {"vornOPCServer.ini:2: Hardware names none of PEAK_USB, PEAK_PCI and SYST_USB: no CAN line can be "
          "opened"}},
        {"bit rate 0 modulo 256",
         changed(clean, 7, "BitRate 512"),
         {"vornOPCServer.ini:7: BitRate 512 is 0 modulo 256 and cannot be used: the server ends (exit code "
          "1)"}},
        {"bit rate modulo 256",
         changed(clean, 7, "BitRate 1000"),
         {"vornOPCServer.ini:7: BitRate 1000 is taken modulo 256 as 232"}},
        {"log level modulo 256",
         changed(clean, 13, "LogLevel 300"),
         {"vornOPCServer.ini:13: LogLevel 300 is taken modulo 256 as 44"}},
        {"cycle time below 0",
         changed(clean, 12, "CycleTime -5"),
         {"vornOPCServer.ini:12: CycleTime -5 is below 0: taken as 0"}},
        {"cycle time not a number",
         changed(clean, 12, "CycleTime fast"),
         {"vornOPCServer.ini:12: CycleTime has no number after a blank (or one too large): taken as 0"}},
        {"switch neither true nor false",
         changed(clean, 11, "Force yes"),
         {"vornOPCServer.ini:11: Force \"yes\" is neither true nor false: taken as false"}},
        {"true in a comment of a key that keeps it",
         changed(clean, 15, "ToleranceMode false ;true"),
         {"vornOPCServer.ini:15: ToleranceMode is taken as true: its line holds \"true\""}},
        {"ReInitCAN neither true nor false",
         changed(clean, 5, "ReInitCAN no"),
         {"vornOPCServer.ini:5: ReInitCAN \"no\" is neither true nor false: taken as false"}},
        {"log path that is no directory",
         changed(clean, 14, "LogPath " + d() + "/nolog"),
         {"vornOPCServer.ini:14: LogPath \"nolog\" is not an existing directory: no log file is written"}},
        {"commented log path",
         changed(clean, 14, ";LogPath " + d()),
         {"vornOPCServer.ini:14: LogPath is commented out, which gives the path \"none\": no log file is "
          "written"}},
        {"commented OPC configuration path",
         changed(clean, 9, ";OpcConfigFile x.txt"),
         {"vornOPCServer.ini:9: OpcConfigFile is commented out, which gives the path \"none\""}},
        {"OPC configuration path ending in a blank",
         changed(clean, 9, "OpcConfigFile x.txt "),
         {"vornOPCServer.ini:9: the OpcConfigFile path \"x.txt \" ends in blanks, which are part of it"}},
        {"a line that is no key",
         inserted(clean, 11, "Forse true"),
         {"vornOPCServer.ini:11: \"Forse true\" is not used: the reader looks for Force here"}},
        {"a key out of order",
         inserted(removed(clean, 13), 12, "LogLevel 1"),
         {"vornOPCServer.ini:12: \"LogLevel 1\" is not used: the reader looks for CycleTime here",
          "vornOPCServer.ini:12: LogLevel is out of order: the keys are read in a fixed order ([CAN], "
          "Hardware, "
          "Channel lines, ReInitCAN, [RATE], BitRate, [OPC CONFIG], OpcConfigFile, Calibration, Force, "
          "CycleTime, "
          "LogLevel, LogPath, ToleranceMode, FastCommMode), and no LogLevel line follows line 13; LogLevel "
          "and "
          "every key after it take their defaults"}},
        {"no ReInitCAN line",
         removed(clean, 5),
         {"vornOPCServer.ini: no ReInitCAN line after line 2: ReInitCAN and every key after it take their "
          "defaults"}},
        {"no [RATE] line",
         removed(clean, 6),
         {"vornOPCServer.ini: no [RATE] line after line 5: [RATE] and every key after it take their "
          "defaults"}},
        {"no [CAN] line",
         removed(clean, 1),
         {"vornOPCServer.ini: no [CAN] line: every key takes its default"}},
        {"a line longer than the reader takes",
         changed(clean, 12, "CycleTime 200 ;" + std::string(130, 'x')),
         {"vornOPCServer.ini:12: longer than 127 characters: the rest of the line is not read"}},
    };
    // In the overlong case the value 200 stands before the cut at 127 characters, so the length is
    // the one complaint. Where a key is missing, the message has no line number of its own and
    // names the line after which the search began.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnosticsOf(c.ini), c.expected);
    }
}

TEST_F(DiagnosticsTest, SeventeenChannelLines)
{
    Lines ini = cleanIni(d());
    ini = inserted(ini, 5, "Channel 9");  // the 17th
    for (int channel = 15; channel >= 2; --channel)
        ini = inserted(ini, 5, "Channel " + std::to_string(channel));
    EXPECT_EQ(diagnosticsOf(ini),
              Lines{"vornOPCServer.ini:19: more than 16 Channel lines: this one is not used"});
}

TEST_F(DiagnosticsTest, FilesThatCannotBeRead)
{
    // A directory under the file's name exists but cannot be read as a file, which gives another
    // reason than the absent unit table. The namespace message comes before the one for the unit
    // table.
    std::filesystem::create_directories(dir / "vornOPCServer.nsp");
    EXPECT_EQ(
        diagnosticsOf(cleanIni(d()), ""),
        (Lines{"vornOPCServer.nsp: namespace file cannot be read (is a directory): the names are the "
               "internal ones",
               "cfg/res.cfg: unit table cannot be read (No such file or directory): every class keeps 53 "
               "digits, the voltage unit V and the current unit mA"}));
    std::filesystem::remove(dir / "vornOPCServer.nsp");

    // The file has to go before a directory can take its name. load() is called directly because
    // diagnosticsOf() would try to write the ini file again. The status line says "File not found"
    // even here; the diagnostic gives the real reason.
    std::filesystem::remove(dir / "vornOPCServer.ini");
    std::filesystem::create_directories(dir / "vornOPCServer.ini");
    auto config = load();
    EXPECT_FALSE(iniRead);
    EXPECT_EQ(sink.lines[3], "File not found: " + iniPath() + "! ");
    EXPECT_EQ(config->diagnostics().lines().back(),
              iniPath() + ": ini file cannot be read (is a directory): the server does not start");
}

TEST_F(DiagnosticsTest, NamespaceFileLines)
{
    struct Case {
        const char* name;
        Lines names;
        Lines expected;
    };
    // A name with '=' opens a group that stays open until its "/" line, so ma05 lies inside can0
    // and "/ma06" does not match it. The two syntax errors discard all display names of the file;
    // the other complaints concern single entries. An empty line inside a group adds a nameless
    // level, hence the two dots in "can0..ma05", but at the top it has no effect.
    const std::vector<Case> cases = {
        {"closing a group that is not open",
         {"can0=A", "ma05=B", "/ma06"},
         {"vornOPCServer.nsp:3: syntax error, \"/ma06\" closes a group that is not open (the open group "
          "path: "
          "\"can0.ma05\"): no display name of the file is used"}},
        {"'=' last",
         {"can0=A", "ch00="},
         {"vornOPCServer.nsp:2: syntax error, '=' without a display name after it: no display name of the "
          "file is "
          "used"}},
        {"a blank in a name",
         {"can0 =A"},
         {"vornOPCServer.nsp:1: \"can0 \" holds a blank, which is part of the name: the entry names "
          "nothing"}},
        {"a name given twice",
         {"can0=A", "/can0", "can0=B"},
         {"vornOPCServer.nsp:3: can0 is named again: line 1 is not used"}},
        {"a channel line without a name",
         {"can0=A", "ch00"},
         {"vornOPCServer.nsp:2: \"ch00\" is not used: a channel or crate line needs '=' and a display name"}},
        {"an empty line inside a group",
         {"can0=A", "", "ma05=B"},
         {"vornOPCServer.nsp:3: can0..ma05 names nothing: an empty line above opened a group without a "
          "name"}},
        {"an empty line at the top", {"", "can0=A"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnosticsOf(cleanIni(d()), kUnits, c.names), c.expected);
    }
}

TEST_F(DiagnosticsTest, UnitTableLines)
{
    struct Case {
        const char* name;
        std::string units;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"a line without class and digits",
         "[voltage]\nclass 24 digits 5 kV\nkV for 24\n[current]\n[end]\n",
         {"cfg/res.cfg:3: \"kV for 24\" is not used: a unit line holds \"class <number> digits <number> "
          "<unit>\""}},
        {"a class beyond 255",
         "x\n[voltage]\nclass 280 digits 5 kV\n[current]\n[end]\n",
         {"cfg/res.cfg:3: class 280 is taken modulo 256 as 24"}},
        {"no units",
         "[voltage]\nclass 24 digits 5\n[current]\nclass 24 digits 4\n[end]\n",
         {"cfg/res.cfg:2: no voltage unit: taken as V", "cfg/res.cfg:4: no current unit: taken as A"}},
        {"no [current] line",
         "[voltage]\nclass 24 digits 5 kV\n",
         {"cfg/res.cfg: no [current] line after the [voltage] line: no current unit is read"}},
        {"no [voltage] line",
         "[current]\nclass 24 digits 4 mA\n[end]\n",
         {"cfg/res.cfg: no [voltage] line: every class keeps 53 digits, the voltage unit V and the current "
          "unit "
          "mA"}},
        {"a line longer than the reader takes",
         "[voltage]\nclass 24 digits 5 kV\n[current]\nclass 24 digits 4 mA ; " + std::string(40, 'x') +
             "\n[end]\n",
         {"cfg/res.cfg:4: longer than 38 characters: the rest of the line is not read"}},
        {"a second block",
         "[voltage]\nclass 24 digits 5 kV\n[current]\n[end]\n\n[voltage]\nclass 2 digits "
         "4\n[current]\n[end]\n",
         {"cfg/res.cfg:7: no voltage unit: taken as V"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnosticsOf(cleanIni(d()), c.units), c.expected);
    }
}

TEST_F(DiagnosticsTest, RegistryStoreThatNamesNoInstallation)
{
    // The variable belongs to the whole process, so its state is put back at the end. The value is
    // copied first because setenv() may invalidate the pointer from getenv(); afterwards the
    // pointer serves just to tell whether the variable was set.
    const char* old = std::getenv("VORN_REGISTRY_FILE");
    const std::string saved = old ? old : "";
    // This constructor gets no directory and looks it up through the registry file. The registry
    // complaint comes first in the list; messages about the files of the directory may follow, so
    // the rest is not compared.
    auto diagnosticsWith = [&](const std::string& registry) {
        setenv("VORN_REGISTRY_FILE", registry.c_str(), 1);
        bool read = false;
        ServerConfig config(&sink, &read, nullptr);
        return config.diagnostics().lines().front();
    };
    const std::string registry = (dir / "registry.ini").string();
    // Ends the message when the registry file yields no value. A value naming a missing directory
    // is reported without it.
    const std::string fallback =
        "the installation directory is the working directory, " + std::filesystem::current_path().string();
    EXPECT_EQ(diagnosticsWith(registry),
              registry +
                  ": registry file named by VORN_REGISTRY_FILE cannot be read (No such file or directory): " +
                  fallback);
    write("registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\nother=1\n");
    EXPECT_EQ(diagnosticsWith(registry),
              registry +
                  ": no value initQMA_QMB_QCR_Svr_DA30 in [HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]: " +
                  fallback);
    write("registry.ini",
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30=" + d() + "/gone\n");
    EXPECT_EQ(diagnosticsWith(registry),
              registry + ": initQMA_QMB_QCR_Svr_DA30 names \"" + d() + "/gone\", which is no directory");
    // Unset and empty are different states, so an unset variable is removed again. The checks
    // above are EXPECT, which go on after a failure; an ASSERT would return early and leave the
    // variable set for later tests.
    if (old)
        setenv("VORN_REGISTRY_FILE", saved.c_str(), 1);
    else
        unsetenv("VORN_REGISTRY_FILE");
}
