// The line folder, its five items and what client writes of them do.
#include "LineFixture.h"

// Builds the address space of one CAN line and then writes to the items in its folder as a client
// would. The checks look at two sides of the same write: the cached value that the item shows, and
// the effect on the line, seen in its log, its log path or the calls recorded by the fake bus. A
// write that is turned down has to leave both sides as they were. The tests open the line with one
// device before they build the folder; the last one instead constructs a line around a library
// object that was not loaded.
TEST_F(CanLineTest, FolderHoldsTheFiveItemsInOrder)
{
    openLine();
    addDevice(0x228);
    ASSERT_EQ(line->buildAddressSpace(&creator, &root), 0);
    ASSERT_NE(line->folder, nullptr);
    EXPECT_EQ(line->folder->name(), "can0");
    EXPECT_EQ(line->folder->parent(), &root);
    EXPECT_TRUE(line->folder->hasChildren());
    EXPECT_EQ(creator.currentLogFile, &line->log());

    struct Expected {
        const char* name;
        int key;
        opctk::VarType type;
        int access;
        const char* description;
        bool hasUnit;  // property 100, with an empty text
    };
    // Row i is compared with child i, so the order of the rows is the expected order in the
    // folder. The keys do not follow that order (0x05 stands before 0x04), which is why position
    // and lookup by key are checked separately.
    const Expected items[] = {
        {"CycleTime", 0x05, opctk::VT_UI2, 3, "update cycle time", false},
        {"RefreshCycleCounter", 0x04, opctk::VT_UI4, 1, "cycle counter", false},
        {"LogLevel", 0x14, opctk::VT_UI2, 3, "log level", false},
        {"LogPath", 0x15, opctk::VT_BSTR, 3, "path for log file", false},
        {"resetCAN", 0x18, opctk::VT_BOOL, 2, "reset CAN controller", true},
    };
    const auto& children = line->folder->children();
    // Fatal on purpose: the loop below indexes five children, and with fewer it would read past
    // the end.
    ASSERT_EQ(children.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(items[i].name);
        // The cast is unchecked and relies on the folder holding elements of this type and no
        // other.
        auto* item = static_cast<vornDaAddressSpaceElement*>(children[i].get());
        EXPECT_EQ(item->name(), items[i].name);
        EXPECT_EQ(item->itemId(), std::string("can0.") + items[i].name);
        EXPECT_EQ(item->datatype(), items[i].type);
        EXPECT_EQ(item->accessRights(), items[i].access);
        EXPECT_EQ(line->lineItem(items[i].key), item);
        EXPECT_EQ(item->owner, line.get());
        EXPECT_EQ(item->logFile, &line->log());
        EXPECT_EQ(item->readFrame, nullptr);
        EXPECT_EQ(item->writeFrame, nullptr);
        // Guards the indexing below. Property 101 comes first for all items, and resetCAN has 100
        // as a second one.
        ASSERT_EQ(item->properties.size(), items[i].hasUnit ? 2u : 1u);
        EXPECT_EQ(item->properties[0]->id(), 101);
        EXPECT_EQ(item->properties[0]->text(), items[i].description);
        if (items[i].hasUnit) {
            EXPECT_EQ(item->properties[1]->id(), 100);
            EXPECT_EQ(item->properties[1]->text(), "");
        }
    }
    // Starting values before any poll or write: the cycle time is still empty, while the counter
    // begins at 0 with good quality, the level at 0 and the path as an empty text.
    EXPECT_TRUE(line->lineItem(0x05)->cachedValue().value().isEmpty());
    EXPECT_EQ(line->lineItem(0x04)->cachedValue().value(), opctk::Variant::ui4(0));
    EXPECT_EQ(line->lineItem(0x04)->cachedValue().quality(), opctk::QUALITY_GOOD);
    EXPECT_EQ(line->lineItem(0x14)->cachedValue().value(), opctk::Variant::ui2(0));
    EXPECT_EQ(line->lineItem(0x15)->cachedValue().value(), opctk::Variant::bstr(""));
}

// The level is also the switch of the log: 0x00FF starts it and 0 stops it. In both cases the item
// shows the level that was written.
TEST_F(CanLineTest, LogLevelWriteStartsAndStopsTheLog)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    // Set before the level is written, because that write starts the log.
    line->log().setPath(dir.string());

    writeItem(0x14, opctk::Variant::ui2(0x00FF));
    EXPECT_TRUE(line->log().isLogging());
    EXPECT_EQ(line->lineItem(0x14)->cachedValue().value(), opctk::Variant::ui2(0x00FF));

    writeItem(0x14, opctk::Variant::ui2(0));
    EXPECT_FALSE(line->log().isLogging());
    EXPECT_EQ(line->lineItem(0x14)->cachedValue().value(), opctk::Variant::ui2(0));
}

