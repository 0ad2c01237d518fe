// Every client write is carried out or refused with a reason, never taken and
// dropped: all-channel currents of older modules without a command for them,
// ramp speeds and thresholds outside what the module takes, the line's log
// path from a user other than the server's; and every device stays reachable
// under exactly one name whatever the namespace file asks for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "RigSuite.h"
#include "TempDir.h"
#include "support/LineClient.h"

using namespace vorntest;
using nlohmann::json;

namespace {

const Device kClass4{0, "qma", 0x228, 4, 4, "123451"};   // ma05
const Device kClass5{0, "qma", 0x230, 5, 12, "123452"};  // ma06
const Device kNewer{0, "f24", 0x238, 24, 4, "480123"};   // ma07

// The simulator's channels have 3000 V and 3 mA nominal.

json r4(double v)
{
    return {{"type", "R4"}, {"value", v}};
}

json writeRequest(const std::string& id, const json& value)
{
    return {{"id", 1}, {"op", "write"}, {"items", {{{"id", id}, {"value", value}}}}};
}

// The frames of one command that the simulator received for the device since
// the offset of its log (any of the device's identifiers, with or without the
// page bit).
int framesReceived(const fs::path& log, std::uintmax_t from, const Device& d, unsigned command)
{
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(from));
    int n = 0;
    std::string line;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "rx can%d ", d.line);
    char data[8];
    std::snprintf(data, sizeof data, "] %02x", command);
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        const unsigned id =
            static_cast<unsigned>(std::stoul(line.substr(std::strlen(prefix), 3), nullptr, 16));
        if ((id & ~0x7u) == static_cast<unsigned>(d.id) && line.find(data) != std::string::npos)
            ++n;
    }
    return n;
}

// Sends one request line as another user (a child process that drops to uid
// and gid) and gives the answer line; empty when it could not connect.
std::string requestAsUser(const fs::path& socket, uid_t uid, gid_t gid, const std::string& line)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(3);
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ::_exit(4);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            if (::write(pipeFds[1], buffer, static_cast<std::size_t>(n)) != n)
                ::_exit(5);
            if (buffer[n - 1] == '\n')
                break;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

}  // namespace

class WriteAccounting : public RigSuite<WriteAccounting> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kClass4, kClass5, kNewer};
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        for (const Device* d : {&kClass4, &kClass5, &kNewer})
            ASSERT_TRUE(comesOnline(*d, true));
    }

    json write(const std::string& id, const json& value)
    {
        opctk::test::LineClient client(rig().socketPath().string());
        const json answer = client.request(writeRequest(id, value));
        return answer.value("ok", false) ? answer["items"][0] : answer;
    }
};

TEST_F(WriteAccounting, AllChannelCurrentsOfOlderClasses4And5AreRefusedWithAReasonAndNothingSent)
{
    const fs::path simLog = rig().simulatorLog();
    const std::uintmax_t offset = fs::file_size(simLog);
    struct Refused {
        const Device* device;
        const char* item;
        double milliamperes;
        const char* reason;
    };
    for (const Refused& r : {Refused{&kClass4, "ISetAllChannels", 1.5, "no device write"},
                             Refused{&kClass4, "ITripAllChannels", 3.0, "no device write"},
                             Refused{&kClass5, "ISetAllChannels", 0.5, "no device write"},
                             Refused{&kClass5, "ITripAllChannels", 2.0, "no device write"},
                             Refused{&kClass4, "ISetAllChannels", 1e27, "out of range"},
                             Refused{&kClass5, "ITripAllChannels", -0.005, "out of range"},
                             Refused{&kClass4, "ITripAllChannels", 8.0, "out of range"}}) {
        SCOPED_TRACE(r.device->item(r.item) + " = " + std::to_string(r.milliamperes));
        const json item = write(r.device->item(r.item), r4(r.milliamperes));
        EXPECT_EQ(item.value("result", 0L), 2147500037L) << item.dump();
        EXPECT_EQ(item.value("reason", ""), r.reason) << item.dump();
        bool good = false;
        EXPECT_EQ(opc().getFloat(r.device->item(r.item), &good), 0.0f) << "the item keeps the module's value";
    }
    // The channels take their currents one by one.
    const json taken = write(kClass4.channelItem(1, "ISet"), r4(1.5));
    EXPECT_EQ(taken.value("result", -1L), 0L) << taken.dump();
    EXPECT_TRUE(simNumberBecomes(kClass4, "1", "iset", 0.0015, 1e-6));
    for (const Device* d : {&kClass4, &kClass5})
        EXPECT_EQ(framesReceived(simLog, offset, *d, 0xE4), 0) << d->name() << ": no all-channel frame";
}

