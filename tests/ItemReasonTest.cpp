// The reasons of failed items as the server gives them on its socket: a
// write to a device that is not connected, and items that name nothing.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "RigSuite.h"

using namespace vorntest;

namespace {

// The last test spells its items out as "can0.ma05", so a change of the line or the identifier
// here has to be carried over there.
const Device kModule{0, "f24", 0x228, 24, 4, "480123"};

// One request line on a connection of its own; the answer line.
std::string ask(const fs::path& socketPath, const std::string& request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; since addr starts zeroed, the path always
    // ends in a NUL.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    // Stays empty when connecting or sending fails, so the callers' searches then fail and show
    // it.
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, (request + "\n").data(), request.size() + 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size() + 1)) {
        // Reads byte by byte up to the newline, the end of the connection or an error, and keeps
        // what has arrived until then.
        char c = 0;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
            answer += c;
    }
    ::close(fd);
    return answer;
}

// The item is pasted in without escaping, so it must hold no quote or backslash.
std::string writeOf(const std::string& item)
{
    return R"({"id":1,"op":"write","items":[{"id":")" + item + R"(","value":{"type":"R4","value":1.0}}]})";
}

}  // namespace

class ItemReasons : public RigSuite<ItemReasons> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kModule};
        return o;
    }

protected:
    std::string socket() { return (rig().dir() / "opc.sock").string(); }
};

TEST_F(ItemReasons, AWriteToADeviceThatIsNotConnectedSaysSo)
{
    // Waits for the connection first, since a write before it would be refused like the one
    // further down.
    ASSERT_TRUE(boolBecomes(kModule.item("Alive"), true));
    EXPECT_NE(ask(socket(), writeOf(kModule.channelItem(0, "VSet"))).find(R"("result":0)"),
              std::string::npos);

    ASSERT_TRUE(rig().simCommand("mute", kModule));
    ASSERT_TRUE(boolBecomes(kModule.item("Alive"), false));
    const std::string refused = ask(socket(), writeOf(kModule.channelItem(0, "VSet")));
    // Expects both keys side by side, in this order and without spaces.
    EXPECT_NE(refused.find(R"("reason":"device not connected","result":2147500037)"), std::string::npos)
        << refused;

    ASSERT_TRUE(rig().simCommand("unmute", kModule));
    ASSERT_TRUE(boolBecomes(kModule.item("Alive"), true));
    // Each try sends a new write on a new connection until one is accepted.
    EXPECT_TRUE(eventually([&] {
        return ask(socket(), writeOf(kModule.channelItem(0, "VSet"))).find(R"("result":0)") !=
               std::string::npos;
    }));
}

TEST_F(ItemReasons, ItemsThatNameNothingOrAFolder)
{
    const std::string read =
        ask(socket(), R"({"id":2,"op":"read","items":["can0.ma05.ch00.VNone","can0.ma05"]})");
    EXPECT_NE(read.find(R"("id":"can0.ma05.ch00.VNone","reason":"unknown item")"), std::string::npos) << read;
    EXPECT_NE(read.find(R"("id":"can0.ma05","reason":"folder")"), std::string::npos) << read;
    // This item exists, so the refusal has to name its access and not an unknown item.
    const std::string write = ask(socket(), writeOf("can0.ma05.ch00.VMeas"));
    EXPECT_NE(write.find(R"("reason":"read-only")"), std::string::npos) << write;
}
