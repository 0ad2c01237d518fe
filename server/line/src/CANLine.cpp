/*
 * Opens one CAN channel through the adapter library, builds its item tree and runs its send,
 * receive and watchdog threads. Requests land in the write and read queues; each insertion raises
 * workSeq under wakeLock and wakes the send thread, which empties the queues through sendStep.
 * Each frame handed to the library raises sendSeq, so that a receive thread waiting in quiet looks
 * for answers again. Devices and poll lists must be in place before start(), which derives the
 * poll timing from them, and the threads read them without a lock. The threads must have ended
 * before the devices are deleted.
 */
#include "server/CANLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "CANLineState.h"
#include "server/AddressSpaceElement.h"
#include "server/DeviceFactory.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

namespace {

constexpr std::size_t kAppNameSize = 256;
constexpr std::size_t kVersionSize = 128;
constexpr std::size_t kStatusTextSize = 128;

// Copies at most size - 1 characters and ends the text with a zero; a null source gives an empty
// text. With a size of 4, "canbus" becomes "can".
void copyText(char* destination, std::size_t size, const char* source)
{
    if (!destination || size == 0)
        return;
    std::size_t n = source ? std::min(std::strlen(source), size - 1) : 0;
    if (n)
        std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// A client's LogPath is taken only when it names an existing absolute directory.
bool isUsableLogDirectory(const std::string& text)
{
    if (text.empty())
        return false;
    std::error_code ec;
    std::filesystem::path p(text);
    // The error_code form makes a failed lookup count as no directory instead of throwing.
    return p.is_absolute() && std::filesystem::is_directory(p, ec);
}

std::uint16_t clampToUI2(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
}

// Two data bytes, 0xE0 and the mode, go to identifier 0x004 of the line. setLiveInsertion() passes
// 0x06 for on and 0x00 for off, and no answer is awaited for either.
CanFrame liveInsertionFrame(std::uint8_t lineNumber, std::uint8_t mode)
{
    CanFrame f;
    f.idWord = canid::make(lineNumber, 0x004);
    f.length = 2;
    f.data[0] = 0xE0;
    f.data[1] = mode;
    f.expectedAnswers = 0;
    return f;
}

}  // namespace

CANLine::CANLine(ServerConfig* config, std::uint8_t lineIndex, StatusSink* window, char* versionBuffer)
    : state_(std::make_unique<State>())
{
    // The configuration maps the line index to a hardware channel. Without one the index itself is
    // the channel, and the library is never loaded, so open() leaves the line unconnected.
    lineNumber_ = config ? config->canChannel(lineIndex) : lineIndex;
    auto library = std::make_unique<CANLibrary>();
    if (config)
        library->load(window, CANLibrary::fileNameFor(config->hardwareType));
    open(config, window, versionBuffer, std::move(library));
}

CANLine::CANLine(ServerConfig* config, std::uint8_t lineIndex, StatusSink* window, char* versionBuffer,
                 std::unique_ptr<CANLibrary> library)
    : state_(std::make_unique<State>())
{
    lineNumber_ = config ? config->canChannel(lineIndex) : lineIndex;
    open(config, window, versionBuffer, std::move(library));
}

// Names and device maker are set first, then the connection is made step by step, ending at the
// first step that fails. The line then still has its names and can take devices, but connected
// stays false and sendFrame() takes no frame.
void CANLine::open(ServerConfig* config, StatusSink* window, char* versionBuffer,
                   std::unique_ptr<CANLibrary> library)
{
    State& s = *state_;
    s.config = config;
    s.window = window;
    s.deviceMaker = &createDevice;
    s.name = "can" + std::to_string(lineNumber_);
    path = s.name;
    displayName = config ? config->itemName(s.name) : s.name;
    s.toleranceMode = config && config->toleranceMode;
    logFile_.setBaseName(displayName);
    s.library = std::move(library);

    CANLibrary* lib = s.library.get();
    if (!config || !lib || !lib->usable())
        return;
    if (!lib->ConnectCANHw2Driver(config->hardwareType))
        return;
    // Kept apart from connected: when InitCan fails after this point, the destructor must still
    // reset the channel through the library.
    s.driverConnected = true;
    if (config->reInitCan)
        lib->ReInitCanSystem(lineNumber_);
    char appName[kAppNameSize];
    copyText(appName, sizeof appName, config->applicationName().c_str());
    connected = lib->InitCan(lineNumber_, config->bitRate, window, appName);
    if (!connected)
        return;
    copyText(versionBuffer, kVersionSize, lib->GetDLLVer());
    s.frameWait.setReceiveEvent(lib->GetCanRxEvent, lineNumber_);
}

// The order matters. The threads end first because they use the devices; then each device that
// asks for it has its log-on frame sent directly, since no send thread is left to empty the
// queues. The channel is reset last, after those frames have gone out through it.
CANLine::~CANLine()
{
    State& s = *state_;
    stopThreads();
    logFile_.stop();
    for (OPCDevice* device : devices_) {
        if (device->logOnAtClose()) {
            if (const CanFrame* f = device->logOnFrame()) {
                CanFrame copy = *f;
                sendFrame(copy);
            }
        }
        delete device;
    }
    devices_.clear();
    s.deviceById.clear();
    if (s.library && s.library->usable() && s.driverConnected)
        s.library->ReInitCanSystem(lineNumber_);
}

const std::string& CANLine::name() const
{
    return state_->name;
}

void CANLine::setDeviceMaker(DeviceMaker maker)
{
    state_->deviceMaker = maker;
}

OPCDevice* CANLine::deviceById(std::uint16_t idWord) const
{
    auto it = state_->deviceById.find(idWord);
    return it == state_->deviceById.end() ? nullptr : it->second;
}

vornDaAddressSpaceElement* CANLine::lineItem(int key) const
{
    auto it = state_->lineItems.find(key);
    return it == state_->lineItems.end() ? nullptr : it->second;
}

bool CANLine::queueReadFrame(const CanFrame* frame)
{
    State& s = *state_;
    if (!frame)
        return false;
    // This kind comes in as a read request but travels in the write queue, where sendQueuedWrite()
    // treats it apart from the client writes.
    if (frame->kind == WriteKind::LogOnAnswer) {
        // Ahead of the waiting writes, and never dropped for a full read queue.
        {
            std::lock_guard<std::mutex> g(s.writeLock);
            placeWrite(*frame);
        }
        signalWork();
        return true;
    }
    {
        std::lock_guard<std::mutex> g(s.readLock);
        // The size check and the insertion share one lock, so callers on several threads cannot
        // push the queue past its bound: with 4096 requests waiting, the next one is refused and
        // counted.
        if (s.readQueue.size() >= kReadQueueBound) {
            s.droppedReads.fetch_add(1);
            return false;
        }
        s.readQueue.push_back(*frame);
    }
    signalWork();
    return true;
}

void CANLine::queueWriteFrame(const CanFrame* frame)
{
    State& s = *state_;
    if (!frame)
        return;
    {
        std::lock_guard<std::mutex> g(s.writeLock);
        placeWrite(*frame);
    }
    signalWork();
}

bool CANLine::queueComposedWrite(std::shared_ptr<ComposedWrite> write)
{
    State& s = *state_;
    if (!write)
        return false;
    {
        // The entry carries the frame, whose kind decides its place, and the shared write itself,
        // by which sendQueuedFrame() knows to read the device's word first.
        std::lock_guard<std::mutex> g(s.writeLock);
        placeWrite(write->writeFrame(), write);
    }
    signalWork();
    return true;
}

// To be asked before a client write is queued, because queueWriteFrame() and queueComposedWrite()
// do not look at the bound themselves. It reserves no place; a refusal is only counted here and
// logged later by reportOverflow().
bool CANLine::admitWrite()
{
    State& s = *state_;
    {
        std::lock_guard<std::mutex> g(s.writeLock);
        if (s.writeQueue.size() < kWriteQueueBound)
            return true;
    }
    s.refusedWrites.fetch_add(1);
    return false;
}

// The counter changes under the lock so that the send thread, which noted its value before its
// step, notices work that came in during the step and does not fall asleep over it.
void CANLine::signalWork()
{
    State& s = *state_;
    {
        std::lock_guard<std::mutex> g(s.wakeLock);
        ++s.workSeq;
    }
    s.sendWake.notify_one();
}

bool CANLine::sendFrame(CanFrame& frame)
{
    CANLibrary* lib = state_->library.get();
    if (!connected || !lib || !lib->usable())
        return false;
    // The pause is slept on the calling thread, so callers should hold none of the queue locks
    // here, or other threads could not queue frames meanwhile.
    int pause = lib->sendPauseMs(canid::line(frame.idWord));
    if (pause > 0)
        platform::sleepMs(static_cast<unsigned>(pause));
    frame.resetTimeText();
    const bool taken = lib->Write2Can(frame.idWord, frame.buffer(), frame.timeText) != 0;
    // An answer may follow: the receive thread stops waiting.
    State& s = *state_;
    {
        std::lock_guard<std::mutex> g(s.wakeLock);
        ++s.sendSeq;
    }
    s.receiveWake.notify_one();
    return taken;
}

// A key without an item does nothing, which is the case for each key until buildAddressSpace() has
// run. Otherwise the value gets good quality and the present time.
void CANLine::setItem(int key, opctk::Variant value)
{
    if (vornDaAddressSpaceElement* item = lineItem(key)) {
        opctk::DateTime now(platform::nowFileTime());
        item->updateValue(std::move(value), opctk::QUALITY_GOOD, &now);
    }
}

// Must run before start(): the poll timing divides the cycle by the sizes of the lists filled
// here. Returns -1 when the creator, the parent or the new folder is missing, otherwise 0.
int CANLine::buildAddressSpace(vornCreator* creator, opctk::DaAddressSpaceElement* parent)
{
    State& s = *state_;
    if (!creator || !parent)
        return -1;
    creator->currentLogFile = &logFile_;
    // The server has settled the line's name among the lines; the devices
    // are settled here among themselves.
    logFile_.setBaseName(displayName);
    if (s.config) {
        // Nodes without a path (stand-ins) have no entry to settle.
        std::vector<OPCDevice*> named;
        std::vector<std::string> paths;
        for (OPCDevice* device : devices_) {
            if (!device->path.empty()) {
                named.push_back(device);
                paths.push_back(device->path);
            }
        }
        // The paths were collected in step with the named devices, so the name at an index belongs
        // to the device at the same index.
        const std::vector<std::string> names = s.config->settleSiblingNames(paths);
        for (std::size_t i = 0; i < named.size(); ++i)
            named[i]->displayName = names[i];
    }
    folder = creator->addFolder(parent, displayName);
    if (!folder)
        return -1;

    for (OPCDevice* device : devices_)
        device->buildAddressSpace(creator, folder);
    for (OPCDevice* device : devices_)
        device->fillPollList(s.fastList);
    // The sort is stable, so polls that compare equal keep the order of their devices. The cursor
    // is an index into the sorted list and therefore starts again at 0.
    std::stable_sort(s.fastList.begin(), s.fastList.end(), frameLessByCommand);
    s.fastCursor = 0;
    for (OPCDevice* device : devices_)
        device->fillSlowPollList(s.slowList);
    std::stable_sort(s.slowList.begin(), s.slowList.end(), frameLessByCommand);
    s.slowCursor = 0;

    using namespace opctk;
    auto add = [&](vornDaAddressSpaceElement* item) {
        if (!item)
            return;
        folder->addChild(item);
        s.lineItems[item->key] = item;
    };
    add(creator->createItem("CycleTime", lineitem::kCycleTime, lineitem::kCycleTime, this, VT_UI2,
                            ACCESS_READWRITE, "ms", "update cycle time"));
    add(creator->createItem("RefreshCycleCounter", lineitem::kRefreshCycleCounter,
                            lineitem::kRefreshCycleCounter, this, VT_UI4, ACCESS_READ, "-", "cycle counter"));
    add(creator->createItem("LogLevel", lineitem::kLogLevel, lineitem::kLogLevel, this, VT_UI2,
                            ACCESS_READWRITE, "-", "log level"));
    add(creator->createItem("LogPath", lineitem::kLogPath, lineitem::kLogPath, this, VT_BSTR,
                            ACCESS_READWRITE, "-", "path for log file"));
    add(creator->createDeviceItem("resetCAN", lineitem::kResetCan, lineitem::kResetCan, this, VT_BOOL,
                                  ACCESS_WRITE, "", "reset CAN controller", VT_EMPTY));
    // The counter starts as a UI4, the type from which finishFastCycle() reads it back to add 1.
    setItem(lineitem::kRefreshCycleCounter, Variant::ui4(0));
    setItem(lineitem::kLogLevel, Variant::ui2(0));
    setItem(lineitem::kLogPath, Variant::bstr(""));
    return 0;
}

void CANLine::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!element)
        return;
    State& s = *state_;
    const opctk::Variant& written = element->writtenValue;
    switch (element->key) {
    case lineitem::kCycleTime: {
        // The item holds the time of a whole pass, while the send thread works with the time
        // between two polls. A capped value of 1000 ms over 20 fast polls gives one poll every 50
        // ms. With an empty list there is nothing to divide by, and the due time is put out of
        // reach.
        const double capped = std::min(clampToUI2(written.toDouble()), linetiming::kCycleTimeCapMs);
        if (!s.fastList.empty()) {
            s.fastPeriod.store(capped / static_cast<double>(s.fastList.size()));
        } else {
            s.fastPeriod.store(capped);
            s.fastDue.store(linetiming::kNever);
        }
        signalWork();
        break;
    }
    case lineitem::kLogLevel: {
        const std::uint16_t level = clampToUI2(written.toDouble());
        logFile_.setLevel(level);
        // Writes the clamped level back to the item, so that a client which wrote 70000 reads
        // 65535.
        setItem(lineitem::kLogLevel, opctk::Variant::ui2(level));
        break;
    }
    case lineitem::kLogPath: {
        // The server writes its log with its own rights: only its own user
        // or root may say where.
        if (!opctk::mayAdminister(element->writer)) {
            element->refuseWrite(WriteRefusal::NotPermitted);
            logFile_.message(
                "LogPath not changed: the writing client's user (" +
                (element->writer.known ? std::to_string(element->writer.uid) : std::string("unknown")) +
                ") is neither the server's own nor root");
            break;
        }
        const std::string text = written.toText();
        if (!isUsableLogDirectory(text)) {
            logFile_.message("LogPath not changed: the written path is no existing absolute directory");
            break;
        }
        logFile_.setPath(text);
        setItem(lineitem::kLogPath, opctk::Variant::bstr(text));
        break;
    }
    case lineitem::kResetCan:
        // Each non-zero write triggers one reset; a zero, or a line that is not connected, does
        // nothing.
        if (written.isNonZero() && connected && s.library && s.library->usable())
            s.library->ResetCan(lineNumber_);
        break;
    default:
        break;
    }
}

