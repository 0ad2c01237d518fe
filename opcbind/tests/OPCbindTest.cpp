/*
 * Runs the library's calls end to end over a Unix socket and compares what they return with the
 * items of a server living in the same process. The fixture names the socket path through an
 * environment variable and builds a TestServer without starting it, so that a test can first
 * change items or put another listener on the path: a silent one, a scripted one or one that holds
 * reads back. A typical test prepares items, starts the server, calls Init and then the getters,
 * setters, lists or GetValues. The library is used through free functions with no handle, so its
 * state outlives a test unless Quit ends it, which TearDown sees to.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "opcbind/OPCbind.h"
#include "support/LineClient.h"
#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;

namespace {

// Not zero, so that a NUL found in a buffer was written by the call under test.
constexpr unsigned char kGuard = 0xAB;

// A buffer of the given size followed by guard bytes.
struct GuardedBuffer {
    // The usable part is filled with the guard value as well, not just the 64 bytes behind it.
    explicit GuardedBuffer(std::size_t size) : size(size), bytes(size + 64, kGuard) {}
    char* data() { return reinterpret_cast<char*>(bytes.data()); }
    // Reads up to the first NUL, so a call must have terminated the buffer before this is used.
    std::string text() const { return reinterpret_cast<const char*>(bytes.data()); }
    bool guardIntact() const
    {
        // For a size of 256 this looks at bytes 256 to 319; bytes inside the buffer may hold
        // anything.
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard)
                return false;
        return true;
    }
    std::size_t size;
    std::vector<unsigned char> bytes;
};

// An item of GetValues.
OPCbindValue valueOf(const char* itemId, int kind, char* text = nullptr, unsigned int textSize = 0)
{
    // The braces zero the fields not set below, so number, real, ok, quality and result start from
    // a known state.
    OPCbindValue v{};
    v.itemId = itemId;
    v.kind = kind;
    v.text = text;
    v.textSize = textSize;
    return v;
}

class OPCbindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("VORN_OPC_SOCKET", path.c_str(), 1);
        // Left unstarted, because several tests add items first or give the path to another
        // listener.
        server = std::make_unique<TestServer>(path);
    }
    void TearDown() override
    {
        // Also runs after tests that have already called Quit or whose last Init was undone, so a
        // repeated Quit must do no harm.
        Quit();
        server.reset();
        ::unsetenv("VORN_OPC_SOCKET");
    }
    // A failed ASSERT leaves this helper but not the test that called it; the test then goes on
    // without a server.
    void startServer() { ASSERT_EQ(server->start(), 0) << server->transport().error(); }

    // The order matters: path is initialised from dir, and the server, declared last, is destroyed
    // before the directory that holds its socket.
    TempDir dir;
    std::string path = dir.file("opc.sock");
    std::unique_ptr<TestServer> server;
};

}  // namespace

TEST_F(OPCbindTest, CallsBeforeInitAndAfterQuitGiveFailureValues)
{
    startServer();
    // Used before Init and again after Quit, with the server up both times, so a failure comes
    // from the library's own state. Each flag starts true to prove that the call itself clears it.
    auto checkFailing = [&] {
        bool ok = true;
        EXPECT_EQ(Getuw16Value("can0.ma05.Status", &ok), 0);
        EXPECT_FALSE(ok);
        ok = true;
        EXPECT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 0.0f);
        EXPECT_FALSE(ok);
        GuardedBuffer text(256);
        GetString("can0.ma05.Name", text.data());
        EXPECT_EQ(text.text(), "");
        GuardedBuffer list(32768);
        GetModuleList(list.data());
        EXPECT_EQ(list.text(), "");
        SetFloatValue("can0.ma05.ch00.VSet", 99.0f);
        // A setter returns nothing, so the server's count of writes is what shows that the value
        // was not sent on.
        EXPECT_EQ(server->item("can0.ma05.ch00.VSet")->writes(), 0);
    };
    checkFailing();
    Init();
    bool ok = false;
    EXPECT_EQ(Getuw16Value("can0.ma05.Status", &ok), 0x1234);
    EXPECT_TRUE(ok);
    Quit();
    checkFailing();
}

TEST_F(OPCbindTest, TypedReadsConvertFromThePublishedType)
{
    startServer();
    Init();
    // Values are set directly in the server, which fixes the published type; the getters below
    // then ask for other types.
    server->item("can0.ma05.ch00.VMeas")->setValue(Variant::r4(1234.6f));
    server->item("can0.ma05.ch00.On")->setValue(Variant::boolean(true));
    bool ok = false;
    EXPECT_EQ(GetFloatValue("can0.ma05.Status", &ok), 4660.0f);  // UI2 0x1234
    EXPECT_TRUE(ok);
    EXPECT_EQ(Getuw16Value("can0.ma05.ch00.VMeas", &ok), 1235);  // R4, rounded
    EXPECT_EQ(Getuw32Value("can0.ma05.SerialNumber", &ok), 5001u);
    EXPECT_EQ(Getuw8Value("can0.ma05.ch00.On", &ok), 1);
    EXPECT_TRUE(GetBoolValue("can0.ma05.ch00.On", &ok));
    EXPECT_EQ(Getuw8Value("Status.HeartBeat", &ok), 7);
    EXPECT_FLOAT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 12.5f);
    EXPECT_TRUE(ok);

    // Unknown items, properties of no number and values that do not fit fail.
    for (const char* id : {"can0.none", "can0.ma05", "can0.ma05.Name"}) {
        // Set back to true each round, or the false left by the item before would hide a getter
        // that does not touch the flag.
        ok = true;
        EXPECT_EQ(Getuw32Value(id, &ok), 0u) << id;
        EXPECT_FALSE(ok) << id;
    }
    ok = true;
    EXPECT_EQ(Getuw8Value("can0.ma05.ch00.VMeas", &ok), 0);  // 1234.6 does not fit 8 bits
    EXPECT_FALSE(ok);
    // Neither an id nor a flag is given: the getter must return 0 without writing through the null
    // pointer.
    EXPECT_EQ(Getuw16Value(nullptr, nullptr), 0);
}

// Integer words are cut to the getter's width and count as read, unlike the R4 value 1234.6 above,
// which fails as an 8-bit number.
TEST_F(OPCbindTest, NarrowGettersGiveTheLowBitsOfAWiderWord)
{
    // A 32-channel event word read through the 16-bit getter carries channels 0 to 15.
    makeItem(*server->root().find("can0.ma05"), "EventChannelStatus", VT_UI4, ACCESS_READWRITE,
             Variant::ui4(0x00038001));
    startServer();
    Init();
    bool ok = false;
    // 0x00038001 has bits 0, 15, 16 and 17 set; the low 16 bits keep the first two, which is
    // 0x8001.
    EXPECT_EQ(Getuw16Value("can0.ma05.EventChannelStatus", &ok), 0x8001);
    EXPECT_TRUE(ok);
    ok = false;
    // 5001 is 0x1389, so the low byte is 0x89, or 137.
    EXPECT_EQ(Getuw8Value("can0.ma05.SerialNumber", &ok), 5001 & 0xFF);
    EXPECT_TRUE(ok);
}

// The setter's type need not be the item's: the stored value has the item's type afterwards. The
// items are inspected right after each call, so a setter may not return before the server has done
// the write.
TEST_F(OPCbindTest, TypedWritesAreConvertedByTheServer)
{
    startServer();
    Init();
    SetFloatValue("can0.ma05.ch00.Control", 513.0f);
    EXPECT_EQ(server->item("can0.ma05.ch00.Control")->value().value(), Variant::ui2(513));
    Setuw16Value("can0.ma05.ch00.VSet", 250);
    EXPECT_EQ(server->item("can0.ma05.ch00.VSet")->value().value(), Variant::r4(250.0f));
    SetBoolValue("can0.ma05.ch01.On", true);
    EXPECT_EQ(server->item("can0.ma05.ch01.On")->value().value(), Variant::boolean(true));
    Setuw8Value("can0.ma05.ch01.Group", 9);
    EXPECT_EQ(server->item("can0.ma05.ch01.Group")->value().value(), Variant::ui1(9));
    // 70000 is above 65535, the most a UI2 item can hold. No earlier line writes this item, so a
    // count of 0 proves the refusal.
    Setuw32Value("can0.ma05.ch01.Control", 70000);  // does not fit: refused
    EXPECT_EQ(server->item("can0.ma05.ch01.Control")->writes(), 0);
    SetBoolValue("Status.LiveInsertionMode", true);
    bool ok = false;
    // Read back through the library instead of from the server object, so the written value makes
    // the whole round trip.
    EXPECT_TRUE(GetBoolValue("Status.LiveInsertionMode", &ok));
    SetFloatValue("Status.CAN", 1.0f);  // read-only
    // A null id must be ignored without a crash.
    SetFloatValue(nullptr, 1.0f);
    EXPECT_EQ(server->item("Status.CAN")->writes(), 0);
}

TEST_F(OPCbindTest, GetStringGivesTextsPropertiesAndNumbersInLatin1)
{
    // The server's tree is in UTF-8, where the micro sign is the two bytes C2 B5; the library's
    // side of the call uses the single Latin-1 byte B5.
    auto* ma = makeFolder(*server->root().find("can1"), "m\xC2\xB5");
    // The literal is split before the A because A is a hex digit and would otherwise be taken into
    // the \xB5 escape. The three bytes at the end are the euro sign, which Latin-1 lacks.
    makeItem(*ma, "Unit", VT_BSTR, ACCESS_READ,
             Variant::bstr("\xC2\xB5"
                           "A \xE2\x82\xAC"));
    startServer();
    Init();
    GuardedBuffer b(256);
    GetString("can0.ma05.Name", b.data());
    EXPECT_EQ(b.text(), "EHS 8060n");
    // A # and a number after the item id ask for a property of the item instead of its value.
    GetString("can0.ma05.ch00.VSet#100", b.data());
    EXPECT_EQ(b.text(), "V");
    GetString("can0.ma05.ch00.VSet#101", b.data());
    EXPECT_EQ(b.text(), "set voltage");
    GetString("can0.ma05.ch00.VSet", b.data());
    EXPECT_EQ(b.text(), "12.5");
    GetString("can1.m\xB5.Unit", b.data());  // Latin-1 id in, Latin-1 text out
    // The micro sign comes back as one byte and the euro sign, having no Latin-1 byte, as a
    // question mark.
    EXPECT_EQ(b.text(), "\xB5"
                        "A ?");
    GetString("can0.none", b.data());
    // The buffer still held the text of the call before, so an empty text shows that a failed call
    // clears it.
    EXPECT_EQ(b.text(), "");
    EXPECT_TRUE(b.guardIntact());
}

TEST_F(OPCbindTest, LongTextsAreCutToTheBufferSize)
{
    // GetString is given no size, so the limit depends on the item asked for: 256 bytes for the
    // module's name, 1024 for Status.CAN.
    struct Case {
        const char* item;
        std::size_t buffer;
    } cases[] = {{"can0.ma05.Name", 256}, {"Status.CAN", 1024}};
    for (const auto& c : cases)
        server->item(c.item)->setValue(Variant::bstr(std::string(3000, 'x')));
    startServer();
    Init();
    for (const auto& c : cases) {
        GuardedBuffer b(c.buffer);
        GetString(c.item, b.data());
        // Of the 3000 characters 255 or 1023 remain, the last byte of the buffer being the NUL.
        EXPECT_EQ(b.text(), std::string(c.buffer - 1, 'x')) << c.item;
        EXPECT_TRUE(b.guardIntact()) << c.item;
    }
}

TEST_F(OPCbindTest, ModuleAndChannelLists)
{
    startServer();
    Init();
    GuardedBuffer b(32768);
    GetModuleList(b.data());
    // Module entries end with a dot and channel entries do not. The crate is in this list but adds
    // nothing to the channel list below.
    EXPECT_EQ(b.text(), "can0.crate01.;can0.ma05.;can1.ma07.");
    GetChannelList(b.data());
    EXPECT_EQ(b.text(), "can0.ma05.ch00;can0.ma05.ch01;can1.ma07.ch00");
    EXPECT_TRUE(b.guardIntact());
}

TEST_F(OPCbindTest, ListLongerThanTheBufferEndsAtAWholeEntry)
{
    auto* line = makeFolder(server->root(), "can2");
    // Each folder gives an entry of 41 characters plus a ';', so a thousand need about 42000 bytes
    // and cannot fit into 32768.
    for (int i = 0; i < 1000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "module_with_a_rather_long_name_%04d", i);
        makeFolder(*line, name);
    }
    startServer();
    Init();
    GuardedBuffer b(32768);
    GetModuleList(b.data());
    const std::string text = b.text();
    EXPECT_TRUE(b.guardIntact());
    EXPECT_LT(text.size(), 32768u);
    // Cutting at a whole entry wastes less than one more entry with its ';', 42 characters, so the
    // text must end within 50 of the size. This catches a list cut far too early.
    EXPECT_GT(text.size(), 32768u - 50);
    EXPECT_EQ(text.back(), '.');  // the last entry is whole
    // The text after the last ';' must have the full length of one entry; the four digits differ
    // between entries but not in number.
    EXPECT_EQ(text.rfind(';') + 1 + std::strlen("can2.module_with_a_rather_long_name_0000."), text.size());
}

TEST_F(OPCbindTest, ReconnectsWhenTheServerComesBack)
{
    startServer();
    Init();
    bool ok = false;
    EXPECT_EQ(Getuw8Value("Status.HeartBeat", &ok), 7);
    server.reset();  // the server goes away
    ok = true;
    // The call has to notice the lost connection and report failure, not repeat the 7 it read
    // before.
    EXPECT_EQ(Getuw8Value("Status.HeartBeat", &ok), 0);
    EXPECT_FALSE(ok);

    server = std::make_unique<TestServer>(path);
    // Different from the 7 read earlier, so the answer below can only come from the new server.
    server->item("Status.HeartBeat")->setValue(Variant::ui1(42));
    startServer();
    // There is no second Init: the call itself has to connect again.
    EXPECT_EQ(Getuw8Value("Status.HeartBeat", &ok), 42);
    EXPECT_TRUE(ok);
}

TEST_F(OPCbindTest, RestartedServerIsReachedWithoutAFailedCall)
{
    startServer();
    Init();
    bool ok = false;
    EXPECT_EQ(Getuw8Value("Status.HeartBeat", &ok), 7);
    OPCbindValue many[] = {valueOf("Status.HeartBeat", OPCBIND_UW8),
                           valueOf("can0.ma05.Status", OPCBIND_UW16)};
    // Done before the restart so that the path of many-item reads has been used once against the
    // old server.
    EXPECT_TRUE(GetValues(many, 2, OPCBIND_FROM_SERVER));
    server = std::make_unique<TestServer>(path);  // old one stopped, new one up
    // The assignment above builds the new server first and destroys the old one afterwards.
    // Starting it only now keeps the two from being on the same path together.
    startServer();
    // No call is made in between to take the failure: this one meets the old connection's end and
    // must still succeed.
    EXPECT_EQ(Getuw8Value("Status.HeartBeat", &ok), 7);
    EXPECT_TRUE(ok);
    // The connection of the many-item reads comes back the same way.
    server->item("can0.ma05.Status")->setValue(Variant::ui2(0x5678));
    // The status was changed to 0x5678 after the restart, so neither the old server's 0x1234 nor a
    // leftover in the array would pass.
    ASSERT_TRUE(GetValues(many, 2, OPCBIND_FROM_SERVER));
    EXPECT_EQ(many[0].number, 7u);
    EXPECT_EQ(many[1].number, 0x5678u);
}

TEST_F(OPCbindTest, ASilentServerIsBoundedByTheTimeOut)
{
    // Listens, accepts, never answers.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts a long path to the field's size and still terminates it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes a connect as soon as it is queued here. Nobody takes the connections
    // from the queue, so requests can be sent but stay unanswered.
    ASSERT_EQ(::listen(fd, 4), 0);
    Init();
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    EXPECT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 0.0f);
    EXPECT_FALSE(ok);
    OPCbindValue many[] = {valueOf("can0.ma05.ch00.VSet", OPCBIND_FLOAT),
                           valueOf("can0.ma05.Status", OPCBIND_UW16)};
    EXPECT_FALSE(GetValues(many, 2, OPCBIND_FROM_SERVER));
    // One bound for the single read and the many-item read together, so neither may wait without
    // end and their waits may not add up past it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ::close(fd);
}

TEST_F(OPCbindTest, CallsFromSeveralThreadsEachGetTheirOwnAnswer)
{
    startServer();
    Init();
    // Wrong answers are counted and checked once after the threads have joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            // Even threads write channel 0 and odd ones channel 1, so each item is written by two
            // threads at once.
            const std::string control = t % 2 ? "can0.ma05.ch01.Control" : "can0.ma05.ch00.Control";
            for (int i = 0; i < 200; ++i) {
                bool ok = false;
                // The answers asked for in turn differ, 5001 and 0x1234, so an answer delivered to
                // the wrong caller is counted as wrong.
                if (Getuw32Value("can0.ma05.SerialNumber", &ok) != 5001u || !ok)
                    ++wrong;
                if (Getuw16Value("can0.ma05.Status", &ok) != 0x1234 || !ok)
                    ++wrong;
                OPCbindValue many[] = {valueOf("can0.ma05.SerialNumber", OPCBIND_UW32),
                                       valueOf("can0.ma05.Status", OPCBIND_UW16)};
                if (!GetValues(many, 2, OPCBIND_FROM_SERVER) || many[0].number != 5001u ||
                    many[1].number != 0x1234)
                    ++wrong;
                Setuw16Value(control.c_str(), static_cast<unsigned short>(i));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    // Two threads with 200 writes each. The two write the same numbers, but each write counts, so
    // a lost one shows.
    EXPECT_EQ(server->item("can0.ma05.ch00.Control")->writes(), 400);
}

namespace {

// Accepts one client at a time and answers every request line with the given
// text, in which "ID" stands for the request's id.
class ScriptedServer {
public:
    ScriptedServer(const std::string& path, std::string answer) : answer_(std::move(answer))
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ::unlink(path.c_str());
        // bind fails if a socket file is already on the path, hence the unlink before it. The
        // result is stored before the thread starts, and ok() reports it.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
        thread_ = std::thread([this] { run(); });
    }
    // The two shutdowns wake the thread from accept or recv, whichever it is blocked in. Without a
    // client the second gets -1 and merely returns an error.
    ~ScriptedServer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::shutdown(client_, SHUT_RDWR);
        // Joined before the close, so that the thread cannot call accept on a descriptor number
        // already given to something else.
        thread_.join();
        ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    void run()
    {
        // Further clients wait in the listen queue until the one being served closes.
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            client_ = c;
            std::string buffer;
            char chunk[4096];
            // A chunk may hold part of a line or several lines: the inner loop answers the whole
            // ones and the rest stays in the buffer for the next recv. The loop ends on 0, a
            // closed connection, or on an error.
            for (ssize_t n; (n = ::recv(c, chunk, sizeof chunk, 0)) > 0;) {
                buffer.append(chunk, static_cast<std::size_t>(n));
                for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
                    const auto request = nlohmann::json::parse(buffer.substr(0, nl));
                    buffer.erase(0, nl + 1);
                    std::string answer = answer_;
                    // The search is case-sensitive, so it passes over the "id" key and finds the
                    // placeholder behind it. An answer without a placeholder would make replace
                    // throw, since npos is beyond the end of the text.
                    answer.replace(answer.find("ID"), 2, request["id"].dump());
                    answer += "\n";
                    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            // Cleared before the close, so that the destructor does not shut down a number that
            // may by then belong to another socket.
            client_ = -1;
            ::close(c);
        }
    }
    std::string answer_;
    int fd_ = -1;
    // Atomic because the destructor reads it while the server's thread sets it.
    std::atomic<int> client_{-1};
    bool ok_ = false;
    std::thread thread_;
};

}  // namespace

TEST_F(OPCbindTest, AnswersOfTheWrongShapeGiveFailureValues)
{
    // Each is valid JSON with the right id, so it passes as the answer to the request, but a field
    // has the wrong type: ok or result as a text, a number or an object in place of a list entry
    // or list, a quality in words.
    const char* answers[] = {
        R"({"id":ID,"ok":"yes"})",
        R"({"id":ID,"ok":true,"items":[5],"children":[5]})",
        R"({"id":ID,"ok":true,"items":[{"result":"0"}],"children":[{"itemId":"a","folder":1}]})",
        R"({"id":ID,"ok":true,"items":{"a":1},"children":{"a":1}})",
        R"({"id":ID,"ok":true,"items":[{"result":0,"quality":"good","value":{"type":"UI1","value":0}}]})",
    };
    // Nothing listens on the path yet, so the connection has to be made by a later call.
    Init();
    for (const char* answer : answers) {
        ScriptedServer fake(path, answer);
        ASSERT_TRUE(fake.ok());
        bool ok = true;
        EXPECT_EQ(Getuw8Value("can0.ma05.Status", &ok), 0) << answer;
        // The last answer carries the value 0, the same as the failure value, so only the flag
        // tells a rejected answer from a zero that was read.
        EXPECT_FALSE(ok) << answer;
        GuardedBuffer b(32768);
        GetModuleList(b.data());
        EXPECT_EQ(b.text(), "") << answer;
        GetChannelList(b.data());
        EXPECT_EQ(b.text(), "") << answer;
        Quit();
        Init();
    }
}

// Reads 12 ids as each of 6 kinds, 72 entries in a single call, then compares every entry with the
// single call for the same id and kind. The ids mix good, bad-quality, unknown, folder and
// property cases.
TEST_F(OPCbindTest, GetValuesGivesEachItemWhatItsGetterGives)
{
    server->item("can0.ma05.ch01.VMeas")->setQuality(QUALITY_BAD);
    makeItem(*server->root().find("can0.ma05"), "EventChannelStatus", VT_UI4, ACCESS_READWRITE,
             Variant::ui4(0x00038001));
    startServer();
    Init();
    const char* ids[] = {"can0.ma05.Status",
                         "can0.ma05.ch00.VMeas",
                         "can0.ma05.ch01.VMeas",
                         "can0.ma05.ch00.On",
                         "can0.ma05.EventChannelStatus",
                         "can0.ma05.Name",
                         "can0.none",
                         "can0.ma05",
                         "can0.ma05.ch00.VSet#100",
                         "can0.ma05.ch00.VSet#999",
                         "Status.CAN",
                         "Status.HeartBeat"};
    const int kinds[] = {OPCBIND_BOOL, OPCBIND_UW8,   OPCBIND_UW16,
                         OPCBIND_UW32, OPCBIND_FLOAT, OPCBIND_STRING};
    std::vector<OPCbindValue> values;
    std::vector<GuardedBuffer> texts;
    // The entries below keep pointers into these buffers; with the room reserved, no buffer is
    // moved while the list grows.
    texts.reserve(std::size(ids) * std::size(kinds));
    for (const char* id : ids)
        for (int kind : kinds) {
            texts.emplace_back(kind == OPCBIND_STRING ? 256 : 0);
            values.push_back(valueOf(id, kind, kind == OPCBIND_STRING ? texts.back().data() : nullptr,
                                     kind == OPCBIND_STRING ? 256 : 0));
        }
    const int before = server->creator().transactionsMade;
    ASSERT_TRUE(GetValues(values.data(), static_cast<unsigned>(values.size()), OPCBIND_FROM_SERVER));
    // Checked before the loop below, whose single reads go to the server as well.
    EXPECT_EQ(server->creator().transactionsMade - before, 1) << "one request for all items";

    for (std::size_t i = 0; i < values.size(); ++i) {
        const OPCbindValue& v = values[i];
        SCOPED_TRACE(std::string(v.itemId) + " kind " + std::to_string(v.kind));
        // Starts as the opposite of the expected flag, so a getter that leaves it untouched fails
        // the comparison at the end.
        bool ok = !v.ok;
        switch (v.kind) {
        case OPCBIND_BOOL:
            EXPECT_EQ(v.number, GetBoolValue(v.itemId, &ok) ? 1u : 0u);
            break;
        case OPCBIND_UW8:
            EXPECT_EQ(v.number, Getuw8Value(v.itemId, &ok));
            break;
        case OPCBIND_UW16:
            EXPECT_EQ(v.number, Getuw16Value(v.itemId, &ok));
            break;
        case OPCBIND_UW32:
            EXPECT_EQ(v.number, Getuw32Value(v.itemId, &ok));
            break;
        case OPCBIND_FLOAT:
            // Compared exactly, as both ways must convert the same value to the same float.
            EXPECT_EQ(v.real, GetFloatValue(v.itemId, &ok));
            break;
        default: {
            GuardedBuffer single(256);
            GetString(v.itemId, single.data());
            EXPECT_EQ(texts[i].text(), single.text());
            EXPECT_TRUE(texts[i].guardIntact());
            // GetString reports no flag, so there is nothing to compare; this makes the common
            // check below hold for texts.
            ok = v.ok;
        }
        }
        EXPECT_EQ(v.ok, ok);
    }
    // Qualities and failures as the server gives them.
    auto find = [&](const char* id) {
        // Gives a copy of the first entry with that id, which is the one read as OPCBIND_BOOL. The
        // id must be in the list, because the result of the search is dereferenced unchecked.
        return *std::find_if(values.begin(), values.end(),
                             [&](const OPCbindValue& v) { return std::string_view(v.itemId) == id; });
    };
    EXPECT_EQ(find("can0.ma05.Status").quality, QUALITY_GOOD);
    EXPECT_EQ(find("can0.ma05.Status").result, 0u);
    EXPECT_EQ(find("can0.ma05.ch01.VMeas").quality, QUALITY_BAD);
    EXPECT_EQ(find("can0.ma05.ch01.VMeas").result, 0u);
    // The read itself succeeded, with result 0, yet the bad quality alone makes ok false.
    EXPECT_FALSE(find("can0.ma05.ch01.VMeas").ok);
    for (const char* failed : {"can0.none", "can0.ma05", "can0.ma05.ch00.VSet#999"}) {
        EXPECT_EQ(find(failed).result, 0x80004005u) << failed;
        EXPECT_EQ(find(failed).quality, 0) << failed;
    }
}

TEST_F(OPCbindTest, GetValuesFromTheDeviceAndItsFailures)
{
    // Kept apart from the server's value, which stays 0x1234, so the number read tells which
    // source was used.
    server->item("can0.ma05.Status")->setDeviceValue(Variant::ui2(0x4321));
    OPCbindValue v[] = {valueOf("can0.ma05.Status", OPCBIND_UW32),
                        valueOf("can0.ma05.SerialNumber", OPCBIND_UW32), valueOf(nullptr, OPCBIND_UW32)};
    // Before Init: no answer, every item failed.
    EXPECT_FALSE(GetValues(v, 3, OPCBIND_FROM_DEVICE));
    startServer();
    Init();
    // True although two of the three items fail: the return value speaks for the answer as a
    // whole, each entry's ok for its item.
    ASSERT_TRUE(GetValues(v, 3, OPCBIND_FROM_DEVICE));
    EXPECT_TRUE(v[0].ok);
    EXPECT_EQ(v[0].number, 0x4321u) << "the device's value, not the server's 0x1234";
    EXPECT_FALSE(v[1].ok) << "no device read";
    EXPECT_EQ(v[1].result, 0x80004005u);
    EXPECT_FALSE(v[2].ok);
    EXPECT_EQ(v[2].result, 0x80004005u);

    ASSERT_TRUE(GetValues(v, 1, OPCBIND_FROM_SERVER));
    EXPECT_EQ(v[0].number, 0x1234u);
    // A leftover other than 0, to show that even a call refused for its source resets the entry.
    v[0].number = 7;
    EXPECT_FALSE(GetValues(v, 1, 5)) << "an unknown source";
    EXPECT_EQ(v[0].number, 0u);
    EXPECT_FALSE(GetValues(nullptr, 1, OPCBIND_FROM_SERVER));
    EXPECT_FALSE(GetValues(v, 0, OPCBIND_FROM_SERVER));
    Quit();
    EXPECT_FALSE(GetValues(v, 1, OPCBIND_FROM_SERVER));
    EXPECT_FALSE(v[0].ok);
}

namespace {

// The test server's own request handler behind a transport of its own, on
// the library's path: a read naming the held item waits there until released.
class HoldingServer {
public:
    HoldingServer(const std::string& path, RequestHandler& handler, std::string heldItem)
        : needle_('"' + std::move(heldItem) + '"'),
          transport_(path, [this, &handler](std::string_view line, std::uint32_t session, const Peer&) {
              // Matches the raw text, so it relies on the request being written without spaces
              // around the colon. The hold comes before the handler runs: a held read has not
              // looked at the items yet.
              if (line.find(R"("op":"read")") != std::string_view::npos &&
                  line.find(needle_) != std::string_view::npos)
                  hold();
              return handler.handle(line, session);
          })
    {}
    ~HoldingServer()
    {
        // Comes first, so that no handler is still waiting in hold() when the transport is
        // stopped.
        release();
        transport_.stop();
    }
    long start() { return transport_.start(); }
    // Whether a read is held, waiting up to a generous bound.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns the predicate's value, so false means that no read arrived within the bound.
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_ > 0; });
    }
    int held() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Never set back to true: once released, later reads of the held item pass straight
            // through.
            holding_ = false;
        }
        changed_.notify_all();
    }

private:
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The notice wakes waitUntilHeld(). The wait then gives up the mutex, which lets held()
        // and release() in while the request is blocked. Both kinds of waiter share one condition
        // variable, hence notify_all.
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        --held_;
    }

    const std::string needle_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = true;
    int held_ = 0;
    // Declared last, so it is built after the mutex, flag and needle that its handler uses and
    // destroyed before them.
    Transport transport_;
};

// A read of three items with known answers, the first being the id the tests hold back. values[0]
// points into name, so the object must stay where it is; a copy would still write into the
// original's buffer.
struct ManyItems {
    char name[256] = {};
    OPCbindValue values[3] = {valueOf("can0.ma05.Name", OPCBIND_STRING, name, sizeof name),
                              valueOf("can0.ma05.SerialNumber", OPCBIND_UW32),
                              valueOf("can0.ma05.ch00.VSet", OPCBIND_FLOAT)};

    bool read() { return GetValues(values, 3, OPCBIND_FROM_SERVER); }
    bool right() const
    {
        return values[0].ok && std::string(name) == "EHS 8060n" && values[1].ok &&
               values[1].number == 5001u && values[2].ok && values[2].real == 12.5f;
    }
};

}  // namespace

TEST_F(OPCbindTest, SingleCallsGoOnWhileAManyItemReadIsHeldAtTheServer)
{
    // The device values differ from the server's 0x1234 and 5001, so the device read below cannot
    // pass with the server's values.
    server->item("can0.ma05.Status")->setDeviceValue(Variant::ui2(0x4321));
    server->item("can0.ma05.SerialNumber")->setDeviceValue(Variant::ui4(5002));
    // Takes the path in place of the fixture's own transport, which is never started here, but
    // shares its handler, so server->item() still shows what the calls do.
    HoldingServer holding(path, server->handler(), "can0.ma05.Name");
    ASSERT_EQ(holding.start(), 0);
    Init();
    ManyItems many;
    auto bulk = std::async(std::launch::async, [&] { return many.read(); });
    // Without this wait the calls below might finish before the read has reached the server, and
    // the test would prove nothing.
    ASSERT_TRUE(holding.waitUntilHeld());

    // Every kind of call on the other connection answers while the many-item
    // read waits (were it held up, the read would time out and fail).
    bool ok = false;
    EXPECT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 12.5f);
    EXPECT_TRUE(ok);
    SetFloatValue("can0.ma05.ch01.VSet", 30.0f);
    EXPECT_EQ(server->item("can0.ma05.ch01.VSet")->value().value(), Variant::r4(30.0f));
    GuardedBuffer list(32768);
    GetModuleList(list.data());
    EXPECT_EQ(list.text(), "can0.crate01.;can0.ma05.;can1.ma07.");
    OPCbindValue fromDevice[] = {valueOf("can0.ma05.Status", OPCBIND_UW16),
                                 valueOf("can0.ma05.SerialNumber", OPCBIND_UW32)};
    ASSERT_TRUE(GetValues(fromDevice, 2, OPCBIND_FROM_DEVICE));
    EXPECT_EQ(fromDevice[0].number, 0x4321u);
    EXPECT_EQ(fromDevice[1].number, 5002u);
    OPCbindValue one[] = {valueOf("can0.ma05.ch01.VSet", OPCBIND_FLOAT)};
    ASSERT_TRUE(GetValues(one, 1, OPCBIND_FROM_SERVER));
    EXPECT_EQ(one[0].real, 30.0f);
    // A second read of many items does not wait for the first.
    OPCbindValue two[] = {valueOf("can0.ma05.ch00.VSet", OPCBIND_FLOAT),
                          valueOf("can0.ma05.ch01.VSet", OPCBIND_FLOAT)};
    ASSERT_TRUE(GetValues(two, 2, OPCBIND_FROM_SERVER));
    EXPECT_EQ(two[0].real, 12.5f);
    EXPECT_EQ(two[1].real, 30.0f);

    // Still held, so the calls above were all answered during the wait and not after it.
    EXPECT_EQ(holding.held(), 1);
    holding.release();
    EXPECT_TRUE(bulk.get());
    EXPECT_TRUE(many.right());
}

TEST_F(OPCbindTest, QuitDuringAManyItemReadWaitsForItThenCallsFail)
{
    HoldingServer holding(path, server->handler(), "can0.ma05.Name");
    ASSERT_EQ(holding.start(), 0);
    Init();
    ManyItems many;
    auto bulk = std::async(std::launch::async, [&] { return many.read(); });
    ASSERT_TRUE(holding.waitUntilHeld());
    // Runs on its own thread because it is expected to block until the release below.
    auto quit = std::async(std::launch::async, [] { Quit(); });
    // Quit cannot end while the read is held (the wait only gives it the time to try).
    EXPECT_EQ(quit.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    holding.release();
    quit.get();
    // Quit waited for the read in flight: it is answered whole.
    EXPECT_TRUE(bulk.get());
    // The texts and numbers must be complete, not just the return value true.
    EXPECT_TRUE(many.right());
    ManyItems after;
    EXPECT_FALSE(after.read());
    bool ok = true;
    EXPECT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 0.0f);
    EXPECT_FALSE(ok);

    Init();  // both connections made afresh
    // The server has not held reads since the release, so this one is answered at once.
    EXPECT_TRUE(after.read());
    EXPECT_TRUE(after.right());
}

// The library would like a second connection for many-item reads. Here the server takes just one,
// so both kinds of call have to share it, whichever of them opened it.
TEST_F(OPCbindTest, AServerTakingOneConnectionServesEveryCallOnIt)
{
    Transport::Options options;
    options.maxConnections = 1;
    server = std::make_unique<TestServer>(path, options);
    startServer();
    // Whichever connection comes first is the one the server takes.
    for (const bool manyFirst : {false, true}) {
        SCOPED_TRACE(manyFirst ? "many-item read first" : "single read first");
        Init();
        ManyItems many;
        if (manyFirst) {
            EXPECT_TRUE(many.read());
        }
        bool ok = false;
        EXPECT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 12.5f);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(many.read());
        EXPECT_TRUE(many.right());
        // Each round writes another value, 1 and then 2, so the second round cannot pass on what
        // the first one left.
        SetFloatValue("can0.ma05.ch01.VSet", manyFirst ? 2.0f : 1.0f);
        EXPECT_EQ(server->item("can0.ma05.ch01.VSet")->value().value(), Variant::r4(manyFirst ? 2.0f : 1.0f));
        Quit();
        // The server may not have reaped the closed connection yet.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Otherwise the next round's connection could find the only place still taken by the one
        // just closed.
        while (server->transport().connectionCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits, up to a generous bound, until the server serves that many connections.
bool serverConnectionsBecome(TestServer& server, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the exact number, so it serves for connections being opened as well as closed.
    while (server.transport().connectionCount() != count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(OPCbindTest, TheSecondConnectionIsHeldOnlyForItsRead)
{
    startServer();
    Init();
    bool ok = false;
    // Opens the connection for single calls, which stays open and is the one counted after each
    // round below.
    EXPECT_EQ(GetFloatValue("can0.ma05.ch00.VSet", &ok), 12.5f);
    ManyItems many;
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(many.read());
        EXPECT_TRUE(many.right());
        // The server notices a closed connection a little later, so the count is polled. A return
        // to 1 means the read's own connection is gone; the next round then has to make it anew.
        EXPECT_TRUE(serverConnectionsBecome(*server, 1))
            << "round " << round << ": " << server->transport().connectionCount();
    }
}

TEST_F(OPCbindTest, ACallWaitsForAPlaceWhileTheServerServesAllItTakes)
{
    Transport::Options options;
    options.maxConnections = 1;
    server = std::make_unique<TestServer>(path, options);
    startServer();
    LineClient other(path);  // another client holds the one place
    // The answer proves that the server has really given this client the place, which a finished
    // connect alone would not.
    ASSERT_TRUE(other.request({{"op", "status"}}).is_object());
    Init();
    auto single = std::async(std::launch::async, [] {
        bool ok = false;
        const float value = GetFloatValue("can0.ma05.ch00.VSet", &ok);
        return ok && value == 12.5f;
    });
    EXPECT_EQ(single.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the call waits for a place instead of failing at once";
    other.close();
    // The call that was waiting gets the freed place and returns the real value, without being
    // repeated by its caller.
    EXPECT_TRUE(single.get());

    // And the same for a read of many items, once the place is taken again.
    // (Which of the library's connections carried the call above depends on
    // which one found the place free first: the library may hold one or none.)
    Quit();
    // The library's connections must be gone first, or the next client could not get the only
    // place.
    ASSERT_TRUE(serverConnectionsBecome(*server, 0));
    LineClient again(path);
    ASSERT_TRUE(again.request({{"op", "status"}}).is_object());
    Init();
    auto bulk = std::async(std::launch::async, [] {
        ManyItems many;
        return many.read() && many.right();
    });
    // A many-item read has to wait for the place in the same way, and not report failure because
    // no connection is free.
    EXPECT_EQ(bulk.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    again.close();
    EXPECT_TRUE(bulk.get());
}
