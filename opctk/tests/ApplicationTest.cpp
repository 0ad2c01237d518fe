/*
 * Drives the Application singleton through its public calls: registration from the command line,
 * tracing to a file, the path from initialize to terminate, and the shutdown callback. The fixture
 * points the registry file and the socket into a temporary folder through environment variables,
 * so the tests work on their own files. It gets the application before each test and releases it
 * afterwards, so settings made on it are meant to last for one test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "opctk/Application.h"
#include "platform/Registry.h"
#include "support/LineClient.h"
#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;

namespace {

const char* const kClsid = "{5D2C91E7-0A4F-4B38-8C6E-7F13A9D4B260}";

// Sets an environment variable for the life of the object and then restores it. A variable that
// was not set before is removed again, not left empty. The name is kept as a pointer, so it must
// outlive the object; the tests pass literals.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest()
        : registry("VORN_REGISTRY_FILE", dir.file("registry.ini")),
          socket("VORN_OPC_SOCKET", dir.file("opc.sock"))
    {
        app = getApp();
        app->setClsidDa(kClsid);
        app->setProgIdDa("vorn.OPCServer.DA.6");
        app->setVerIndProgIdDa("vorn.OPCServer.DA");
        app->setDescription("vorn OPC DA Server");
    }
    // A test may have called terminate already, so a second call has to be harmless. This body
    // runs before the members are destroyed, so the folder and both variables are still in place.
    ~ApplicationTest() override
    {
        app->terminate();
        releaseApp();
    }
    std::string readFile(const std::string& name)
    {
        std::ifstream in(dir.file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // dir must stay declared before the two variables: members are initialised in this order, and
    // their values are paths inside dir.
    TempDir dir;
    ScopedEnv registry, socket;
    Application* app = nullptr;
};

// The callback is a plain function and cannot capture anything, so it counts in a variable at
// namespace scope. A test sets it to zero before use.
long shutdownCalls = 0;
long onShutdown()
{
    ++shutdownCalls;
    return 0;
}

}  // namespace

TEST_F(ApplicationTest, RegistrationWritesAndRemovesTheIdentity)
{
    platform::Registry reg;
    ASSERT_EQ(app->processCommandLine("/RegServer"), 1);
    EXPECT_EQ(reg.readString("HKEY_CLASSES_ROOT", std::string("CLSID\\") + kClsid, "ProgID"),
              "vorn.OPCServer.DA.6");
    EXPECT_EQ(reg.readString("HKEY_CLASSES_ROOT", std::string("CLSID\\") + kClsid, "Description"),
              "vorn OPC DA Server");
    auto program = reg.readString("HKEY_CLASSES_ROOT", std::string("CLSID\\") + kClsid, "LocalServer32");
    ASSERT_TRUE(program);
    EXPECT_TRUE(std::filesystem::exists(*program));
    EXPECT_EQ(reg.readString("HKEY_CLASSES_ROOT", "vorn.OPCServer.DA.6", "CLSID"), kClsid);
    EXPECT_EQ(reg.readString("HKEY_CLASSES_ROOT", "vorn.OPCServer.DA", "CurVer"), "vorn.OPCServer.DA.6");

    // A dash and capitals are used here in place of the slash form, so removal also covers the
    // other spelling of the switch.
    ASSERT_EQ(app->processCommandLine("-UNREGSERVER"), 1);
    EXPECT_FALSE(reg.readString("HKEY_CLASSES_ROOT", std::string("CLSID\\") + kClsid, "ProgID"));
    EXPECT_FALSE(reg.readString("HKEY_CLASSES_ROOT", "vorn.OPCServer.DA.6", "CLSID"));
    EXPECT_FALSE(reg.readString("HKEY_CLASSES_ROOT", "vorn.OPCServer.DA", "CurVer"));
    // Unregistering again is not an error.
    EXPECT_EQ(app->processCommandLine("/unregserver"), 1);
}

// 1 means that a registration switch was found and carried out, 0 that there was none and the
// caller can go on starting. The switch must match as a whole word behind a single slash or dash,
// in any case, and may be quoted or follow other arguments.
TEST_F(ApplicationTest, CommandLinesThatAreNotRegistrationRequestsGiveZero)
{
    for (const char* line : {"", "-Embedding", "/RegServerX", "RegServer", "--regserver"})
        EXPECT_EQ(app->processCommandLine(line), 0) << line;
    for (const char* line : {"-regserver", "/REGSERVER", "-Embedding /RegServer", "\"/RegServer\""})
        EXPECT_EQ(app->processCommandLine(line), 1) << line;
}

TEST_F(ApplicationTest, RegistrationFailsWhenTheStoreCannotBeWritten)
{
    std::ofstream(dir.file("plain")) << "x";
    // The path uses a regular file as a folder, so creating the registry file fails whatever
    // rights the user has.
    ScopedEnv unwritable("VORN_REGISTRY_FILE", dir.file("plain") + "/registry.ini");
    const long r = app->processCommandLine("/RegServer");
    // The result must differ from both 0 and 1, or a caller would take the failure for no request
    // or for success.
    EXPECT_NE(r, 0);
    EXPECT_NE(r, 1);
}

TEST_F(ApplicationTest, TracingWritesLinesWhoseGroupMatchesTheLevelMask)
{
    const std::string file = dir.file("Trace.txt");
    // A line is written when its group shares a bit with the mask of its level. 0x80000000
    // overlaps 0xFFFF000F but not 0x00400000, so the same group passes at level 2 and is dropped
    // at level 3. 0x00000100 lies outside 0xFFFF000F and is dropped at level 1.
    ASSERT_EQ(app->enableTracing(0xFFFF000F, 0xFFFF000F, 0x00400000, 0x00400000, file, 1000000, 0), 0);
    app->trace(2, 0x80000000, "_tWinMain", "Registration succeeded");
    app->trace(3, 0x80000000, "x", "info not in its mask");
    app->trace(3, 0x00400000, "y", "info in its mask");
    app->trace(1, 0x00000100, "z", "error outside the mask");
    const std::string text = readFile("Trace.txt");
    EXPECT_NE(text.find("_tWinMain: Registration succeeded"), std::string::npos);
    EXPECT_NE(text.find("y: info in its mask"), std::string::npos);
    EXPECT_EQ(text.find("not in its mask"), std::string::npos);
    EXPECT_EQ(text.find("outside the mask"), std::string::npos);
}

TEST_F(ApplicationTest, TraceFileRollsOverAtItsSizeWithBackups)
{
    const std::string file = dir.file("Trace.txt");
    // The limit is 300 bytes with two backups. Twenty lines of at least 34 characters come to over
    // 600 bytes, more than two full files, so the second backup has to appear. The newest line
    // must be in the current file.
    ASSERT_EQ(app->enableTracing(1, 1, 1, 1, file, 300, 2), 0);
    for (int i = 0; i < 20; ++i)
        app->trace(1, 1, "src", "line " + std::to_string(i) + " with some padding text");
    EXPECT_LE(std::filesystem::file_size(file), 300u);
    EXPECT_TRUE(std::filesystem::exists(file + ".1"));
    EXPECT_TRUE(std::filesystem::exists(file + ".2"));
    EXPECT_FALSE(std::filesystem::exists(file + ".3"));
    EXPECT_NE(readFile("Trace.txt").find("line 19 "), std::string::npos);
}

TEST_F(ApplicationTest, TraceFileIsNeitherALinkFollowedNorMadeWritableByOthers)
{
    const std::string target = dir.file("elsewhere.txt");
    std::ofstream(target) << "kept\n";
    const std::string file = dir.file("Trace.txt");
    std::filesystem::create_symlink(target, file);
    // The trace path is a link to another file, so enabling must fail. The trace call after it
    // shows that nothing reaches the target even when the caller ignores the failure.
    EXPECT_NE(app->enableTracing(1, 1, 1, 1, file, 1000000, 0), 0);
    app->trace(1, 1, "src", "through the link");
    EXPECT_EQ(readFile("elsewhere.txt"), "kept\n");

    std::filesystem::remove(file);
    // With the umask cleared, the mode seen below is what the code asked for; a usual umask would
    // hide a group or world write bit. The old mask is put back before the assertion, which may
    // leave the test early.
    const mode_t previous = ::umask(0);
    const long result = app->enableTracing(1, 1, 1, 1, file, 1000000, 0);
    ::umask(previous);
    ASSERT_EQ(result, 0);
    app->trace(1, 1, "src", "in its own file");
    EXPECT_NE(readFile("Trace.txt").find("src: in its own file"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

// Follows the required order: initialize with a creator, fill the tree, start, then ready. Calls
// made too early or with a null creator give negative results.
TEST_F(ApplicationTest, LifecycleServesOnlyWhenReadyAndStops)
{
    EXPECT_LT(app->start(), 0);  // not initialised
    EXPECT_LT(app->initialize(nullptr), 0);
    TestCreator creator;
    ASSERT_EQ(app->initialize(&creator), 0);
    EXPECT_EQ(app->creator(), &creator);
    ASSERT_NE(app->getDaAddressSpaceRoot(), nullptr);
    buildTestNamespace(*app->getDaAddressSpaceRoot());
    ASSERT_EQ(app->start(), 0);

    LineClient c(dir.file("opc.sock"));
    nlohmann::json read = {{"id", 1}, {"op", "read"}, {"items", {"Status.CAN"}}};
    // After start the socket already accepts clients, but reads are answered with an error until
    // ready is called.
    EXPECT_EQ(c.request(read)["error"], "not ready");
    app->ready();
    EXPECT_EQ(c.request(read)["items"][0]["value"]["value"], "OK");
    auto status = c.request({{"id", 2}, {"op", "status"}})["status"];
    EXPECT_EQ(status["state"], "running");
    EXPECT_EQ(status["clsid"], kClsid);

    app->stop();
    // The client is still connected at this point, so stop has to close open connections too. The
    // tree is gone only after terminate.
    EXPECT_TRUE(c.closedByServer());
    EXPECT_EQ(app->terminate(), 0);
    EXPECT_EQ(app->getDaAddressSpaceRoot(), nullptr);
}

TEST_F(ApplicationTest, StartFailsWhileAnotherServerAnswers)
{
    // This server takes the same socket path that the fixture gave the application, so start must
    // report failure instead of taking the path over.
    TestServer other(dir.file("opc.sock"));
    ASSERT_EQ(other.start(), 0);
    TestCreator creator;
    ASSERT_EQ(app->initialize(&creator), 0);
    EXPECT_LT(app->start(), 0);
}

TEST_F(ApplicationTest, RequestShutdownCallsTheCallback)
{
    shutdownCalls = 0;
    app->requestShutdown();  // no callback yet: nothing happens
    EXPECT_EQ(shutdownCalls, 0);
    app->setShutdownRequest(&onShutdown);
    app->requestShutdown();
    EXPECT_EQ(shutdownCalls, 1);
}
