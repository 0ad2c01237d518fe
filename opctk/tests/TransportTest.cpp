/*
 * Runs a transport on a Unix socket in a temporary directory and talks to it through real client
 * connections. The tests cover the life of the socket file, several clients at once, limits on
 * line length and connections, stopping under load, a shortage of descriptors, and the peer's
 * identity. Held writes and waitFor bring the server's threads into a known state before a check,
 * so that most checks do not depend on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

#include "support/LineClient.h"
#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;
using json = nlohmann::json;

namespace {

// Polls on the calling thread, sleeping a millisecond between tries, and gives up after 10000 of
// them, at least ten seconds. The condition is called many times, and state it shares with other
// threads must be atomic or locked.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

json readOf(const std::string& id)
{
    // The inner braces around id make a list with one text; the handler refuses items given as a
    // bare text.
    return {{"id", 1}, {"op", "read"}, {"items", {id}}};
}

class TransportTest : public ::testing::Test {
protected:
    TempDir dir;
    // Uses dir in its initializer, so it must be declared after it.
    std::string path = dir.file("opc.sock");
};

}  // namespace

TEST_F(TransportTest, SocketIsMode0660AndRemovedAtStop)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0) << server.transport().error();
    struct stat st;
    // lstat looks at the path itself and would not follow a link to a socket elsewhere.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    server.stop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(TransportTest, TwoClientsAreServedAtOnce)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    auto* control = server.item("can0.ma05.ch00.Control");
    // Makes a write to this item block until it is released, which keeps client a's request in
    // progress for as long as the test needs.
    control->holdWrites(true);

    LineClient a(path), b(path);
    ASSERT_TRUE(a.sendRaw(
        json{{"id", "w"},
             {"op", "write"},
             {"items", {{{"id", "can0.ma05.ch00.Control"}, {"value", {{"type", "UI2"}, {"value", 5}}}}}}}
            .dump() +
        "\n"));
    // Without this wait b might be answered before a's write had even begun, and the test would
    // prove nothing.
    ASSERT_TRUE(waitFor([&] { return control->writeWaiting(); }));
    // While a's write is held, b is answered.
    json answer = b.request(readOf("Status.CAN"));
    EXPECT_EQ(answer["items"][0]["value"]["value"], "OK");

    // Must come before the read from a, whose answer cannot arrive while the write is held.
    control->holdWrites(false);
    auto line = a.readLine();
    ASSERT_TRUE(line);
    json w = json::parse(*line);
    EXPECT_EQ(w["id"], "w");
    EXPECT_EQ(w["items"][0]["result"], 0);
}

TEST_F(TransportTest, BadLinesAreAnsweredWhileOthersKeepBeingServed)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    LineClient bad(path), good(path);

    ASSERT_TRUE(bad.sendRaw("{not json\n"));
    auto line = bad.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["error"], "malformed JSON");
    // The same connection still works after a malformed line.
    EXPECT_EQ(bad.request(readOf("Status.HeartBeat"))["items"][0]["value"]["value"], 7);
    EXPECT_EQ(good.request(readOf("Status.CAN"))["ok"], true);

    // Oversized: answered, then that connection is closed.
    ASSERT_TRUE(bad.sendRaw(std::string(1024 * 1024 + 10, 'x')));
    line = bad.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["error"], "request too long");
    EXPECT_TRUE(bad.closedByServer());

    EXPECT_EQ(good.request(readOf("Status.CAN"))["items"][0]["value"]["value"], "OK");
}

TEST_F(TransportTest, LongLineWithinLimitAndPipelinedRequestsAreServed)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    LineClient c(path);
    json many = {{"id", 1}, {"op", "read"}, {"items", json::array()}};
    // Each id takes 22 bytes with its quotes and comma, so the line is about 440,000 bytes: above
    // the 65536 checked below and under the 1 MiB that is refused.
    for (int i = 0; i < 20000; ++i)
        many["items"].push_back("can0.ma05.ch00.VSet");
    // Both requests go out in one send, one ended by CR LF and the other by LF alone. Their
    // answers must come back in the same order.
    std::string two = many.dump() + "\r\n" + readOf("Status.CAN").dump() + "\n";
    ASSERT_GT(two.size(), 65536u);
    ASSERT_TRUE(c.sendRaw(two));
    auto first = c.readLine();
    auto second = c.readLine();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(json::parse(*first)["items"].size(), 20000u);
    EXPECT_EQ(json::parse(*second)["items"][0]["value"]["value"], "OK");
}

TEST_F(TransportTest, StopWaitsForTheRequestInFlight)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    auto* on = server.item("can0.ma05.ch01.On");
    on->holdWrites(true);
    LineClient c(path);
    ASSERT_TRUE(c.sendRaw(
        json{{"id", 1},
             {"op", "write"},
             {"items", {{{"id", "can0.ma05.ch01.On"}, {"value", {{"type", "BOOL"}, {"value", true}}}}}}}
            .dump() +
        "\n"));
    ASSERT_TRUE(waitFor([&] { return on->writeWaiting(); }));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server.stop();
        stopped = true;
    });
    // Gives stop time to return too early. The check can miss a slow failure but cannot fail a
    // server that waits properly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped);  // still waiting for the held write
    // Must precede the join: stop waits for this write, and the join waits for stop.
    on->holdWrites(false);
    stopper.join();

    // The answer is still readable after stop has returned, and the connection ends only behind
    // it.
    auto line = c.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["items"][0]["result"], 0);
    EXPECT_EQ(on->writes(), 1);
    EXPECT_TRUE(c.closedByServer());
    EXPECT_FALSE(LineClient().connect(path));
}

TEST_F(TransportTest, StaleSocketIsReplacedButALiveServerIsNot)
{
    {  // a socket file nobody listens on any more
        // Bound but never listened on. Closing a Unix socket does not remove its file, so the path
        // stays behind as it would after a crash.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    TestServer first(path);
    ASSERT_EQ(first.start(), 0) << first.transport().error();

    TestServer second(path);
    EXPECT_LT(second.start(), 0);
    EXPECT_NE(second.transport().error().find("another server"), std::string::npos);
    // Stopping a server that failed to start must not remove the socket file, which belongs to the
    // first one.
    second.stop();
    // The first one still owns and serves the path.
    LineClient c(path);
    EXPECT_EQ(c.request(readOf("Status.CAN"))["ok"], true);
}

TEST_F(TransportTest, AFileThatIsNotASocketIsLeftAlone)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the server starts.
    std::ofstream(path) << "keep me";
    TestServer server(path);
    EXPECT_LT(server.start(), 0);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST_F(TransportTest, ConnectionsBeyondTheBoundAreTurnedAway)
{
    Transport::Options options;
    options.maxConnections = 2;
    TestServer server(path, options);
    ASSERT_EQ(server.start(), 0);
    LineClient a(path), b(path);
    // A connect can succeed before the server accepts it. An answered request proves that a and b
    // hold both places before c arrives.
    ASSERT_EQ(a.request(readOf("Status.CAN"))["ok"], true);
    ASSERT_EQ(b.request(readOf("Status.CAN"))["ok"], true);
    LineClient c(path);
    // The refusal comes without c having sent anything.
    auto line = c.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["error"], "too many connections");
    a.close();
    // The server notices the close a little later; d could still be turned away if it connected
    // before the count fell.
    ASSERT_TRUE(waitFor([&] { return server.transport().connectionCount() < 2; }));
    LineClient d(path);
    EXPECT_EQ(d.request(readOf("Status.CAN"))["ok"], true);
}

TEST_F(TransportTest, StopEndsAConnectionThatKeepsSendingRequests)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    LineClient c(path);
    std::string batch;
    for (int i = 0; i < 500; ++i)
        batch += readOf("Status.CAN").dump() + "\n";
    std::atomic<bool> clientDone{false};
    // Ends when clientDone is set or when a send fails because the server has closed the
    // connection.
    std::thread writer([&] {
        while (!clientDone && c.sendRaw(batch)) {
        }
    });
    std::atomic<int> answers{0};
    // Keeps draining the answers; otherwise the socket buffers would fill and the traffic would
    // come to a halt.
    std::thread reader([&] {
        while (c.readLine())
            ++answers;
    });
    // More than 1000 answers means more than two batches of 500 are done, so stop meets a
    // connection in full flow.
    EXPECT_TRUE(waitFor([&] { return answers > 1000; }));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server.stop();
        stopped = true;
    });
    // The client never pauses: stop must not wait for it to fall silent.
    EXPECT_TRUE(waitFor([&] { return stopped.load(); }));
    // Set only after the wait for stop, so the client was free to send during the whole of it.
    clientDone = true;
    stopper.join();
    writer.join();
    reader.join();
}

TEST_F(TransportTest, AShortageOfFileDescriptorsIsWaitedOutWithoutSpinning)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    // The client's socket is made before the limit is lowered to the
    // descriptors in use, so that only the server's accept finds none left.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free number. Used as the limit it forbids that number and all above:
    // if it is 9, only 0 to 8 are allowed, and those are in use.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Succeeds without an accept, because the kernel queues the connection. The outcome is only
    // stored here, since a failed ASSERT would leave the test with the limit still lowered.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;

    // User and system time of the whole process, so the server's threads are included.
    auto cpuTime = [] {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const auto cpuBefore = cpuTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto cpuUsed = cpuTime() - cpuBefore;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    // Waiting for a descriptor is not a busy loop: far below the half second passed.
    EXPECT_LT(cpuUsed, std::chrono::milliseconds(250));

    // Once descriptors are free again the waiting client is served.
    const std::string request = readOf("Status.CAN").dump() + "\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Bounds the wait to ten seconds, so a server that never recovers fails the test instead of
    // blocking recv.
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0);
    // Zeroed, and read one byte short of its size, so the text is always terminated.
    char answer[4096] = {};
    ASSERT_GT(::recv(fd, answer, sizeof answer - 1, 0), 0);
    EXPECT_NE(std::string(answer).find("\"OK\""), std::string::npos) << answer;
    ::close(fd);
}

TEST_F(TransportTest, EndedConnectionsAreClosedWithoutANewClient)
{
    TestServer server(path);
    ASSERT_EQ(server.start(), 0);
    // The count includes the descriptor used to list the directory. It is there in both counts and
    // so cancels out.
    const auto openDescriptors = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    const std::size_t before = openDescriptors();
    {
        LineClient a(path), b(path);
        EXPECT_EQ(a.request(readOf("Status.CAN"))["ok"], true);
        EXPECT_EQ(b.request(readOf("Status.CAN"))["ok"], true);
    }
    // The accept thread, told by each ending connection, closes its socket.
    EXPECT_TRUE(waitFor([&] { return openDescriptors() <= before; }));
    EXPECT_EQ(server.transport().connectionCount(), 0u);
}

TEST_F(TransportTest, TheHandlerLearnsTheClientsUserFromTheConnection)
{
    // The handler runs on a thread of the transport, so peers is guarded while the server is up.
    // It is read without the lock only after stop.
    std::mutex lock;
    std::vector<Peer> peers;
    Transport transport(path, [&](std::string_view, std::uint32_t, const Peer& peer) {
        std::lock_guard<std::mutex> g(lock);
        peers.push_back(peer);
        return std::string(R"({"id":1,"ok":true})");
    });
    ASSERT_EQ(transport.start(), 0) << transport.error();
    LineClient c(path);
    ASSERT_TRUE(c.sendRaw("{}\n"));
    ASSERT_TRUE(c.readLine());
    transport.stop();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_TRUE(peers[0].known);
    // Client and server share this process, so the peer must carry its own effective ids.
    EXPECT_EQ(peers[0].uid, ::geteuid());
    EXPECT_EQ(peers[0].gid, ::getegid());
}

TEST(PeerRights, OnlyTheServersOwnUserAndRootMayAdminister)
{
    const uid_t own = ::geteuid();
    // Must be neither the own user nor root: 1000 gives 1001, and a run as root takes 65534.
    const uid_t other = own == 0 ? 65534 : own + 1;
    EXPECT_TRUE(mayAdminister(Peer::self()));
    EXPECT_TRUE(mayAdminister(Peer{true, 0, 0}));
    // Group 0 alone gives no rights; the user decides.
    EXPECT_FALSE(mayAdminister(Peer{true, other, 0}));
    EXPECT_FALSE(mayAdminister(Peer{}));
    EXPECT_FALSE(mayAdminister(Peer{false, own, 0}))
        << "credentials the kernel did not give count for nothing";
}