TEST_F(CanLineTest, LogPathWriteTakesOnlyAnExistingAbsoluteDirectory)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    startLog();
    const std::string original = line->log().path();
    const std::filesystem::path moved = dir / "moved";
    std::filesystem::create_directory(moved);
    // An absolute path that exists but is no directory, so it can fail on that rule alone.
    std::ofstream(dir / "plain.txt") << "x";

    // The bad paths break different rules: relative, missing, a plain file, empty. After each one
    // the old path, the item's empty value and the running log must be unchanged.
    for (std::string bad : {std::string("relative/dir"), (dir / "missing").string(),
                            (dir / "plain.txt").string(), std::string("")}) {
        SCOPED_TRACE(bad);
        writeItem(0x15, opctk::Variant::bstr(bad));
        EXPECT_EQ(line->log().path(), original);
        EXPECT_EQ(line->lineItem(0x15)->cachedValue().value(), opctk::Variant::bstr(""));
        EXPECT_TRUE(line->log().isLogging());
    }

    writeItem(0x15, opctk::Variant::bstr(moved.string()));
    EXPECT_EQ(line->log().path(), moved.string());
    EXPECT_EQ(line->lineItem(0x15)->cachedValue().value(), opctk::Variant::bstr(moved.string()));
    // The log is running, so an accepted path takes effect at once and a log file appears in the
    // new directory.
    EXPECT_TRUE(std::filesystem::exists(moved / "can0_000.log"));
}

TEST_F(CanLineTest, LogPathIsMovedOnlyByTheServersOwnUserOrRoot)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    startLog();
    const std::string original = line->log().path();
    const uid_t own = ::geteuid();
    // Must differ from the server's user and from root, since both are accepted. User 1000 gives
    // 1001; a server running as root gives 65534.
    const uid_t other = own == 0 ? 65534 : own + 1;
    struct Case {
        const char* who;
        opctk::Peer peer;
        bool taken;
    };
    // The refused cases have to come first: they compare with the original path and the empty item
    // value, which hold only until the first write is taken.
    const Case cases[] = {
        {"another user", {true, other, other}, false},
        {"a client whose user is unknown", opctk::Peer{}, false},
        {"the server's own user", opctk::Peer::self(), true},
        {"root", {true, 0, 0}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // A new directory for each case, so that an empty one proves that this very write created
        // no log file.
        const std::filesystem::path target = dir / ("moved" + std::to_string(n++));
        std::filesystem::create_directory(target);
        vornDaAddressSpaceElement* item = line->lineItem(0x15);
        // Built by hand because the peer has to be set on the request before the item sees it.
        vornRequest request(opctk::TRANSACTION_WRITE, 0, item, 0, 0);
        request.setValue(opctk::ValueQT(opctk::Variant::bstr(target.string()), opctk::QUALITY_GOOD,
                                        opctk::DateTime::now()));
        request.setPeer(c.peer);
        item->write(&request);
        if (c.taken) {
            EXPECT_EQ(request.result(), opctk::S_OK);
            EXPECT_EQ(line->log().path(), target.string());
            EXPECT_TRUE(std::filesystem::exists(target / "can0_000.log"));
        } else {
            EXPECT_EQ(request.result(), opctk::E_FAIL);
            EXPECT_EQ(request.failure(), opctk::ItemFailure::NotPermitted);
            EXPECT_EQ(line->log().path(), original);
            EXPECT_EQ(item->cachedValue().value(), opctk::Variant::bstr(""));
            EXPECT_TRUE(std::filesystem::is_empty(target));
        }
    }
}

// Both writes go to the same item, and a count of exactly one reset shows that false had no effect
// on the controller.
TEST_F(CanLineTest, ResetCanWriteResetsOnlyWhenTrue)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    writeItem(0x18, opctk::Variant::boolean(false));
    writeItem(0x18, opctk::Variant::boolean(true));
    const auto calls = fakeBus().callNames();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ResetCan"), 1);
    EXPECT_TRUE(line->lineItem(0x18)->cachedValue().value().isEmpty()) << "the item keeps no value";
}

// Four texts give three messages, so the comparison is exact: "ok" and "OK " with its trailing
// blank are logged as faults just like "BUSOFF".
TEST_F(CanLineTest, StatusTextIsTheLibraryTextAndOnlyFaultsAreLogged)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    startLog();
    for (const char* status : {"OK", "ok", "OK ", "BUSOFF"}) {
        fakeBus().status = status;
        EXPECT_EQ(line->statusText(), status);
    }
    const auto messages = logLinesOfKind("01");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[2].find("BUSOFF"), std::string::npos);
}

// Replaces the usual openLine, so that the line owns a library object on which nothing was loaded.
// The status is then a fixed text of the line itself.
TEST_F(CanLineTest, StatusTextWithoutLibraryIsNocom)
{
    auto unloaded = std::make_unique<CANLibrary>();
    line = std::make_unique<CANLine>(config.get(), 0, &sink, version, std::move(unloaded));
    EXPECT_EQ(line->statusText(), "NOCOM");
}