TEST_F(WriteAccounting, RampSpeedsAndThresholdsOutsideWhatTheModuleTakesAreRefused)
{
    struct Case {
        const Device* device;
        const char* item;
        double percent;
    };
    for (const Case& c : {Case{&kClass4, "RampSpeed", 1000000.0}, Case{&kClass4, "RampSpeed", -5.0},
                          Case{&kClass4, "RampSpeed", 100.5}, Case{&kClass4, "ErrThreshold", 150.0},
                          Case{&kNewer, "RampSpeed", 1000000.0}, Case{&kNewer, "RampSpeed", -5.0},
                          Case{&kNewer, "IRampSpeed", 101.0}, Case{&kNewer, "ErrThreshold", -1.0}}) {
        SCOPED_TRACE(c.device->item(c.item) + " = " + std::to_string(c.percent));
        const json item = write(c.device->item(c.item), r4(c.percent));
        EXPECT_EQ(item.value("result", 0L), 2147500037L) << item.dump();
        EXPECT_EQ(item.value("reason", ""), "out of range") << item.dump();
    }
    EXPECT_NE(rig().simNumber(kClass4, "-", "rampspeed"), 100.0) << "nothing was clamped and sent";
    EXPECT_NE(rig().simNumber(kNewer, "-", "rampspeed"), 0.0);

    // Values in range, the full scale among them, arrive as written.
    for (const Device* d : {&kClass4, &kNewer}) {
        for (double percent : {100.0, 12.5}) {
            const json item = write(d->item("RampSpeed"), r4(percent));
            EXPECT_EQ(item.value("result", -1L), 0L) << d->name() << " " << item.dump();
            EXPECT_TRUE(simNumberBecomes(*d, "-", "rampspeed", percent, 0.01))
                << d->name() << " " << rig().simGet(*d, "-", "rampspeed");
        }
    }
}

TEST_F(WriteAccounting, OnlyTheServersOwnUserOrRootMovesTheLog)
{
    const fs::path moved = rig().dir() / "moved-log";
    fs::create_directory(moved);
    const std::string line =
        writeRequest("can0.LogPath", {{"type", "BSTR"}, {"value", moved.string()}}).dump() + "\n";

    if (::geteuid() == 0) {
        // The socket (mode 0660, root's) and the folders above it opened for
        // a user of no rights, for this one client.
        const fs::path socket = rig().socketPath();
        struct stat dirMode {};
        ASSERT_EQ(::stat(rig().dir().c_str(), &dirMode), 0);
        ASSERT_EQ(::chmod(rig().dir().c_str(), 0711), 0);
        ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
        const std::string answer = requestAsUser(socket, 65534, 65534, line);
        ::chmod(socket.c_str(), 0660);
        ::chmod(rig().dir().c_str(), dirMode.st_mode & 07777);
        ASSERT_FALSE(answer.empty()) << "the other user's client could not connect";
        const json item = json::parse(answer)["items"][0];
        EXPECT_EQ(item.value("result", 0L), 2147500037L) << item.dump();
        EXPECT_EQ(item.value("reason", ""), "not permitted") << item.dump();
        EXPECT_FALSE(fs::exists(moved / "can0_000.log"));
        EXPECT_NE(opc().getString("can0.LogPath"), moved.string());
    } else {
        std::cout << "[ NOTE ] not run as root: no client under another user; the check itself is tested "
                     "with the line's items\n";
    }

    // The server's own user (or root, where the server runs as root) is taken.
    opctk::test::LineClient client(rig().socketPath().string());
    const json answer = client.request(json::parse(line));
    EXPECT_EQ(answer["items"][0].value("result", -1L), 0L) << answer.dump();
    EXPECT_TRUE(eventually([&] { return fs::exists(moved / "can0_000.log"); }));
    EXPECT_EQ(opc().getString("can0.LogPath"), moved.string());
}