void CANLine::setPolling(bool flag)
{
    polling.store(flag);
    for (OPCDevice* device : devices_)
        device->setPolling(flag);
    // The flags are set before the signal, so the send thread finds them changed when it wakes
    // from a wait without a time limit.
    signalWork();
}

std::string CANLine::statusText()
{
    State& s = *state_;
    if (!connected || !s.library || !s.library->usable()) {
        logFile_.message("NOCOM");
        return "NOCOM";
    }
    char buffer[kStatusTextSize] = {};
    const char* result = s.library->GetCanStatus(lineNumber_, buffer);
    // The last byte is set to zero again after the call, so the text ends within the buffer even
    // when the library filled it up. The caller gets the buffer's text, not the result pointer,
    // which only decides whether the status is logged.
    buffer[kStatusTextSize - 1] = '\0';
    if (!result || std::strcmp(result, "OK") != 0)
        logFile_.message(buffer);
    return buffer;
}

void CANLine::setLiveInsertion(bool flag)
{
    State& s = *state_;
    s.liveInsertion.store(flag);
    if (flag) {
        logFile_.deviceMessage("Switching Live Insertion mode on");
        CanFrame f = liveInsertionFrame(lineNumber_, 0x06);
        sendFrame(f);
    } else {
        logFile_.deviceMessage("Switching Live Insertion mode off");
        // Holds polls back while the controller is reset; the 10 ms give a poll already under way
        // time to finish. Being a count and not a flag, the pause ends only when each holder has
        // taken its share back. Queued frames are not held by it.
        s.pollPause.fetch_add(1);
        platform::sleepMs(10);
        if (connected && s.library && s.library->usable())
            s.library->ResetCan(lineNumber_);
        platform::sleepMs(200);
        CanFrame f = liveInsertionFrame(lineNumber_, 0x00);
        sendFrame(f);
        s.pollPause.fetch_sub(1);
        // During the pause msUntilSendWork() answers kNever, so the send thread may be waiting
        // without a time limit and would not resume polling without this signal.
        signalWork();
    }
    for (OPCDevice* device : devices_)
        device->liveInsertion.store(flag);
}

