/*
 * Plays the CAN library for the tests: plain functions in the library's form work on one global
 * bus, and makeFakeLibrary puts them into the table a line calls through. Tests set results and
 * queue incoming frames on the bus, let the line run, then compare copies of the recorded calls
 * and sent frames. The bus mutex is not recursive, so a function that both records and locks calls
 * record first. An eventfd tells a waiting reader that frames have come in.
 */
#include "FakeCanLibrary.h"

#include <algorithm>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Takes the bus lock itself, so a caller must not be holding it.
void record(const char* name)
{
    std::lock_guard<std::mutex> g(fakeBus().lock);
    fakeBus().calls.emplace_back(name);
}

bool connectDriver(int hardwareType)
{
    record("ConnectCANHw2Driver");
    (void)hardwareType;
    return fakeBus().connectResult;
}

bool initCan(std::uint8_t line, std::uint8_t bitRate, void* window, char* appName)
{
    record("InitCan");
    FakeCanBus& bus = fakeBus();
    std::lock_guard<std::mutex> g(bus.lock);
    bus.initLine = line;
    bus.initBitRate = bitRate;
    bus.initWindow = window;
    // The length is bounded, so a name that fills its buffer without a closing zero is not read
    // past 256 bytes.
    bus.initAppName = std::string(appName, strnlen(appName, 256));
    return bus.initResult;
}

void reInitSystem(std::uint8_t)
{
    record("ReInitCanSystem");
}
void reInitClient(std::uint8_t)
{
    record("ReInitCanClient");
}
void logOnOff(std::uint16_t, int)
{
    record("LogOnOff");
}

// buffer[0] is the data length and the data follows it; more than 8 bytes are cut to the 8 a CAN
// frame can hold. A refused frame still shows up in the calls, but not in the sent frames.
int write2Can(std::uint16_t idWord, const std::uint8_t* buffer, char* timeText)
{
    record("Write2Can");
    SentFrame f;
    f.idWord = idWord;
    f.bytes.assign(buffer + 1, buffer + 1 + std::min<std::uint8_t>(buffer[0], 8));
    f.timeText = timeText;
    std::lock_guard<std::mutex> g(fakeBus().lock);
    if (!fakeBus().takesFrames)
        return 0;  // as the library answers while its bus is gone
    fakeBus().sent.push_back(std::move(f));
    return 1;
}

void canDelay(unsigned)
{
    record("CanDelay");
}
void canDelayUS(unsigned)
{
    record("CanDelayUS");
}

// Hands out the bare pointer, so a test that sets its own version must keep the text alive.
const char* dllVersion()
{
    record("GetDLLVer");
    return fakeBus().version;
}

const char* canStatus(std::uint8_t, char* text)
{
    record("GetCanStatus");
    std::lock_guard<std::mutex> g(fakeBus().lock);
    // The caller's buffer must have room for 128 bytes; a longer status is cut.
    std::snprintf(text, 128, "%s", fakeBus().status.c_str());
    return text;
}

// Not recorded by name, as are readFrame and armReceiveEvent, so call lists in the tests do not
// contain them.
int hwParam(std::uint8_t, int)
{
    std::lock_guard<std::mutex> g(fakeBus().lock);
    return fakeBus().hardwareParameter;
}

void resetCan(std::uint8_t)
{
    record("ResetCan");
    // The hook is copied under the lock and run after its release, so it may itself call bus
    // methods that lock, such as receive.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(fakeBus().lock);
        hook = fakeBus().onReset;
    }
    if (hook)
        hook();
}

bool readFrame(std::uint8_t, std::uint32_t* idWord, std::uint8_t* buffer, char* timeText,
               platform::FileTime* time)
{
    FakeCanBus& bus = fakeBus();
    std::lock_guard<std::mutex> g(bus.lock);
    // Attempts on an empty queue count too.
    ++bus.readAttempts;
    if (bus.incoming.empty())
        return false;
    ReceivedFrame f = bus.incoming.front();
    bus.incoming.pop_front();
    *idWord = f.idWord;
    // Same layout as for sending: length first, then the data.
    buffer[0] = static_cast<std::uint8_t>(f.bytes.size());
    std::copy(f.bytes.begin(), f.bytes.end(), buffer + 1);
    // The time text is optional; a null pointer leaves it out and is not counted.
    if (timeText) {
        std::snprintf(timeText, 20, "12:00:00.000");
        ++bus.timeTextsAsked;
    }
    *time = f.time;
    return true;
}

