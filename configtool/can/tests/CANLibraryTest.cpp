// The binding of the CAN library: loading by file, the twelve entries, and
// wrappers that stay safe when the library or an export is missing.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

#include "StandinCan.h"
#include "configtool/can/CANLibrary.h"
#include "configtool/can/CanScan.h"

namespace {

using Entries = CANLibrary::Entries;

// The entries as twelve addresses, in the table's order.
std::vector<const void*> addresses(const Entries& e)
{
    // Tests compare two of these lists position by position and check them for null, so an entry
    // added to the table has to be added here as well, or it goes unchecked.
    return {reinterpret_cast<const void*>(e.InitCan),
            reinterpret_cast<const void*>(e.ConnectCANHw2Driver),
            reinterpret_cast<const void*>(e.ReInitCanSystem),
            reinterpret_cast<const void*>(e.CanLogOnOff),
            reinterpret_cast<const void*>(e.LogOnOff),
            reinterpret_cast<const void*>(e.Write2Can),
            reinterpret_cast<const void*>(e.ReadfCan),
            reinterpret_cast<const void*>(e.WriteReadfCan),
            reinterpret_cast<const void*>(e.ReadfBuff),
            reinterpret_cast<const void*>(e.WriteReadRTRfCan),
            reinterpret_cast<const void*>(e.GetCanStatus),
            reinterpret_cast<const void*>(e.ResetCan)};
}

// Collects what the binding writes to the debug output.
class DebugLines {
public:
    // Must be made before the CANLibrary under test, whose constructor already writes its
    // messages.
    DebugLines()
    {
        lines().clear();
        // Qt takes a plain function pointer as handler, so the lambda can capture nothing and
        // reaches the list through the static lines(). The handler replaced here is kept for the
        // destructor.
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
    }
    // Without this, messages of later tests would still go to the collected list instead of the
    // usual output.
    ~DebugLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    QtMessageHandler previous_;
};

class CANLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { standin::reset(); }
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    void TearDown() override { EXPECT_TRUE(standin::violations().empty()) << standin::violations().front(); }
};

TEST_F(CANLibraryTest, BindsTheTwelveExportsAndCallsThroughThem)
{
    DebugLines debug;
    CANLibrary can(STANDIN_LIBRARY);
    for (const void* address : addresses(can.entries()))
        EXPECT_NE(address, nullptr);
    // One line reports the load and one lists the addresses. An ASSERT, because the lines are
    // indexed right after it.
    ASSERT_EQ(DebugLines::lines().size(), 2);
    EXPECT_EQ(DebugLines::lines()[0], "Library loaded succesfully");
    // An address text holds no space, so splitting at the spaces counts the addresses.
    // WriteReadRTRfCan, GetCanStatus and ResetCan are bound but not written out.
    EXPECT_EQ(DebugLines::lines()[1].split(' ').size(), 9) << "the first nine addresses";

    // The wrapper writes a NUL at index 127, so the array needs its full 128 bytes although the
    // name is short.
    char name[128] = "vornOpcConfig";
    EXPECT_TRUE(can.InitCan(2, 250, name));
    can.ConnectCANHw2Driver(5);
    can.LogOnOff(0x1228, true);
    can.Write2Can(0x2000, CanBuffer::request({0x02}));
    can.ResetCan(2);
    can.ReInitCanSystem(2);
    EXPECT_EQ(can.GetCanStatus(2), "OK");
    // The whole list is compared, so this checks the order and the arguments, and also that
    // binding the library called none of its functions.
    EXPECT_EQ(standin::takeCalls(),
              (std::vector<std::string>{"InitCan 2 250 vornOpcConfig", "ConnectCANHw2Driver 5",
                                        "LogOnOff 1228 1", "Write2Can 2000 [02]", "ResetCan 2",
                                        "ReInitCanSystem 2", "GetCanStatus 2"}));
}

TEST_F(CANLibraryTest, ReadsZeroTheBuffersAndDecodeOnlyTheFrame)
{
    CANLibrary can(STANDIN_LIBRARY);
    // The longer frame comes first on purpose: its D2 to D7 would show up in the two-byte frame
    // after it if anything were left over.
    standin::receive({0x228, {0xD8, 0x00, 24, 1, 2, 3, 4, 5}});
    standin::receive({0x230, {0xD8, 0x01}});

    quint32 idWord = 0x1000;
    CanBuffer frame;
    CanTimeText time;
    ASSERT_TRUE(can.ReadfCan(idWord, frame, time));
    EXPECT_EQ(frame.d(2), 24);
    // The same buffers again: the wrapper zeroes them, and the library's junk
    // after the two bytes of this frame is not read.
    ASSERT_TRUE(can.ReadfCan(idWord, frame, time));
    EXPECT_EQ(idWord, 0x230u);
    EXPECT_EQ(frame.length(), 2);
    EXPECT_TRUE(frame.has(1));
    EXPECT_FALSE(frame.has(2));
    // Dn beyond the length reads as 0 whatever the raw byte holds, because d() asks has() first.
    EXPECT_EQ(frame.d(2), 0);
    EXPECT_EQ(time.toString(), standin::kFrameTime);
    // Both received frames are used up, and none was set aside for ReadfBuff.
    EXPECT_FALSE(can.ReadfCan(idWord, frame, time));
    EXPECT_FALSE(can.ReadfBuff(idWord, frame, time));

    // The answer belongs to the full id word, line bits included: the request on 0x17E8 gets it,
    // the one on 0x07E8 below does not.
    standin::answerRemote(0x17E8, {0x7E8, {0, 0, 0, 0, 0, 0x61, 0x80, 0}});
    CanBuffer answer;
    ASSERT_TRUE(can.WriteReadRTRfCan(0x17E8, answer, time));
    EXPECT_EQ(answer.d(5), 0x61);
    EXPECT_FALSE(can.WriteReadRTRfCan(0x07E8, answer, time));
}

