/*
 * Checks the binding against absent, partial and complete shared libraries, with a recording sink
 * in place of the status window. The failure cases look at load's result, the emptied table and
 * the exact messages with their beeps. For partial libraries a call counter inside the library
 * shows that nothing was called. The pause test needs no library: it fills one table entry by
 * hand.
 */
#include "server/CANLibrary.h"
#include "server/StatusSink.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <utility>
#include <vector>

namespace {

class RecordingSink : public StatusSink {
public:
    // Keeps every text instead of only the latest, so that order and number of the messages can be
    // compared.
    void setStatusLine(int number, const std::string& text) override { history.emplace_back(number, text); }
    void beep() override { ++beeps; }

    std::vector<std::pair<int, std::string>> history;
    int beeps = 0;
};

// Includes the optional GetCanRxEvent, since a failed load must leave it null as well.
bool nothingBound(const CANLibrary& lib)
{
    return !lib.ConnectCANHw2Driver && !lib.InitCan && !lib.ReInitCanSystem && !lib.ReInitCanClient &&
           !lib.LogOnOff && !lib.Write2Can && !lib.CanDelay && !lib.CanDelayUS && !lib.GetDLLVer &&
           !lib.GetCanStatus && !lib.GetCanHwParam && !lib.ResetCan && !lib.ReadfBuffFTime &&
           !lib.GetCanRxEvent;
}

// Leaves GetCanRxEvent out, because a library without it still counts as complete.
bool everythingBound(const CANLibrary& lib)
{
    return lib.ConnectCANHw2Driver && lib.InitCan && lib.ReInitCanSystem && lib.ReInitCanClient &&
           lib.LogOnOff && lib.Write2Can && lib.CanDelay && lib.CanDelayUS && lib.GetDLLVer &&
           lib.GetCanStatus && lib.GetCanHwParam && lib.ResetCan && lib.ReadfBuffFTime;
}

// The calls counted by a partial test library, read from beside this program.
int callsInto(const std::string& soName)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the counter
    // read is that of the copy load opened, not of a fresh one starting at 0. A library that is
    // gone gives -1 and fails the comparison with 0.
    void* handle =
        ::dlopen((std::string(VORN_TEST_LIBRARY_DIR) + "/" + soName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return -1;
    const auto count = reinterpret_cast<int (*)()>(::dlsym(handle, "vornTestCallCount"));
    return count ? count() : -1;
}

}  // namespace

TEST(CANLibraryBinding, FileNameByHardwareType)
{
    // Types without a rule of their own, such as 6 and 99, get the same name as 3 and 4.
    const std::vector<std::pair<int, std::string>> cases = {
        {3, "vornpcan3.dll"},  {4, "vornpcan3.dll"}, {5, "vornscan3.dll"},
        {99, "vornpcan3.dll"}, {6, "vornpcan3.dll"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(CANLibrary::fileNameFor(type), name) << type;
}

TEST(CANLibraryBinding, MissingFileIsReportedOnce)
{
    RecordingSink sink;
    CANLibrary lib;
    EXPECT_FALSE(lib.load(&sink, "vornnothere.dll"));
    EXPECT_FALSE(lib.usable());
    EXPECT_TRUE(nothingBound(lib));
    // Just one entry: after a failed open no export is looked up, so no message per function
    // follows.
    EXPECT_EQ(sink.history,
              (std::vector<std::pair<int, std::string>>{{3, "The vornnothere.dll has been not found"}}));
    EXPECT_EQ(sink.beeps, 1);
}

TEST(CANLibraryBinding, LibraryWithoutReadfBuffFTimeIsNeverCalled)
{
    RecordingSink sink;
    CANLibrary lib;
    EXPECT_FALSE(lib.load(&sink, "vorncannoread.dll"));
    EXPECT_FALSE(lib.usable());
    EXPECT_TRUE(nothingBound(lib));
    EXPECT_EQ(sink.history, (std::vector<std::pair<int, std::string>>{
                                {3, "The function ReadfBuffFTime has been not found!"}}));
    EXPECT_EQ(sink.beeps, 1);
    // The cleared table answers 0 without a call, which the counter on the next line confirms.
    EXPECT_EQ(lib.sendPauseMs(0), 0);
    EXPECT_EQ(callsInto("libvorncannoread.so"), 0);
}

// Two gaps give two messages in lookup order. The first uses the display name, spelled with Can
// where the export has CAN.
TEST(CANLibraryBinding, EachMissingExportBeepsAndTheLastOneStays)
{
    RecordingSink sink;
    CANLibrary lib;
    EXPECT_FALSE(lib.load(&sink, "vorncannoinit.dll"));
    EXPECT_TRUE(nothingBound(lib));
    EXPECT_EQ(sink.history, (std::vector<std::pair<int, std::string>>{
                                {3, "The function ConnectCanHw2Driver has been not found!"},
                                {3, "The function InitCan has been not found!"}}));
    EXPECT_EQ(sink.beeps, 2);
    EXPECT_EQ(callsInto("libvorncannoinit.so"), 0);
}

TEST(CANLibraryBinding, CompleteLibrariesBindAllThirteen)
{
    // Under ASan, dlopen is intercepted and loses this program's run path:
    // load the built libraries by path first, so that they are found by name.
    for (const char* so : {"libvornpcan3.so", "libvornscan3.so"})
        ::dlopen((std::string(VORN_TEST_BIN_DIR) + "/" + so).c_str(), RTLD_NOW | RTLD_NODELETE);
    // A fresh sink and table for each name keep one library's result from hiding the other's.
    for (const std::string name : {"vornpcan3.dll", "vornscan3.dll"}) {
        RecordingSink sink;
        CANLibrary lib;
        EXPECT_TRUE(lib.load(&sink, name)) << name;
        EXPECT_TRUE(lib.usable());
        EXPECT_TRUE(everythingBound(lib));
        EXPECT_TRUE(lib.GetCanRxEvent) << "the receive event is bound where the library has it";
        EXPECT_TRUE(sink.history.empty());
        EXPECT_EQ(sink.beeps, 0);
    }
}

TEST(CANLibraryBinding, ALibraryWithoutTheReceiveEventIsComplete)
{
    RecordingSink sink;
    CANLibrary lib;
    EXPECT_TRUE(lib.load(&sink, "vorncanthirteen.dll"));
    EXPECT_TRUE(lib.usable());
    EXPECT_TRUE(everythingBound(lib));
    // Its absence stays silent: no message and no beep.
    EXPECT_FALSE(lib.GetCanRxEvent);
    EXPECT_TRUE(sink.history.empty());
    EXPECT_EQ(sink.beeps, 0);
}

namespace {
// Globals, because the table takes a plain function pointer, which cannot carry state. -1 means
// not asked yet.
int pauseAnswer = 0;
int askedLine = -1;
int askedParameter = -1;
int fakeHwParam(std::uint8_t line, int parameter)
{
    askedLine = line;
    askedParameter = parameter;
    return pauseAnswer;
}
}  // namespace

TEST(CANLibraryBinding, SendPauseIsParameterElevenCapped)
{
    CANLibrary lib;
    lib.GetCanHwParam = fakeHwParam;
    pauseAnswer = 5;
    EXPECT_EQ(lib.sendPauseMs(2), 0);  // a table that is not loaded is not called
    // Still -1, so the fake was not reached although its pointer was set.
    EXPECT_EQ(askedLine, -1);

    lib.markLoaded();
    // Both ends of the range are covered: 0 and 1 at the bottom, 1000 and 1001 at the cap.
    const std::vector<std::pair<int, int>> cases = {
        {-5, 0}, {0, 0}, {1, 1}, {7, 7}, {1000, 1000}, {1001, 1000}, {50000, 1000},
    };
    for (const auto& [answer, pause] : cases) {
        pauseAnswer = answer;
        EXPECT_EQ(lib.sendPauseMs(9), pause) << answer;
        EXPECT_EQ(askedLine, 9);
        EXPECT_EQ(askedParameter, 11);
    }
}
