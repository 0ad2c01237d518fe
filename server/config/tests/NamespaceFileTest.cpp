#include "ConfigFixture.h"

class NamespaceFileTest : public ConfigFixture {
protected:
    void writeNamespace(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        write("vornOPCServer.nsp", text);
    }
};

TEST_F(NamespaceFileTest, GroupsAndEntriesGiveDisplayNames)
{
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
    EXPECT_EQ(config->itemName("can0"), longName.substr(0, 127 - 5));
    EXPECT_EQ(config->itemName("can1"), "can1");
}