void setEvent(int fd)
{
    // An eventfd takes writes of eight bytes, which are added to its counter.
    const std::uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0) {
        // The counter cannot overflow in a test.
    }
}

int armReceiveEvent(std::uint8_t)
{
    FakeCanBus& bus = fakeBus();
    std::lock_guard<std::mutex> g(bus.lock);
    ++bus.receiveArms;
    // Arms only while the queue is empty. With frames already waiting the event is set at once,
    // since no later receive might come to set it.
    bus.receiveArmed = bus.incoming.empty();
    if (!bus.receiveArmed)
        setEvent(bus.receiveEvent);
    return bus.receiveEvent;
}

}  // namespace

// Nonblocking, so that the read in reset returns at once when the event is not set.
FakeCanBus::FakeCanBus() : receiveEvent(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeCanBus& fakeBus()
{
    static FakeCanBus bus;
    return bus;
}

void FakeCanBus::reset()
{
    std::lock_guard<std::mutex> g(lock);
    connectResult = initResult = true;
    version = "fake 1.0";
    status = "OK";
    takesFrames = true;
    hardwareParameter = 0;
    incoming.clear();
    readAttempts = 0;
    calls.clear();
    sent.clear();
    initAppName.clear();
    initLine = initBitRate = -1;
    initWindow = nullptr;
    onReset = nullptr;
    receiveArmed = false;
    receiveArms = 0;
    // Reading takes the counter back to zero; otherwise an event from an earlier test would wake
    // the next reader.
    std::uint64_t counter = 0;
    if (::read(receiveEvent, &counter, sizeof counter) < 0) {
        // Not set: nothing to clear.
    }
}

// Returns a copy made under the lock, so the caller can compare it while the line goes on sending.
std::vector<SentFrame> FakeCanBus::sentFrames()
{
    std::lock_guard<std::mutex> g(lock);
    return sent;
}

std::vector<std::string> FakeCanBus::callNames()
{
    std::lock_guard<std::mutex> g(lock);
    return calls;
}

void FakeCanBus::receive(std::uint32_t idWord, std::vector<std::uint8_t> bytes, platform::FileTime time)
{
    std::lock_guard<std::mutex> g(lock);
    incoming.push_back({idWord, std::move(bytes), time});
    // Only the first frame after arming sets the event. Of three frames queued in a row, the
    // second and third find it disarmed and are just queued.
    if (receiveArmed) {
        receiveArmed = false;
        setEvent(receiveEvent);
    }
}

std::unique_ptr<CANLibrary> makeFakeLibrary(bool withReceiveEvent)
{
    auto lib = std::make_unique<CANLibrary>();
    lib->ConnectCANHw2Driver = connectDriver;
    lib->InitCan = initCan;
    lib->ReInitCanSystem = reInitSystem;
    lib->ReInitCanClient = reInitClient;
    lib->LogOnOff = logOnOff;
    lib->Write2Can = write2Can;
    lib->CanDelay = canDelay;
    lib->CanDelayUS = canDelayUS;
    lib->GetDLLVer = dllVersion;
    lib->GetCanStatus = canStatus;
    lib->GetCanHwParam = hwParam;
    lib->ResetCan = resetCan;
    lib->ReadfBuffFTime = readFrame;
    if (withReceiveEvent)
        lib->GetCanRxEvent = armReceiveEvent;
    // Marked once the table is filled; a table without this mark counts as not loaded.
    lib->markLoaded();
    return lib;
}

// The time text stays empty, which does not matter, as comparing sent frames looks only at id word
// and bytes.
SentFrame frameOf(std::uint16_t idWord, std::vector<std::uint8_t> bytes)
{
    SentFrame f;
    f.idWord = idWord;
    f.bytes = std::move(bytes);
    return f;
}

CanFrame makeFrame(std::uint16_t idWord, std::vector<std::uint8_t> bytes, int expectedAnswers)
{
    CanFrame f;
    f.idWord = idWord;
    f.length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.data);
    f.expectedAnswers = expectedAnswers;
    return f;
}