// Names that clash with a sibling's own name: the entry is told with its file
// and line, the node keeps its own name, and every device is reached under
// exactly one name.
TEST(WriteAccountingNames, NamesClashingWithASiblingsOwnNameAreToldAndEveryDeviceStaysReachable)
{
    const Device ma05{0, "f24", 0x228, 24, 4, "480105"};
    const Device ma06{0, "f24", 0x230, 24, 4, "480106"};
    const Device ma07{0, "f24", 0x238, 24, 4, "480107"};
    const Device ma08{0, "f24", 0x240, 24, 4, "480108"};
    RigOptions options;
    options.devices = {ma05, ma06, ma07, ma08};
    options.serverAtStart = false;
    Rig rig(options);
    ASSERT_TRUE(rig.ok()) << rig.failure();
    std::ofstream(rig.installDir() / "Cfg" / "OpcConfig.txt", std::ios::binary)
        << "can0 ma05 0552 24 04\r\ncan0 ma06 0560 24 04\r\ncan0 ma07 0568 24 04\r\ncan0 ma08 0576 24 04\r\n";
    // ma06 asks for ma05's name and its ch00 for ch01's; ma07 and ma08 swap theirs.
    std::ofstream(rig.installDir() / "vornOPCServer.nsp", std::ios::binary)
        << "can0\r\nma06=ma05\r\nch00=ch01\r\n/ma06\r\nma07=ma08\r\n/ma07\r\nma08=ma07\r\n/ma08\r\n/can0\r\n";
    ASSERT_TRUE(rig.startServer()) << rig.failure();

    const std::string nsp = (rig.installDir() / "vornOPCServer.nsp").string();
    const std::string errors = TempDir::read(rig.dir() / "server.err");
    for (const std::string& told :
         {nsp + ":2: \"ma05\" is already the name of can0.ma05: can0.ma06 keeps its own name, \"ma06\", so "
                "that the items of both stay apart\n",
          nsp + ":3: \"ch01\" is already the name of can0.ma06.ch01: can0.ma06.ch00 keeps its own name, "
                "\"ch00\", so that the items of both stay apart\n"})
        EXPECT_NE(errors.find(told), std::string::npos) << told << "not in:\n" << errors;

    opctk::test::LineClient client(rig.socketPath().string());
    const json browsed = client.request({{"id", 1}, {"op", "browse"}, {"path", "can0"}});
    std::vector<std::string> folders;
    for (const json& child : browsed.value("children", json::array()))
        if (child.value("folder", false))
            folders.push_back(child.value("name", ""));
    EXPECT_EQ(folders, (std::vector<std::string>{"ma05", "ma06", "ma08", "ma07"})) << browsed.dump();

    struct Write {
        std::string item;
        const Device* device;
        int channel;
        float kilovolts;
    };
    const std::vector<Write> writes = {{"can0.ma05.ch00.VSet", &ma05, 0, 0.25f},
                                       {"can0.ma06.ch00.VSet", &ma06, 0, 0.5f},
                                       {"can0.ma06.ch01.VSet", &ma06, 1, 0.75f},
                                       {"can0.ma08.ch00.VSet", &ma07, 0, 1.0f},
                                       {"can0.ma07.ch00.VSet", &ma08, 0, 1.25f}};
    for (const char* alive : {"can0.ma05.Alive", "can0.ma06.Alive", "can0.ma07.Alive", "can0.ma08.Alive"})
        ASSERT_TRUE(eventually([&] { return rig.opc().getBool(alive); })) << alive;
    for (const Write& w : writes)
        rig.opc().setFloat(w.item, w.kilovolts);
    for (const Write& w : writes) {
        SCOPED_TRACE(w.item);
        EXPECT_TRUE(eventually([&] {
            return std::fabs(rig.simNumber(*w.device, w.channel, "vset") - w.kilovolts * 1000.0) < 0.5;
        })) << rig.simGet(*w.device, w.channel, "vset");
    }
    EXPECT_EQ(rig.stop(), "");
}
