// A process that ends with lines still open ends at once and cleanly, whether
// it has a Qt application object (deleted before the end, as one on main's
// stack is) or the library made its own.
#include "support/BusFixture.h"

#include <gtest/gtest.h>

using namespace vorncantest;

TEST(ProcessExit, EndsPromptlyWithLinesOpen)
{
    useVirtualBus();
    // The second line's bus is hosted elsewhere: a process hosts one bus only.
    auto secondHost = startLibraryPeer(8);
    ASSERT_TRUE(secondHost);
    for (const char* library : {"libvornpcan3.so", "libvornpcan.so"})
        for (const char* app : {"app", "noapp"}) {
            SCOPED_TRACE(std::string(library) + " " + app);
            ChildProcess peer(VORN_CANEXITPEER, {binDir() + "/" + library, app, "7", "8"});
            ASSERT_EQ(peer.nextLine(kBusWait), "opened 2");
            peer.sendLine("quit");
            // Ending takes a moment; a line left waiting would take seconds.
            EXPECT_EQ(peer.finish(kBusWait), 0);
        }
}
