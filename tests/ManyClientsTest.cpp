// Many clients of libOPCbind at once, each reading many items in one request
// beside its single reads: the server serves a bounded number of
// connections, and no client's calls fail because the others use two.
#include <memory>
#include <vector>

#include "RigSuite.h"

using namespace vorntest;

namespace {

const Device kModule{0, "f24", 0x228, 24, 4, "480123"};

constexpr int kClients = 20;  // with two connections each, more than the server's 32
constexpr int kRounds = 100;

}  // namespace

class ManyClients : public RigSuite<ManyClients> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kModule};
        return o;
    }
};

TEST_F(ManyClients, TwentyClientsReadingManyItemsAreAllServed)
{
    ASSERT_TRUE(boolBecomes(kModule.item("Alive"), true));
    ChildProcess::Options reader;
    reader.program = MANY_ITEM_READER;
    reader.args = {std::to_string(kRounds), kModule.item("Status")};
    for (int ch = 0; ch < kModule.channels; ++ch)
        for (const char* name : {"VMeas", "VSet", "IMeas", "ISet"})
            reader.args.push_back(kModule.channelItem(ch, name));
    reader.env = {{"VORN_OPC_SOCKET", rig().socketPath().string()}};

    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ChildProcess>(reader));
        ASSERT_TRUE(clients.back()->started());
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(clients[i]->wait(kWait * 2), 0) << "client " << i << ": " << clients[i]->output();
    }
}
