/*
 * Exercises OpcServer in-process, from creation and the opening of its lines to the configuration
 * file and the items of the folder Status. The ini file is written before create(), the lines are
 * created before the configuration file is read, and the namespace is built last, because later
 * steps work on what earlier ones set up. Results are read back from three places: status texts by
 * their number, factoryCalls for the channels asked for, and lineLog for what happened to the fake
 * lines. Items are read and written through toolkit requests, so the side effects of a request are
 * covered too.
 */
#include "AppFixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using opctk::DaRequest;
using opctk::ValueQT;
using opctk::Variant;

namespace {

// Goes through item->read() instead of looking at the cached value, so a read has its side
// effects, such as the advance of HeartBeat. The request lives on the stack and its value is taken
// as soon as read() returns.
ValueQT readItem(vornDaAddressSpaceElement* item)
{
    DaRequest request(opctk::TRANSACTION_READ, 0, item, 0, 0);
    item->read(&request);
    return request.value();
}

// Sends the value with good quality and a default DateTime, that is without a time. The
// LiveInsertionMode test depends on this when it expects an unset timestamp.
void writeItem(vornDaAddressSpaceElement* item, Variant value)
{
    DaRequest request(opctk::TRANSACTION_WRITE, 0, item, 0, 0);
    request.setValue(ValueQT(std::move(value), opctk::QUALITY_GOOD, opctk::DateTime()));
    item->write(&request);
}

// True only while a process is listening on the path. A socket file left behind without a listener
// refuses the connection and gives false, so this tells a stopped transport from a running one
// even if the file is still there.
bool socketAnswers(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy is cut to the size of sun_path and stays terminated, so the temporary directory's
    // path has to be short enough to fit.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

TEST(VersionText, MinorDigitsAndPaddedBuild)
{
    struct Case {
        int major, minor, build;
        const char* text;
    };
    // The minor number is padded to two digits and the build to four. These widths are minimums:
    // build 3 becomes 0003, while 12345 keeps its five digits.
    const Case cases[] = {
        {6, 0, 10, "6.00.0010"},     {6, 12, 3, "6.12.0003"},      {1, 5, 0, "1.05.0000"},
        {6, 0, 12345, "6.00.12345"}, {10, 99, 9999, "10.99.9999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpcServer::versionText(c.major, c.minor, c.build), c.text);
}

class OpcServerTest : public AppFixture {};

TEST_F(OpcServerTest, CreateServerOnlyOnce)
{
    writeIni({});
    EXPECT_TRUE(create());
    // The instance from create() still exists, so a second creation is refused instead of
    // replacing it.
    EXPECT_FALSE(OpcServer::createServer(win.get(), dir.string()));
    // The configuration reported through the server onto the win->
    EXPECT_EQ(win->lines().at(1), "Using namespace predefined by the Vorn Instruments");
}

TEST_F(OpcServerTest, SetupTakesTheProgramVersion)
{
    writeIni({});
    create();
    OpcServer::instance()->setupApplication();
    const auto& identity = opctk::getApp()->identity();
    EXPECT_EQ(identity.clsid, "{5D2C91E7-0A4F-4B38-8C6E-7F13A9D4B260}");
    EXPECT_EQ(identity.progId, "vorn.OPCServer.DA.6");
    EXPECT_EQ(identity.verIndProgId, "vorn.OPCServer.DA");
    EXPECT_EQ(identity.description, "vorn OPC DA Server");
    EXPECT_EQ(identity.vendorInfo, "Vorn Instruments");
    EXPECT_EQ(identity.minUpdateRate, 200u);
    EXPECT_EQ(identity.clientCheckPeriod, 30000u);
    // The first check ties the text to the numbers handed to the toolkit, the second pins those
    // numbers: 6, 0 and 10 give 6.00.0010.
    EXPECT_EQ(OpcServer::instance()->versionText(),
              OpcServer::versionText(identity.majorVersion, identity.minorVersion, identity.buildNumber));
    EXPECT_EQ(OpcServer::instance()->versionText(), "6.00.0010");
}

TEST_F(OpcServerTest, UnreadableVersionSetsNothing)
{
    writeIni({});
    create();
    // The variable has to be set before setupApplication() runs, and is removed straight after it
    // because the environment is shared by the tests that follow in this process.
    setenv("VORN_VERSION_UNREADABLE", "1", 1);
    OpcServer::instance()->setupApplication();
    unsetenv("VORN_VERSION_UNREADABLE");
    EXPECT_EQ(opctk::getApp()->identity().clsid, "");
    EXPECT_EQ(OpcServer::instance()->versionText(), "0.00.0000");
}

TEST_F(OpcServerTest, ConnectedLinesReportTheirLibrary)
{
    struct Case {
        const char* hardware;
        const char* library;
    };
    // The hardware name selects the library named in the text; both PEAK kinds share one library,
    // SYST_USB has another.
    for (const Case c : {Case{"PEAK_USB", "(vornpcan3.dll ver. "}, Case{"PEAK_PCI", "(vornpcan3.dll ver. "},
                         Case{"SYST_USB", "(vornscan3.dll ver. "}}) {
        SCOPED_TRACE(c.hardware);
        writeIni({2, 0}, c.hardware);
        create();
        OpcServer* server = OpcServer::instance();
        // Comes before createLines() because the connected text contains the program version.
        server->setupApplication();
        EXPECT_TRUE(server->createLines(win.get()));
        const auto lines = server->statusLines();
        const std::string head =
            "vorn OPC Server version 6.00.0010 has been connected to CAN hardware channel ";
        EXPECT_EQ(lines.at(3), head + "2" + c.library + "3.1.4)");
        EXPECT_EQ(lines.at(4), head + "0" + c.library + "3.1.4)");
        // The base is the index of the last line, here 1 for two lines. Later status texts are
        // numbered from it.
        EXPECT_EQ(server->statusLineBase(), 1);
        EXPECT_EQ(server->lines().size(), 2u);
        EXPECT_EQ(server->canVersionText(), "3.1.4");
        EXPECT_EQ(server->config().applicationName(), "vorn OPC Server");
        // Needed at the end of the pass, since create() in the next one fails while an instance
        // exists.
        OpcServer::destroyServer();
    }
}

TEST_F(OpcServerTest, FailingLineStopsTheStartAndLeavesItsText)
{
    writeIni({0, 5, 1});
    create();
    OpcServer* server = OpcServer::instance();
    EXPECT_FALSE(server->createLines(win.get()));
    EXPECT_EQ(factoryCalls, (std::vector<int>{0, 5}));  // line 2 is never opened
    EXPECT_EQ(server->statusLines().at(4), "Invalid CAN hardware!");
    EXPECT_EQ(server->statusLines().count(5), 0u);
    EXPECT_EQ(server->statusLineBase(), 1);
    EXPECT_EQ(server->canVersionText(), "Invalid CAN hardware!");
    EXPECT_EQ(server->lines().size(), 1u);
}

TEST_F(OpcServerTest, ChannelsFromSixteenOnAreNeverOpened)
{
    for (int channel : {16, 31, 32}) {
        SCOPED_TRACE(channel);
        factoryCalls.clear();
        // The fake factory would accept this channel, so the refusal has to come from the server
        // itself, before the factory is called. Channel 16 is the lowest refused value tried here.
        connectable.insert(channel);
        writeIni({0, channel});
        create();
        OpcServer* server = OpcServer::instance();
        EXPECT_FALSE(server->createLines(win.get()));
        EXPECT_EQ(factoryCalls, (std::vector<int>{0}));
        EXPECT_EQ(server->statusLines().at(4), "Invalid CAN hardware!");
        EXPECT_EQ(server->statusLineBase(), 1);
        OpcServer::destroyServer();
    }
}

// A text is offered to the lines in turn and the offers stop at the first line that accepts. The
// can0 text is therefore never offered to can1, while the can1 text is first refused by can0, and
// "nobody 1" passes both without a taker.
TEST_F(OpcServerTest, ConfigLinesAreOfferedInLineOrderUntilOneAccepts)
{
    // 20 characters, 150 blanks and the x make 171. The offer is cut to the first 127 and the
    // remaining 44 are dropped, not offered as a text of their own.
    const std::string longLine = "can1 ma07 0568 24 08" + std::string(150, ' ') + "x";
    // The file mixes CR LF and LF endings and its last line has no ending at all. The offers must
    // arrive without the line ends, and the last line must not be lost.
    write("OpcConfig.txt",
          "can1 ma05 0552 24 08\r\ncan0 crate00 1536 0 0\r\n" + longLine + "\nnobody 1\ncan0 last 1 2 3");
    writeIni({0, 1});
    create();
    OpcServer* server = OpcServer::instance();
    ASSERT_TRUE(server->createLines(win.get()));
    server->readOpcConfigFile();
    // The order counts: polling is switched on for both lines only after the last text has been
    // offered.
    const std::vector<std::string> expected = {
        "can0:offer:can1 ma05 0552 24 08",
        "can1:offer:can1 ma05 0552 24 08",
        "can0:offer:can0 crate00 1536 0 0",
        "can0:offer:" + longLine.substr(0, 127),
        "can1:offer:" + longLine.substr(0, 127),
        "can0:offer:nobody 1",
        "can1:offer:nobody 1",
        "can0:offer:can0 last 1 2 3",
        "can0:poll:1",
        "can1:poll:1",
    };
    EXPECT_EQ(lineLog.all(), expected);
    EXPECT_EQ(server->statusLines().count(1), 1u);  // only the namespace text
}

TEST_F(OpcServerTest, MissingConfigFileIsReportedAndPollingStaysOff)
{
    writeIni({0});
    create();
    OpcServer* server = OpcServer::instance();
    ASSERT_TRUE(server->createLines(win.get()));
    // Counted after the lines are created, so that beeps from the earlier steps do not enter the
    // comparison.
    const int beepsBefore = win->beeps();
    server->readOpcConfigFile();
    EXPECT_EQ(server->statusLines().at(1),
              "Opc config file could not be open: " + (dir / "OpcConfig.txt").string());
    EXPECT_EQ(win->beeps(), beepsBefore + 1);
    // An empty log means that no text was offered and that polling was not switched on either,
    // which a readable but empty file would have done.
    EXPECT_TRUE(lineLog.all().empty());
}

// Brings the server to the point where the status items exist but have not been refreshed. Tests
// call updateStatusItems() themselves or start the threads, and so decide when values appear.
class StatusFolderTest : public AppFixture {
protected:
    // A server with the given lines, its configuration file read and its namespace built.
    void build(const std::vector<int>& channels,
               const std::string& options = "Calibration false\nForce false\n")
    {
        // An empty file is enough for the reading to succeed and to switch polling on, without
        // offering anything to the lines.
        write("OpcConfig.txt", "");
        writeIni(channels, "PEAK_USB", options);
        create();
        server = OpcServer::instance();
        initializeToolkit();
        ASSERT_TRUE(server->createLines(win.get()));
        server->readOpcConfigFile();
        server->buildNamespace();
    }
    // Finds the item by its key, so it is of use only after build() has created the namespace.
    vornDaAddressSpaceElement* item(std::uint16_t key) { return server->statusItem(key); }

    // Points to the instance that OpcServer keeps and is not owned here; null until build() has
    // run.
    OpcServer* server = nullptr;
};

TEST_F(StatusFolderTest, FolderHoldsTheEightItemsInOrder)
{
    build({0, 1});
    auto* root = opctk::getApp()->getDaAddressSpaceRoot();
    // Two lines and the status folder: the lines come first in their own order and the folder is
    // appended last.
    ASSERT_EQ(root->children().size(), 3u);
    EXPECT_EQ(root->children()[0]->itemId(), "can0");
    EXPECT_EQ(root->children()[1]->itemId(), "can1");
    const auto& folder = root->children()[2];
    EXPECT_EQ(folder->itemId(), "Status");
    EXPECT_TRUE(folder->hasChildren());
    EXPECT_EQ(folder->ioMode(), opctk::IO_NONE);
    struct Row {
        const char* id;
        opctk::VarType type;
        int access;
        std::uint16_t key;
    };
    // Access 1 means readable, 3 readable and writable. The order of the rows is the order of the
    // children, which does not follow the keys, and the keys are hexadecimal: Force is 0x10, which
    // is 16.
    const Row rows[] = {
        {"Status.release_vornHVOPCServer", opctk::VT_BSTR, 1, 0x6},
        {"Status.HeartBeat", opctk::VT_UI1, 1, 0x7},
        {"Status.release_vornCAN", opctk::VT_BSTR, 1, 0x8},
        {"Status.CAN", opctk::VT_BSTR, 1, 0x9},
        {"Status.Force", opctk::VT_BOOL, 3, 0x10},
        {"Status.Refresh", opctk::VT_UI1, 3, 0x11},
        {"Status.RefreshCycleCounter", opctk::VT_UI2, 1, 0x4},
        {"Status.LiveInsertionMode", opctk::VT_BOOL, 3, 0x17},
    };
    ASSERT_EQ(folder->children().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The toolkit's tree hands out its general element type; key, owner and itemNumber need
        // the server's own type.
        auto* element = dynamic_cast<vornDaAddressSpaceElement*>(folder->children()[i].get());
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->itemId(), rows[i].id);
        EXPECT_EQ(element->datatype(), rows[i].type);
        EXPECT_EQ(element->accessRights(), rows[i].access);
        EXPECT_EQ(element->key, rows[i].key);
        EXPECT_EQ(element->owner, server);
        EXPECT_EQ(element->itemNumber, 0);
        EXPECT_EQ(server->statusItem(rows[i].key), element);
    }
}

TEST_F(StatusFolderTest, FirstRefreshSetsTheFixedValues)
{
    build({0});
    // Runs after the namespace is built, so the release text has to be picked up by the refresh
    // and not when the item is created.
    server->setupApplication();
    server->updateStatusItems();
    EXPECT_EQ(readItem(item(OpcServer::kRelease)).value().asBstr(), "6.00.0010");
    EXPECT_EQ(readItem(item(OpcServer::kReleaseCan)).value().asBstr(), "3.1.4");
    EXPECT_EQ(readItem(item(OpcServer::kLiveInsertionMode)).value(), Variant::boolean(false));
    EXPECT_EQ(readItem(item(OpcServer::kCanSum)).value().asBstr(), "OK");
    // Force shows the ini value although the lines poll since the configuration file.
    EXPECT_TRUE(fakeLines[0]->isPolling());
    const ValueQT force = readItem(item(OpcServer::kForce));
    EXPECT_EQ(force.value(), Variant::boolean(false));
    EXPECT_EQ(force.quality(), opctk::QUALITY_GOOD);
    EXPECT_TRUE(force.timestamp().isSet());
    // Refresh and RefreshCycleCounter are never given a value.
    EXPECT_EQ(readItem(item(OpcServer::kRefresh)).quality(), opctk::QUALITY_WAITING);
    EXPECT_TRUE(readItem(item(OpcServer::kRefreshCycleCounter)).value().isEmpty());
}

// The lines are asked in order until one answers something other than exactly "OK", and that
// answer becomes the sum. With OK, BUSHEAVY, BUSOFF the second answer wins, and the third line is
// not asked although its state is worse. Different case or a trailing blank counts as not OK.
TEST_F(StatusFolderTest, CanSumIsTheFirstTextThatIsNotOk)
{
    build({0, 1, 2});
    struct Case {
        std::vector<std::string> texts;
        const char* sum;
        int asked;
    };
    const Case cases[] = {
        {{"OK", "OK", "OK"}, "OK", 3},
        {{"OK", "BUSHEAVY", "BUSOFF"}, "BUSHEAVY", 2},
        {{"ok", "OK", "OK"}, "ok", 1},
        {{"OK", "OK", "OK "}, "OK ", 3},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i)
            fakeLines[i]->status = c.texts[i];
        // The log keeps growing over the cases. A status question adds one event, so the growth is
        // the number of lines asked.
        const auto before = lineLog.all().size();
        server->updateStatusItems();
        EXPECT_EQ(readItem(item(OpcServer::kCanSum)).value().asBstr(), c.sum);
        EXPECT_EQ(static_cast<int>(lineLog.all().size() - before), c.asked);
    }
}

TEST_F(StatusFolderTest, NoLineGivesNocan)
{
    build({});
    server->updateStatusItems();
    // The second refresh shows that the result does not depend on being the first one, which also
    // sets the fixed values.
    server->updateStatusItems();
    EXPECT_EQ(readItem(item(OpcServer::kCanSum)).value().asBstr(), "NOCAN");
    EXPECT_EQ(readItem(item(OpcServer::kReleaseCan)).value().asBstr(), "");
    EXPECT_EQ(server->statusLineBase(), 0);
}

// A read returns the present value and then adds one. The reads give 0 to 255, and since the item
// is one byte wide, read 257 gives 0 again.
TEST_F(StatusFolderTest, HeartBeatAdvancesAfterEachRead)
{
    build({});
    server->updateStatusItems();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(readItem(item(OpcServer::kHeartBeat)).value().asUI1(), i);
    EXPECT_EQ(readItem(item(OpcServer::kHeartBeat)).value().asUI1(), 0);
}

TEST_F(StatusFolderTest, ConcurrentHeartBeatReadsLoseNoAdvance)
{
    build({});
    server->updateStatusItems();
    constexpr int kThreads = 4, kReads = 1000;
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([this] {
            for (int i = 0; i < kReads; ++i)
                readItem(item(OpcServer::kHeartBeat));
        });
    }
    for (auto& r : readers)
        r.join();
    // 4 * 1000 = 4000 advances leave 4000 - 15 * 256 = 160. If two readers took the same value and
    // both stored its successor, the result would fall short. The cached value is looked at
    // directly, which adds no further advance.
    EXPECT_EQ(item(OpcServer::kHeartBeat)->cachedValue().value().asUI1(), (kThreads * kReads) % 256);
}

// A write to Force acts on the server and its lines at once but leaves the item's own value alone;
// the next refresh copies the state into the item. Until then a client reads back the old value,
// here true.
TEST_F(StatusFolderTest, ForceWriteSwitchesEveryLineAndShowsAtTheNextRefresh)
{
    build({0, 1}, "Calibration false\nForce true\n");
    server->updateStatusItems();
    EXPECT_EQ(readItem(item(OpcServer::kForce)).value(), Variant::boolean(true));
    writeItem(item(OpcServer::kForce), Variant::boolean(false));
    EXPECT_FALSE(server->isPolling());
    EXPECT_FALSE(fakeLines[0]->isPolling());
    EXPECT_FALSE(fakeLines[1]->isPolling());
    EXPECT_EQ(readItem(item(OpcServer::kForce)).value(), Variant::boolean(true));  // not yet
    server->updateStatusItems();
    EXPECT_EQ(readItem(item(OpcServer::kForce)).value(), Variant::boolean(false));
}

// Unlike Force, the written value is in the item straight away, with no refresh in between, and no
// time is added to it.
TEST_F(StatusFolderTest, LiveInsertionWriteReachesEveryLineAndIsStoredWithoutTime)
{
    build({0, 1});
    server->updateStatusItems();
    writeItem(item(OpcServer::kLiveInsertionMode), Variant::boolean(true));
    const auto events = lineLog.all();
    EXPECT_NE(std::find(events.begin(), events.end(), "can0:live:1"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "can1:live:1"), events.end());
    const ValueQT stored = readItem(item(OpcServer::kLiveInsertionMode));
    EXPECT_EQ(stored.value(), Variant::boolean(true));
    EXPECT_EQ(stored.quality(), opctk::QUALITY_GOOD);
    EXPECT_FALSE(stored.timestamp().isSet());
}

// Refresh is writable, yet a write causes no line event and leaves the item waiting for its first
// value.
TEST_F(StatusFolderTest, RefreshWriteHasNoEffect)
{
    build({0});
    const auto before = lineLog.all();
    writeItem(item(OpcServer::kRefresh), Variant::ui1(1));
    EXPECT_EQ(lineLog.all(), before);
    EXPECT_EQ(readItem(item(OpcServer::kRefresh)).quality(), opctk::QUALITY_WAITING);
}

TEST_F(StatusFolderTest, StatusThreadRefreshesUntilShutdown)
{
    build({0});
    server->startThreads();
    // The test does not refresh by itself, so good quality can only come from the status thread.
    EXPECT_TRUE(waitFor([&] { return readItem(item(OpcServer::kCanSum)).quality() == opctk::QUALITY_GOOD; }));
    const auto events = lineLog.all();
    EXPECT_NE(std::find(events.begin(), events.end(), "can0:start"), events.end());
    EXPECT_TRUE(server->shutdownLines());
    EXPECT_TRUE(server->lines().empty());
}

// Clients must be cut off before the first line goes, otherwise a request could still reach a line
// that is being deleted.
TEST_F(StatusFolderTest, TransportStopsBeforeAnyLineIsDeleted)
{
    build({0, 1});
    ASSERT_GE(server->start(), 0);
    server->ready();
    // Without this check, the false answers at the deletion would prove nothing, because the
    // socket might never have been open.
    ASSERT_TRUE(socketAnswers(dir / "opc.sock"));
    std::vector<bool> answeredAtDelete;
    for (FakeLine* line : fakeLines) {
        // Runs inside shutdownLines(), while the local vector it refers to is still alive. One
        // entry per deletion also proves that both lines were deleted.
        line->onDelete = [&] { answeredAtDelete.push_back(socketAnswers(dir / "opc.sock")); };
    }
    server->startThreads();
    server->shutdownLines();
    EXPECT_EQ(answeredAtDelete, (std::vector<bool>{false, false}));
}
