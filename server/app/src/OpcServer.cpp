/*
 * Runs one process-wide server that puts CAN lines behind an OPC toolkit namespace. The lines are
 * opened first, then offered the text of the configuration file, and after that asked to build
 * their part of the namespace, so createLines, readOpcConfigFile, buildNamespace and startThreads
 * must run in this order. A status thread then refreshes the items of the folder "Status" about
 * once a second, while client reads and writes come in through onItemRead and onItemWrite.
 * Shutdown ends the status thread, stops the toolkit and deletes the lines before the
 * configuration they use.
 */
#include "server/OpcServer.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include "opctk/Application.h"
#include "platform/Clock.h"
#include "platform/LineReader.h"
#include "platform/StatusWindow.h"
#include "platform/Version.h"
#include "server/AddressSpaceElement.h"
#include "server/CanLineFactory.h"
#include "server/Diagnostics.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

#include "OpcConfigLines.h"

namespace {

// Set by the two createServer overloads, deleted and set back to null by destroyServer. No lock
// guards the pointer, so creation and destruction must not run beside other users of instance().
OpcServer* theServer = nullptr;

constexpr const char* kApplicationName = "vorn OPC Server";
// Longest piece of a configuration line that is used; readOpcConfigFile skips and reports the
// rest.
constexpr std::size_t kConfigLineChars = 127;

struct StatusItemSpec {
    const char* name;
    // Also the key in statusItems_, and the value by which onItemRead and onItemWrite recognise
    // the item.
    OpcServer::StatusKey key;
    opctk::VarType type;
    int access;
    const char* description;
};

// The items of the folder "Status", in the order they are created.
constexpr StatusItemSpec kStatusItems[] = {
    {"release_vornHVOPCServer", OpcServer::kRelease, opctk::VT_BSTR, opctk::ACCESS_READ,
     "release of vornHVOPCServer"},
    {"HeartBeat", OpcServer::kHeartBeat, opctk::VT_UI1, opctk::ACCESS_READ, "heart beat of the server"},
    {"release_vornCAN", OpcServer::kReleaseCan, opctk::VT_BSTR, opctk::ACCESS_READ,
     "release of vorn CAN dll"},
    {"CAN", OpcServer::kCanSum, opctk::VT_BSTR, opctk::ACCESS_READ, "sum status of CAN"},
    {"Force", OpcServer::kForce, opctk::VT_BOOL, opctk::ACCESS_READWRITE, "switch mode of server"},
    {"Refresh", OpcServer::kRefresh, opctk::VT_UI1, opctk::ACCESS_READWRITE, "refresh"},
    {"RefreshCycleCounter", OpcServer::kRefreshCycleCounter, opctk::VT_UI2, opctk::ACCESS_READ,
     "cycle counter"},
    {"LiveInsertionMode", OpcServer::kLiveInsertionMode, opctk::VT_BOOL, opctk::ACCESS_READWRITE,
     "switch live insertion mode on/off"},
};

}  // namespace

// ---- singleton -------------------------------------------------------------

OpcServer::OpcServer(platform::StatusWindow* window)
    : window_(window), versionText_(versionText(0, 0, 0)), lineFactory_(openCanLine)
{}

// After destroyServer both calls find nothing left to do: the thread is joined and lines_ is
// empty.
OpcServer::~OpcServer()
{
    stopStatusThread();
    releaseLines();
}

// The result tells whether the ini file was read, not whether a server exists. After false from a
// new server instance() is still set, and runServer relies on that to go on as far as the
// registration commands. An existing server also gives false and is left as it is.
bool OpcServer::createServer(platform::StatusWindow* window)
{
    if (theServer)
        return false;
    theServer = new OpcServer(window);
    bool iniRead = false;
    // The configuration is handed the server's address, so the object has to exist first. config_
    // stays empty until the ServerConfig constructor has returned.
    theServer->config_ = std::make_unique<ServerConfig>(theServer, &iniRead);
    return iniRead;
}

bool OpcServer::createServer(platform::StatusWindow* window, const std::string& installDir)
{
    if (theServer)
        return false;
    theServer = new OpcServer(window);
    bool iniRead = false;
    theServer->config_ = std::make_unique<ServerConfig>(theServer, &iniRead, installDir);
    return iniRead;
}