void CANLine::start()
{
    State& s = *state_;
    // A joinable send thread marks a running line, so a second call changes nothing; a line
    // without devices gets no threads.
    if (devices_.empty() || s.sendThread.joinable())
        return;
    setPollTiming();
    if (s.config) {
        logFile_.setPath(s.config->logPath);
        logFile_.setLevel(s.config->logLevel);
    }
    setItem(lineitem::kLogLevel, opctk::Variant::ui2(logFile_.level()));
    setItem(lineitem::kLogPath, opctk::Variant::bstr(logFile_.path()));
    logFile_.start();
    // Must come before the threads are made: after an earlier stop the flag is still set, and
    // their loops would end at once.
    stopRequested.store(false);
    s.frameWait.rearm();
    s.sendThread = std::thread(&CANLine::sendThreadLoop, this);
    s.receiveThread = std::thread(&CANLine::receiveThreadLoop, this);
    s.watchThread = std::thread(&CANLine::watchThreadLoop, this);
}

// Does nothing on a line that is not running, so the destructor may call it after an earlier stop.
// It must not be called from one of the three threads, since a thread cannot join itself.
void CANLine::stopThreads()
{
    State& s = *state_;
    if (!s.sendThread.joinable())
        return;
    requestStop();
    s.sendThread.join();
    if (s.receiveThread.joinable())
        s.receiveThread.join();
    if (s.watchThread.joinable())
        s.watchThread.join();
}

