// scripts/opc-client.py, the command-line client, against a server on a
// private socket: what it prints and its exit code.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;

namespace {

// An exit code of -1 means that the script could not be started or did not end normally.
struct ScriptRun {
    std::string output;  // standard output and standard error
    int exitCode = -1;
};

// The command goes through the shell. args is inserted as it stands, so callers must quote words
// that need it. popen reads standard output alone, hence the redirection that adds the error text.
ScriptRun opcClient(const std::string& socket, const std::string& args)
{
    const std::string command = "VORN_OPC_SOCKET='" + socket +
                                "' python3 '" VORN_SOURCE_DIR "/scripts/opc-client.py' " + args + " 2>&1";
    ScriptRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> chunk;
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        run.output += chunk.data();
    // Output is read to its end before pclose, which waits for the script and returns its status.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(OpcClientScript, PrintsTheReasonOfAFailedItem)
{
    TempDir dir;
    TestServer server(dir.file("opc.sock"));
    ASSERT_EQ(server.start(), 0);
    server.item("can0.ma05.ch00.VSet")->refuseWrites(ItemFailure::DeviceNotConnected);

    ScriptRun run = opcClient(dir.file("opc.sock"), "read can0.ma05.Status can0.ma05");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("can0.ma05.Status"), std::string::npos) << run.output;
    // The space after the name tells the folder apart from "can0.ma05.Status", which begins with
    // the same text.
    EXPECT_NE(run.output.find("can0.ma05 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed (0x80004005): folder"), std::string::npos) << run.output;

    run = opcClient(dir.file("opc.sock"), "write can0.ma05.ch00.VSet R4 2.5");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("failed (0x80004005): device not connected"), std::string::npos) << run.output;
}

TEST(OpcClientScript, BoolTakesTrueFalseOneOrZeroOnly)
{
    TempDir dir;
    TestServer server(dir.file("opc.sock"));
    ASSERT_EQ(server.start(), 0);
    auto* on = server.item("can0.ma05.ch00.On");
    // The expected values alternate, so from the second word on a write that did nothing would
    // leave the wrong value and be noticed.
    for (const auto& [word, value] :
         {std::pair{"true", true}, {"0", false}, {"TRUE", true}, {"false", false}}) {
        const ScriptRun run =
            opcClient(dir.file("opc.sock"), std::string("write can0.ma05.ch00.On BOOL ") + word);
        EXPECT_EQ(run.exitCode, 0) << word << ": " << run.output;
        EXPECT_EQ(on->value().value(), Variant::boolean(value)) << word;
    }
    for (const char* word : {"yes", "on", "2", ""}) {
        // The quotes matter for the empty word: without them the shell would drop it and the
        // script would get one argument less.
        const ScriptRun run =
            opcClient(dir.file("opc.sock"), std::string("write can0.ma05.ch00.On BOOL '") + word + "'");
        EXPECT_EQ(run.exitCode, 1) << word;
        EXPECT_NE(run.output.find("a BOOL is true, false, 1 or 0"), std::string::npos) << run.output;
    }
    // Four writes match the four accepted words, so the refused ones never reached the item.
    EXPECT_EQ(on->writes(), 4);
}

TEST(OpcClientScript, ConnectionErrorNamesTheSocketAndAsksForTheServer)
{
    TempDir dir;
    // No server is started and the folder is new, so nothing listens on this path and the
    // connection has to fail.
    const ScriptRun run = opcClient(dir.file("none.sock"), "read Status.CAN");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("cannot connect to " + dir.file("none.sock")), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("is the server running?"), std::string::npos) << run.output;
}