// Without a server this does nothing, so a second call is harmless. The status thread has to end
// before the lines go, because updateStatusItems walks lines_ without a lock.
void OpcServer::destroyServer()
{
    if (!theServer)
        return;
    // Lines use the configuration: they go first when shutdown has not deleted them.
    theServer->stopStatusThread();
    theServer->releaseLines();
    theServer->config_.reset();
    delete theServer;
    theServer = nullptr;
}

OpcServer* OpcServer::instance()
{
    return theServer;
}

// ---- toolkit ---------------------------------------------------------------

void OpcServer::setupApplication()
{
    const auto version = platform::readFileVersion("vornOPCServer.exe");
    // Without a version none of the identity below is set, and versionText() keeps the "0.00.0000"
    // from the constructor.
    if (!version)
        return;
    const int major = static_cast<int>(version->a);
    const int minor = static_cast<int>(version->b * 10 + version->c);
    const int build = static_cast<int>(version->d);
    opctk::Application* app = opctk::getApp();
    app->setVersionOtb(430);
    app->setAppType(1);
    app->setClsidDa("{5D2C91E7-0A4F-4B38-8C6E-7F13A9D4B260}");
    app->setProgIdDa("vorn.OPCServer.DA.6");
    app->setVerIndProgIdDa("vorn.OPCServer.DA");
    app->setDescription("vorn OPC DA Server");
    app->setMajorVersion(major);
    app->setMinorVersion(minor);
    app->setBuildNumber(build);
    app->setVendorInfo("Vorn Instruments");
    app->setMinUpdateRateDa(200);
    app->setClientCheckPeriod(30000);
    app->setAddressSpaceDelimiter('.');
    app->setPropertyDelimiter('#');
    // The toolkit's way to ask for an end: requestShutdown closes the window, which ends the
    // message loop in runServer.
    app->setShutdownRequest(requestShutdown);
    versionText_ = versionText(major, minor, build);
}

std::string OpcServer::versionText() const
{
    return versionText_;
}

// Pads the minor part to two digits and the build to four: 6, 5, 37 becomes "6.05.0037". A longer
// build such as 12345 is kept whole.
std::string OpcServer::versionText(int major, int minor, int build)
{
    std::string buildText = std::to_string(build);
    if (buildText.size() < 4)
        buildText.insert(0, 4 - buildText.size(), '0');
    return std::to_string(major) + "." + std::to_string(minor / 10) + std::to_string(minor % 10) + "." +
           buildText;
}

// A negative result means failure, and only the toolkit's initialisation decides it. Trouble with
// the trace file is reported, but the server goes on without a trace.
long OpcServer::initializeToolkit(vornCreator* creator)
{
    opctk::Application* app = opctk::getApp();
    const long result = app->initialize(creator);
    if (result < 0)
        return result;
    if (app->enableTracing(0xFFFF000F, 0xFFFF000F, 0x00400000, 0x00400000, "Trace.txt", 1000000, 0) < 0)
        config_->diagnostics().report("Trace.txt", "trace file cannot be written (" + app->lastError() +
                                                       "): no trace is written");
    return result;
}

// runServer reads the result: 0 goes on to the start-up, 1 is a completed registration, and
// another value is a failed one.
long OpcServer::processCommandLine(const std::string& commandLine)
{
    return opctk::getApp()->processCommandLine(commandLine);
}

long OpcServer::start()
{
    return opctk::getApp()->start();
}

long OpcServer::ready()
{
    return opctk::getApp()->ready();
}

long OpcServer::stop()
{
    return opctk::getApp()->stop();
}

long OpcServer::terminate()
{
    // The result is taken before the application object is released.
    const long result = opctk::getApp()->terminate();
    opctk::releaseApp();
    return result;
}

// ---- lines -----------------------------------------------------------------