void CANLine::requestStop()
{
    State& s = *state_;
    {
        // Under the lock, so that no thread misses it between its check and its wait.
        std::lock_guard<std::mutex> g(s.wakeLock);
        CommLine::requestStop();
    }
    s.sendWake.notify_all();
    s.receiveWake.notify_all();
    s.watchWake.notify_all();
    // A receive thread inside the frame wait does not listen to receiveWake and has to be released
    // separately.
    s.frameWait.stop();
}

// While this is true, the receive loop without an event keeps trying at short intervals instead of
// settling into the quiet wait.
bool CANLine::awaitsAnswers() const
{
    for (const OPCDevice* device : devices_)
        if (device->lineState.awaitedAnswers() != 0 || device->writeHold.isHeld() ||
            device->lineState.isComposing())
            return true;
    return false;
}

// Queued entries and a composed write under way give 0 even if their device is busy, because they
// have to be tried again until it is free. A poll that is 5 ms overdue gives -5, which the send
// loop treats like 0.
double CANLine::msUntilSendWork()
{
    State& s = *state_;
    if (s.composing)
        return 0.0;
    {
        std::lock_guard<std::mutex> g(s.writeLock);
        if (!s.writeQueue.empty())
            return 0.0;
    }
    {
        std::lock_guard<std::mutex> g(s.readLock);
        if (!s.readQueue.empty())
            return 0.0;
    }
    if (!polling.load() || s.pollPause.load() != 0)
        return linetiming::kNever;
    const double due = std::min(s.fastDue.load(), s.slowDue);
    if (due >= linetiming::kNever)
        return linetiming::kNever;
    // The cap makes the thread look again after kLongestPollWaitMs at the latest, however far off
    // the next poll is.
    return std::min(due - platform::monotonicMs(), static_cast<double>(linetiming::kLongestPollWaitMs));
}

