/*
 * Checks how the lines of the namespace file become display names for dotted item paths. A
 * "key=name" line names a node inside the groups open at that point, a bare key opens a group
 * without naming it, and "/key" closes one. Loading fills the name map and itemName answers from
 * it, falling back to the last part of the path; settleSiblingNames then sorts out clashes that
 * show only once the real nodes are known. Problems end up either as a message in the sink or as a
 * diagnostic that starts with the file's path.
 */
#include "ConfigFixture.h"

class NamespaceFileTest : public ConfigFixture {
protected:
    // Ends the lines with CR LF, while the names expected in the tests hold no CR: the reader has
    // to strip it.
    void writeNamespace(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        write("vornOPCServer.nsp", text);
    }
    // The diagnostics about the namespace file.
    std::vector<std::string> namespaceLines(ServerConfig& config) const
    {
        std::vector<std::string> lines;
        // A search from position 0 that must match at 0 is a "starts with" test. The order of the
        // diagnostics is kept, so the callers check that too.
        for (const auto& line : config.diagnostics().lines())
            if (line.rfind((dir / "vornOPCServer.nsp").string() + ":", 0) == 0)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(NamespaceFileTest, GroupsAndEntriesGiveDisplayNames)
{
    // The open groups give the path: ch00 inside ma05 inside can0 becomes can0.ma05.ch00, and
    // after "/ma05" the crate line lands at can0.crate00. The bare can1 opens a group but gets no
    // entry of its own in the map.
    writeNamespace({"can0=Line A", "ma05=HV module", "ch00=Channel zero", "/ma05", "crate00=Main crate",
                    "/can0", "can1", "ma02=Second", "/can1"});
    auto config = load();
    EXPECT_FALSE(config->namespaceError);
    EXPECT_EQ(sink.lines[1], "Using user defined namespace");
    EXPECT_EQ(sink.beeps, 1);  // the missing ini file only
    const std::map<std::string, std::string> expected = {
        {"can0", "Line A"},
        {"can0.ma05", "HV module"},
        {"can0.ma05.ch00", "Channel zero"},
        {"can0.crate00", "Main crate"},
        {"can1.ma02", "Second"},
    };
    EXPECT_EQ(config->nameMap, expected);
    EXPECT_EQ(config->itemName("can0.ma05.ch00"), "Channel zero");
    // Neither ch01 nor can3 is in the file, so the part after the last dot is shown, or the whole
    // path where there is no dot.
    EXPECT_EQ(config->itemName("can0.ma05.ch01"), "ch01");
    EXPECT_EQ(config->itemName("can3"), "can3");
}

TEST_F(NamespaceFileTest, SyntaxErrorsNameTheirLineAndDisableEveryEntry)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int errorLine;
    };
    const std::vector<Case> cases = {
        {"closing a group that is not open", {"can0=A", "ma05=B", "/ma06"}, 2},
        {"'=' first", {"can0=A", "=B"}, 1},
        {"'=' last", {"can0=A", "ma05=B", "ch00="}, 2},
        {"'/' in the middle", {"can0=A", "ma05/x"}, 1},
        {"closing with nothing open", {"/can0"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sink for each case, so that index 1 is the message of this load and not of the
        // first case.
        sink = RecordingSink();
        writeNamespace(c.lines);
        auto config = load();
        EXPECT_TRUE(config->namespaceError);
        EXPECT_EQ(sink.lines[1], "Syntax error in namespace file, line " + std::to_string(c.errorLine) +
                                     "! Using namespace predefined by the Vorn Instruments");
        // Entries read before the error are not used either.
        EXPECT_EQ(config->itemName("can0"), "can0");
        EXPECT_EQ(config->itemName("can0.ma05"), "ma05");
    }
}

TEST_F(NamespaceFileTest, MissingFileUsesThePredefinedNames)
{
    auto config = load();
    EXPECT_FALSE(config->namespaceError);
    EXPECT_EQ(sink.lines[1], "Using namespace predefined by the Vorn Instruments");
    EXPECT_EQ(config->itemName("can0.crate00"), "crate00");
}

TEST_F(NamespaceFileTest, ClosingAGroupKeepsTheOuterOnes)
{
    // "/can0" comes while ma06 is still open and closes it as well. The last line is therefore
    // read at the top level again and names can0 itself, not something below ma06.
    writeNamespace({"can0", "ma05", "ch01=One", "/ma05", "ma06", "ch01=Other", "/can0", "can0=Top"});
    auto config = load();
    EXPECT_EQ(config->itemName("can0.ma05.ch01"), "One");
    EXPECT_EQ(config->itemName("can0.ma06.ch01"), "Other");
    EXPECT_EQ(config->itemName("can0"), "Top");
}

TEST_F(NamespaceFileTest, LongLineIsCutAndEndsTheReading)
{
    const std::string longName(200, 'x');
    writeNamespace({"can0=" + longName, "can1=Later"});
    auto config = load();
    EXPECT_FALSE(config->namespaceError);
    // The cut is at 127 characters of the line, not of the name: "can0=" takes 5, which leaves 122
    // for the name. This is no syntax error, so the shortened entry stays in use although can1 on
    // the next line is not read.
    EXPECT_EQ(config->itemName("can0"), longName.substr(0, 127 - 5));
    EXPECT_EQ(config->itemName("can1"), "can1");
}

TEST_F(NamespaceFileTest, NameGivenTwiceInAGroupIsToldAndTheLaterEntryKeepsItsOwn)
{
    writeNamespace({"can0=Line", "ma05=HV", "ch00=Anode", "ch01=Anode", "/ma05", "ma06=HV", "/ma06",
                    "ma07=HV", "/ma07", "/can0", "can1=Line", "ma05=HV", "/ma05", "ma05=Other", "/ma05",
                    "ma06=HV", "/ma06", "/can1"});
    auto config = load();
    EXPECT_FALSE(config->namespaceError);
    EXPECT_EQ(sink.lines[1], "Using user defined namespace");
    struct Name {
        const char* path;
        const char* shown;
    };
    for (const Name& n : {Name{"can0.ma05", "HV"}, Name{"can0.ma06", "ma06"}, Name{"can0.ma07", "ma07"},
                          Name{"can0.ma05.ch00", "Anode"}, Name{"can0.ma05.ch01", "ch01"},
                          Name{"can0", "Line"}, Name{"can1", "can1"},
                          // A name given up by a later entry of the same path is free again.
                          Name{"can1.ma05", "Other"}, Name{"can1.ma06", "HV"}})
        EXPECT_EQ(config->itemName(n.path), n.shown) << n.path;
    const std::string file = (dir / "vornOPCServer.nsp").string();
    const std::vector<std::string> told = {
        file + ":4: \"Anode\" is already the name of can0.ma05.ch00 (line 3): can0.ma05.ch01 keeps its own "
               "name, \"ch01\", so that the items of both stay apart",
        file +
            ":6: \"HV\" is already the name of can0.ma05 (line 2): can0.ma06 keeps its own name, \"ma06\", "
            "so that the items of both stay apart",
        file +
            ":8: \"HV\" is already the name of can0.ma05 (line 2): can0.ma07 keeps its own name, \"ma07\", "
            "so that the items of both stay apart",
        file +
            ":11: \"Line\" is already the name of can0 (line 1): can1 keeps its own name, \"can1\", so that "
            "the items of both stay apart",
        file + ":14: can1.ma05 is named again: line 12 is not used",
    };
    EXPECT_EQ(namespaceLines(*config), told);
}

TEST_F(NamespaceFileTest, NamesThatClashWithASiblingsOwnNameAreSettledSoThatEveryNodeHasOne)
{
    // The nodes ma05, ma07 and ch01 have no line here, so a clash with their own names can be seen
    // only when the full list of siblings is passed in. A refusal can cause the next one: can0 may
    // not be called Status and falls back to "can0", which can1 then cannot have.
    writeNamespace({"can0=Status", "ma06=ma05", "/ma06", "ma08=ma09", "/ma08", "ma09=ma08", "/ma09",
                    "ma10=ma07", "/ma10", "ma11=Eleven", "/ma11", "ma12=ma10", "ch00=ch01", "ch02=Anode",
                    "/ma12", "/can0", "can1=can0", "/can1"});
    auto config = load();
    // One call of settleSiblingNames: the siblings, names taken by something other than a node,
    // and the expected names in the order of the paths.
    struct Group {
        std::vector<std::string> paths;
        std::vector<std::string> reserved;
        std::vector<std::string> shown;
    };
    const Group groups[] = {
        // The root holds the server's own folder "Status" beside the lines.
        {{"can0", "can1"}, {"Status"}, {"can0", "can1"}},
        // ma06 would show ma05's own name; ma08 and ma09 swap theirs (no
        // clash); ma10 would show ma07's own name and so keeps its own, which
        // ma12 then cannot take either.
        {{"can0.ma05", "can0.ma06", "can0.ma07", "can0.ma08", "can0.ma09", "can0.ma10", "can0.ma11",
          "can0.ma12"},
         {},
         {"ma05", "ma06", "ma07", "ma09", "ma08", "ma10", "Eleven", "ma12"}},
        {{"can0.ma12.ch00", "can0.ma12.ch01", "can0.ma12.ch02"}, {}, {"ch00", "ch01", "Anode"}},
    };
    for (const Group& g : groups) {
        // The result is also kept in the configuration: afterwards itemName gives "ma10" for
        // can0.ma10 although its line in the file asks for "ma07".
        const std::vector<std::string> shown = config->settleSiblingNames(g.paths, g.reserved);
        EXPECT_EQ(shown, g.shown);
        std::vector<std::string> again;
        for (const std::string& p : g.paths)
            again.push_back(config->itemName(p));
        EXPECT_EQ(again, g.shown) << "the settled names are the names the nodes get";
    }
    const std::string file = (dir / "vornOPCServer.nsp").string();
    const std::vector<std::string> told = {
        file + ":1: \"Status\" is already the name of the server's own folder \"Status\": can0 keeps its own "
               "name, \"can0\", so that the items of both stay apart",
        file + ":17: \"can0\" is already the name of can0: can1 keeps its own name, \"can1\", so that the "
               "items of both stay apart",
        file + ":2: \"ma05\" is already the name of can0.ma05: can0.ma06 keeps its own name, \"ma06\", so "
               "that the items of both stay apart",
        file + ":8: \"ma07\" is already the name of can0.ma07: can0.ma10 keeps its own name, "
               "\"ma10\", so that the items of both stay apart",
        file + ":12: \"ma10\" is already the name of can0.ma10: can0.ma12 keeps its own name, \"ma12\", so "
               "that the items of both stay apart",
        file + ":13: \"ch01\" is already the name of can0.ma12.ch01: can0.ma12.ch00 keeps its own name, "
               "\"ch00\", so that the items of both stay apart",
    };
    EXPECT_EQ(namespaceLines(*config), told);
}

TEST_F(NamespaceFileTest, NameWithANulCharacterIsRefused)
{
    // The lengths are passed because a string built from a plain literal would end at the first
    // NUL. The second literal is split because "\006" would be read as a single octal escape.
    writeNamespace({"can0=Line", std::string("ma05=H\0V", 8),
                    std::string("ma\0"
                                "06=Six",
                                10),
                    "/can0"});
    auto config = load();
    EXPECT_FALSE(config->namespaceError);
    EXPECT_EQ(config->itemName("can0"), "Line");
    // A NUL in the name costs the node only that name, while a NUL in the key drops the whole
    // entry. Neither counts as a syntax error, so the name of can0 stays in use.
    EXPECT_EQ(config->itemName("can0.ma05"), "ma05");
    for (const auto& [path, shown] : config->nameMap)
        EXPECT_EQ(std::string(shown).find('\0'), std::string::npos) << path;
    const std::string file = (dir / "vornOPCServer.nsp").string();
    const std::vector<std::string> told = {
        file + ":2: the display name of can0.ma05 holds a NUL character: can0.ma05 keeps its own name",
        file + ":3: \"ma?06\" holds a NUL character: the entry is not used",
    };
    EXPECT_EQ(namespaceLines(*config), told);
}