bool OpcServer::createLines(platform::StatusWindow* window)
{
    config_->setApplicationName(kApplicationName);
    for (int i = 0; i < config_->lineCount; ++i) {
        // Opening a line may take the CAN library's connect time: a stop asked for meanwhile ends here.
        if (window && window->closeRequested())
            return false;
        const auto index = static_cast<std::uint8_t>(i);
        // This text is shown when the factory is not called, or when it returns no line and leaves
        // the buffer alone.
        char buffer[kVersionBufferSize] = "Invalid CAN hardware!";
        std::unique_ptr<CommLine> line;
        // Channels from 16 on cannot be carried by the id word: such a line is never opened.
        if (config_->channelUsable(index) && lineFactory_)
            line = lineFactory_(*config_, index, this, buffer);
        // The factory writes into a raw buffer; the forced zero keeps the copy into canVersion_
        // from running past its end.
        buffer[kVersionBufferSize - 1] = '\0';
        // Overwritten on each pass, so the item "release_vornCAN" shows the text of the line tried
        // last.
        canVersion_ = buffer;
        if (!line) {
            setStatusLine(3 + i, buffer);
            // Later messages are placed relative to the last line tried, even a failed one. If the
            // second line fails (i = 1), its text stands in row 4 and the failure message of
            // runServer goes to row 1 + 7 = 8. Lines opened before it stay in lines_ until the
            // shutdown.
            statusLineBase_ = i;
            return false;
        }
        lines_.push_back(std::move(line));
        const char* library = config_->hardwareType > 4 ? "(vornscan3.dll ver. " : "(vornpcan3.dll ver. ";
        setStatusLine(3 + i, config_->applicationName() + " version " + versionText() +
                                 " has been connected to CAN hardware channel " +
                                 std::to_string(config_->canChannel(index)) + library + buffer + ")");
        statusLineBase_ = i;
    }
    return true;
}

// Offers each line of the file to the CAN lines in the order of lines_; the first one that accepts
// it ends the search. The checks that follow only explain the outcome and do not change it. When
// the file cannot be read, the method returns before polling is switched on.
void OpcServer::readOpcConfigFile()
{
    const std::string& path = config_->opcConfigFilePath;
    Diagnostics& diagnostics = config_->diagnostics();
    platform::LineReader reader;
    // A directory opens, but reads as nothing: it is refused like a missing file.
    const auto unreadable = whyUnreadable(path, std::string::npos);
    if (unreadable || !reader.open(path)) {
        setStatusLine(1, "Opc config file could not be open: " + path);
        beep();
        // An empty path has been told with the ini file.
        if (!path.empty()) {
            std::error_code ec;
            // The error code overload keeps an unreadable working directory from throwing while
            // the message is put together.
            const std::string relative = path.front() == '/'
                                             ? std::string()
                                             : " (a relative path starts at the working directory " +
                                                   std::filesystem::current_path(ec).string() + ")";
            diagnostics.report(path, "OPC configuration file cannot be read (" +
                                         unreadable.value_or("unreadable") + ")" + relative +
                                         ": the server runs without devices");
        }
        return;
    }
    std::vector<std::string> lineNames;
    for (const auto& commLine : lines_)
        lineNames.push_back(commLine->path);
    // The key is the line name with the device name or the identifier, the value is the number of
    // the file line that had it first. As the line name is part of the key, the same device name
    // on can0 and can1 is no repeat.
    std::map<std::string, int> firstOfDevice, firstOfIdentifier;
    int number = 0;
    for (;;) {
        bool ended = false;
        const auto line = reader.readPiece(kConfigLineChars, &ended);
        if (!line)
            break;
        ++number;
        // Otherwise the tail of a long line would come back as the next piece, be offered as a
        // line of its own and shift the numbers in all later messages.
        if (!ended)
            reader.skipRestOfLine();
        bool taken = false;
        for (const auto& commLine : lines_) {
            if (commLine->acceptConfigLine(*line)) {
                taken = true;
                break;
            }
        }
        // Blank lines have been counted and offered like the others, so the numbers still match
        // the file; they just get no message.
        if (line->find_first_not_of(" \t") == std::string::npos)
            continue;

        auto tell = [&](const std::string& why) { diagnostics.report(path, number, why); };
        if (!ended)
            tell("longer than " + std::to_string(kConfigLineChars) + " characters: the rest is not read");
        const ConfigLineReport check = checkConfigLine(*line, lineNames);
        if (!taken) {
            tell("dropped: " +
                 (check.whyDropped.empty() ? std::string("no CAN line took it") : check.whyDropped));
            continue;
        }
        for (const auto& note : check.notes)
            tell(note);
        // A line may be taken although the report lacks a field; then there is no key to compare.
        if (!check.lineName || !check.deviceName || !check.identifier)
            continue;
        const std::string device = *check.lineName + " " + *check.deviceName;
        if (const auto [it, fresh] = firstOfDevice.emplace(device, number); !fresh)
            tell("the device name " + *check.deviceName + " repeats line " + std::to_string(it->second) +
                 " on " + *check.lineName +
                 ": the items of both have the same ids, and only the first device's are reached");
        const std::string id = *check.lineName + " " + std::to_string(*check.identifier);
        if (const auto [it, fresh] = firstOfIdentifier.emplace(id, number); !fresh)
            tell("the identifier " + std::to_string(*check.identifier) + " repeats line " +
                 std::to_string(it->second) + " on " + *check.lineName +
                 ": the answers of that identifier go to this device only");
    }
    for (const auto& commLine : lines_)
        commLine->setPolling(true);
}