void CANLine::sendThreadLoop()
{
    State& s = *state_;
    auto workSeen = [&s] {
        std::lock_guard<std::mutex> g(s.wakeLock);
        return s.workSeq;
    };
    while (!stopRequested.load()) {
        // Must be read before the step: work queued while sendStep() runs then differs from the
        // noted value, and the wait below ends at once. Read afterwards, that signal would be
        // missed.
        const std::uint64_t seen = workSeen();
        sendStep();
        const double waitMs = msUntilSendWork();
        if (waitMs <= 1.0) {
            platform::sleepMs(1);
            continue;
        }
        std::unique_lock<std::mutex> g(s.wakeLock);
        auto woken = [&] { return s.workSeq != seen || stopRequested.load(); };
        // A limited wait is rounded up to whole milliseconds, 2.3 becoming 3, so that it does not
        // run out just before the poll is due.
        if (waitMs >= linetiming::kNever)
            s.sendWake.wait(g, woken);
        else
            platform::waitFor(s.sendWake, g, static_cast<unsigned>(std::ceil(waitMs)), woken);
    }
}

void CANLine::receiveThreadLoop()
{
    State& s = *state_;
    while (!stopRequested.load()) {
        if (s.frameWait.usable()) {
            // The library's receive event wakes the thread for every frame:
            // it takes all that are queued and waits for the next, never
            // yielding or sleeping in between.
            while (!stopRequested.load() && receiveOne()) {
            }
            // Asked again after the frames were taken: if the event can no longer be used, the
            // next turn goes on to the polling branch below.
            if (!stopRequested.load() && s.frameWait.usable())
                s.frameWait.wait();
            continue;
        }
        std::uint64_t sentBefore;
        {
            // Noted before the library is asked for frames, so that a frame sent in the meantime
            // ends the quiet wait at once and its answer is not left lying.
            std::lock_guard<std::mutex> g(s.wakeLock);
            sentBefore = s.sendSeq;
        }
        bool received = false;
        for (int i = 0; i < 8; ++i) {
            // receiveOne() stands first so that it runs on each of the eight tries; the other way
            // round, the first frame received would keep the rest from being fetched.
            received = receiveOne() || received;
            platform::sleepMs(0);
        }
        if (received || awaitsAnswers()) {
            platform::sleepMs(1);
            continue;
        }
        waitWhileQuiet(sentBefore);
    }
}

void CANLine::waitWhileQuiet(std::uint64_t sentBefore)
{
    State& s = *state_;
    // Until a frame is sent (an answer may follow) or a while has passed.
    std::unique_lock<std::mutex> g(s.wakeLock);
    platform::waitFor(s.receiveWake, g, linetiming::kQuietReceiveWaitMs,
                      [&] { return s.sendSeq != sentBefore || stopRequested.load(); });
}

void CANLine::watchThreadLoop()
{
    State& s = *state_;
    while (!stopRequested.load()) {
        watchStep();
        std::unique_lock<std::mutex> g(s.wakeLock);
        // The period counts from the end of a step, so a long step moves the next one back instead
        // of crowding it. Only a stop request ends the wait early.
        platform::waitFor(s.watchWake, g, linetiming::kWatchPeriodMs,
                          [this] { return stopRequested.load(); });
    }
}