TEST_F(CANLibraryTest, MissingLibraryLeavesEveryEntryEmptyAndEveryCallSafe)
{
    DebugLines debug;
    CANLibrary can("/nonexistent/libvornpcan.so");
    for (const void* address : addresses(can.entries()))
        EXPECT_EQ(address, nullptr);
    // The constructor returns after the error message, so no line of addresses follows.
    ASSERT_EQ(DebugLines::lines().size(), 1);
    EXPECT_TRUE(DebugLines::lines()[0].startsWith('"') && DebugLines::lines()[0].endsWith('"'));
    EXPECT_TRUE(DebugLines::lines()[0].contains("/nonexistent/libvornpcan.so"))
        << DebugLines::lines()[0].toStdString();

    char name[128] = "vornOpcConfig";
    EXPECT_FALSE(can.InitCan(0, 125, name));
    // Without an entry the wrapper returns before it touches the buffer, so the caller's text is
    // unchanged.
    EXPECT_STREQ(name, "vornOpcConfig");
    quint32 idWord = 0;
    CanBuffer frame = CanBuffer::request({0xE0});
    CanTimeText time;
    EXPECT_FALSE(can.WriteReadfCan(0x229, frame, time));
    EXPECT_FALSE(can.WriteReadRTRfCan(0x7E8, frame, time));
    EXPECT_FALSE(can.ReadfCan(idWord, frame, time));
    EXPECT_FALSE(can.ReadfBuff(idWord, frame, time));
    EXPECT_EQ(can.GetCanStatus(0), "");
    // These calls return nothing; the test is that they come back without going through a null
    // pointer.
    can.ConnectCANHw2Driver(3);
    can.ReInitCanSystem(0);
    can.LogOnOff(0x228, false);
    can.Write2Can(0, CanBuffer::request({0x02}));
    can.ResetCan(0);
    EXPECT_TRUE(standin::takeCalls().empty());
}

TEST_F(CANLibraryTest, LibraryLackingExportsBindsTheOthers)
{
    CANLibrary can(PARTIAL_LIBRARY);
    EXPECT_EQ(can.entries().InitCan, nullptr);
    EXPECT_EQ(can.entries().CanLogOnOff, nullptr);
    const auto bound = addresses(can.entries());
    // Two nulls in all, and the two checked above are among them, so the other ten entries are
    // bound.
    EXPECT_EQ(std::count(bound.begin(), bound.end(), nullptr), 2);
    char name[128] = "vornOpcConfig";
    EXPECT_FALSE(can.InitCan(0, 125, name)) << "a missing InitCan fails the opening";
}

TEST_F(CANLibraryTest, EveryBindingStaysValid)
{
    // Held by pointer so that the first binding can be destroyed while the second is still in use.
    auto first = std::make_unique<CANLibrary>(STANDIN_LIBRARY);
    const auto second = std::make_unique<CANLibrary>(STANDIN_LIBRARY);
    // Equal addresses show that both bindings lead into the same loaded copy of the library.
    EXPECT_EQ(addresses(first->entries()), addresses(second->entries()));
    first.reset();  // nothing is unloaded
    second->ResetCan(1);
    EXPECT_EQ(standin::takeCalls(), std::vector<std::string>{"ResetCan 1"});
}

TEST_F(CANLibraryTest, WithoutABindingTheCurrentLibraryIsAnEmptyOne)
{
    CanScan scan;
    char name[128] = "vornOpcConfig";
    // Before bindLibrary the scan hands out its unbound library, so the call fails instead of
    // reaching a null pointer.
    EXPECT_FALSE(scan.library().InitCan(0, 125, name));
    // Naming the file binds nothing yet; the library changes only with bindLibrary, and library()
    // is asked again to get the new binding.
    scan.setLibraryFile(STANDIN_LIBRARY);
    scan.bindLibrary();
    EXPECT_TRUE(scan.library().InitCan(0, 125, name));
}

// The file a scan binds is its own: the program's library unless named, and
// naming one for a scan changes no other scan.
TEST_F(CANLibraryTest, EachScanBindsTheFileItWasGiven)
{
    CanScan standin;
    CanScan missing;
    // Checked before this scan is given a name, to see the default.
    EXPECT_EQ(missing.libraryFile(), CANLibrary::kDefaultFile);
    standin.setLibraryFile(STANDIN_LIBRARY);
    missing.setLibraryFile("/nonexistent/libvornpcan.so");
    // Both names are set before either scan binds. If the scans shared one name, the later,
    // nonexistent file would win and the first InitCan below would fail.
    standin.bindLibrary();
    missing.bindLibrary();
    char name[128] = "vornOpcConfig";
    EXPECT_TRUE(standin.library().InitCan(0, 125, name));
    EXPECT_FALSE(missing.library().InitCan(0, 125, name));
}

}  // namespace