void OpcServer::startThreads()
{
    for (const auto& line : lines_)
        line->start();
    {
        std::lock_guard<std::mutex> lock(statusStopLock_);
        // A flag left over from an earlier stopStatusThread would end the new thread before its
        // first update.
        statusStop_ = false;
    }
    statusThread_ = std::thread(statusThread, this);
}

// May be called when no thread runs, since joinable() is false then. Otherwise it waits for an
// update in progress to finish, so it must not be called from the status thread itself.
void OpcServer::stopStatusThread()
{
    {
        std::lock_guard<std::mutex> lock(statusStopLock_);
        statusStop_ = true;
    }
    statusStopSignal_.notify_all();
    if (statusThread_.joinable())
        statusThread_.join();
}

void OpcServer::releaseLines()
{
    // With no lines the toolkit is not touched. destroyServer needs this when it runs after
    // terminate(), which has already released the application object.
    if (lines_.empty())
        return;
    // Items hold plain pointers to their lines, devices and log files: no client
    // request may be in flight when they go.
    stop();
    lines_.clear();
}

// Leaves lines_ empty, so the later destroyServer has only the configuration and the server object
// to delete.
bool OpcServer::shutdownLines()
{
    config_->setApplicationName(kApplicationName);
    stopStatusThread();
    stop();
    lines_.clear();
    return true;
}

// The lock is held only to look at the flag and to start waiting. The update runs without it, so a
// stop can be requested meanwhile; the predicate of wait_for then sees the flag at once instead of
// sleeping for the full second.
void statusThread(OpcServer* server)
{
    std::unique_lock<std::mutex> lock(server->statusStopLock_);
    while (!server->statusStop_) {
        lock.unlock();
        server->updateStatusItems();
        lock.lock();
        server->statusStopSignal_.wait_for(lock, std::chrono::milliseconds(1000),
                                           [server] { return server->statusStop_; });
    }
}

// ---- namespace and status items --------------------------------------------

void OpcServer::buildNamespace()
{
    opctk::Application* app = opctk::getApp();
    auto* creator = dynamic_cast<vornCreator*>(app->creator());
    opctk::DaAddressSpaceRoot* root = app->getDaAddressSpaceRoot();
    if (!creator || !root)
        return;
    // Beside the lines the root holds the server's own folder "Status".
    std::vector<CommLine*> named;
    // Grows in step with named, so that lineNames[i] belongs to named[i]. Lines with an empty path
    // are left out and keep their displayName.
    std::vector<std::string> linePaths;
    for (const auto& line : lines_) {
        if (!line->path.empty()) {
            named.push_back(line.get());
            linePaths.push_back(line->path);
        }
    }
    const std::vector<std::string> lineNames = config_->settleSiblingNames(linePaths, {"Status"});
    for (std::size_t i = 0; i < named.size(); ++i)
        named[i]->displayName = lineNames[i];
    for (const auto& line : lines_)
        line->buildAddressSpace(creator, root);

    folder = creator->newElement();
    folder->setName("Status");
    folder->setIoMode(opctk::IO_NONE);
    folder->setHasChildren(true);
    if (!root->addChild(folder)) {
        // A folder that the root did not take still belongs to this method. statusItems_ then
        // stays empty, and setStatusItem drops the values meant for it.
        delete folder;
        folder = nullptr;
        return;
    }
    for (const auto& spec : kStatusItems) {
        vornDaAddressSpaceElement* item =
            creator->createItem(spec.name, 0, spec.key, this, spec.type, spec.access, "", spec.description);
        if (!item)
            continue;
        folder->addChild(item);
        // Remembered by key for updateStatusItems; an item that could not be created has no entry.
        statusItems_[spec.key] = item;
    }
}

vornDaAddressSpaceElement* OpcServer::statusItem(std::uint16_t key) const
{
    const auto it = statusItems_.find(key);
    return it == statusItems_.end() ? nullptr : it->second;
}

void OpcServer::setStatusItem(std::uint16_t key, opctk::Variant value, const opctk::DateTime& time)
{
    if (vornDaAddressSpaceElement* item = statusItem(key)) {
        item->updateValue(std::move(value), opctk::QUALITY_GOOD, &time);
    }
}

