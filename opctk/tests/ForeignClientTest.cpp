/*
 * Runs a Python client script against a test server on a private socket and passes when the script
 * exits with 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/TestNamespace.h"

using namespace opctk::test;

TEST(ForeignClient, PythonClientSpeaksTheProtocol)
{
    // The script sits beside this test (the build passes the folder).
    const std::string script = std::string(OPCTK_TESTS_DIR) + "/foreign_client.py";
    TempDir dir;
    TestServer server(dir.file("opc.sock"));
    ASSERT_EQ(server.start(), 0);
    const std::string command = "python3 '" + script + "' '" + dir.file("opc.sock") + "'";
    const int status = std::system(command.c_str());
    // An exit code means something only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
