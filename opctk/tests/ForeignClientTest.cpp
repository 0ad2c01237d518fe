#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/TestNamespace.h"

using namespace opctk::test;

TEST(ForeignClient, PythonClientSpeaksTheProtocol) {
    const char* source = std::getenv("VORN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    TempDir dir;
    TestServer server(dir.file("opc.sock"));
    ASSERT_EQ(server.start(), 0);
    const std::string command = std::string("python3 '") + source +
                                "/opctk/tests/foreign_client.py' '" + dir.file("opc.sock") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