void OpcServer::updateStatusItems()
{
    const opctk::DateTime now(platform::nowFileTime());
    // These items need a value only once from here. Afterwards the heart beat is advanced by
    // onItemRead, and the live insertion mode is changed by onItemWrite.
    if (!firstRefreshDone_) {
        firstRefreshDone_ = true;
        setStatusItem(kRelease, opctk::Variant::bstr(versionText()), now);
        setStatusItem(kReleaseCan, opctk::Variant::bstr(canVersion_), now);
        setStatusItem(kHeartBeat, opctk::Variant::ui1(0), now);
        polling.store(config_->force);
        setStatusItem(kLiveInsertionMode, opctk::Variant::boolean(false), now);
    }
    // The first line that is not "OK" decides the sum, and later lines are not asked. Without
    // lines the text stays "NOCAN".
    std::string canSum = "NOCAN";
    for (const auto& line : lines_) {
        canSum = line->statusText();
        if (canSum != "OK")
            break;
    }
    setStatusItem(kCanSum, opctk::Variant::bstr(canSum), now);
    // Published from polling on each pass, which is why onItemWrite stores the flag for kForce
    // without updating the item.
    setStatusItem(kForce, opctk::Variant::boolean(polling.load()), now);
}

// The heart beat counts client reads, not time; reads of other items have no effect here.
void OpcServer::onItemRead(vornDaAddressSpaceElement* element)
{
    if (!element || element->key != kHeartBeat)
        return;
    const opctk::DateTime now(platform::nowFileTime());
    // Under the value lock, so that two readers never store the same next beat.
    element->withCachedValue([&now](opctk::ValueQT& cached) {
        // A cached value of another type counts as 0, so the next beat is 1. After 255 the cast
        // wraps round to 0.
        const std::uint8_t beat = cached.value().type() == opctk::VT_UI1 ? cached.value().asUI1() : 0;
        cached.setValue(opctk::Variant::ui1(static_cast<std::uint8_t>(beat + 1)));
        cached.setQuality(opctk::QUALITY_GOOD);
        cached.setTimestamp(now);
    });
}

void OpcServer::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!element)
        return;
    const bool flag = element->writtenValue.isNonZero();
    switch (element->key) {
    case kForce:
        polling.store(flag);
        for (const auto& line : lines_)
            line->setPolling(flag);
        break;
    case kLiveInsertionMode: {
        for (const auto& line : lines_)
            line->setLiveInsertion(flag);
        const opctk::DateTime unset;
        // updateStatusItems sets this item only on its first pass, so the written value has to be
        // published here.
        element->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &unset);
        break;
    }
    default:
        break;
    }
}

// ---- status lines and shutdown ---------------------------------------------

void OpcServer::setStatusLine(int number, const std::string& text)
{
    {
        // Guards the map against statusLines(), which copies it under the same lock. The window is
        // called after the lock is released, so a slow window does not hold up readers of the map.
        std::lock_guard<std::mutex> lock(statusLinesLock_);
        statusLines_[number] = text;
    }
    if (window_)
        window_->setLine(number, text);
}

void OpcServer::beep()
{
    if (window_)
        window_->beep();
}

void OpcServer::closeWindow()
{
    if (window_)
        window_->close();
}

std::map<int, std::string> OpcServer::statusLines() const
{
    std::lock_guard<std::mutex> lock(statusLinesLock_);
    return statusLines_;
}

// Needs a living server, so it has to run before destroyServer. It takes two seconds, or one in
// calibration mode. With two lines the base is 1 and the text goes to row 9.
void showTerminateMessage(platform::StatusWindow*)
{
    OpcServer* server = OpcServer::instance();
    if (!server)
        return;
    if (!server->config().calibration)
        platform::sleepMs(1000);
    server->setStatusLine(server->statusLineBase() + 8, "Terminate OPC server!");
    platform::sleepMs(1000);
}

// Only asks for the end; runServer does the teardown once its message loop has returned.
long requestShutdown()
{
    if (OpcServer* server = OpcServer::instance()) {
        // The window's close is safe from any thread; the main thread's loop then ends.
        server->closeWindow();
    }
    return 0;
}

void traceMessage(OpcServer*, int level, std::uint32_t group, const std::string& source,
                  const std::string& text)
{
    opctk::getApp()->trace(level, group, source, text);
}
