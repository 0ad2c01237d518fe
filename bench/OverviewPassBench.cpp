// Times the control client's busiest refresh tick with the System Overview
// open: the module pass, which sweeps every channel of every module into the
// overview, on many 32-channel modules (BENCH_MODULES, default 8) that the
// simulator plays, through the whole main window, the OPC device layer,
// libOPCbind and the real server. Also counts the requests the tick sends to
// the server. See bench/README.md.
#include <QApplication>

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Rig.h"
#include "client/device/BaseModule.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"

using namespace vorntest;
using Clock = std::chrono::steady_clock;

namespace {

// Atomic because send() below can be called from several threads at once.
std::atomic<long> sends{0};       // by the window's thread
std::atomic<long> otherSends{0};  // by other threads: the pass's read ahead
// Until main() sets it, this equals no running thread's id, so an earlier send counts as another
// thread's.
std::thread::id windowThread;

int envNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Keeps refreshes out of the processEvents() calls, so that the pass counter and the request
// counts see only ticks made by main().
class ManualTimer : public TickTimer {
public:
    using TickTimer::TickTimer;
    void start() override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

struct Percentiles {
    double median = 0, p99 = 0, max = 0;
    size_t count = 0;
};

// Serves times and request counts alike; an empty list gives zeros.
Percentiles percentiles(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // Of 20 values the median is values[10] and the 99th percentile values[19], the largest. Up to
    // 100 values, p99 and max are therefore the same; more passes are needed to tell them apart.
    auto at = [&](double q) {
        return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
    };
    return {at(0.5), at(0.99), values.back(), values.size()};
}

void print(const char* name, const Percentiles& p)
{
    std::printf("%-34s %6zu %9.2f %9.2f %9.2f\n", name, p.count, p.median, p.p99, p.max);
}

}  // namespace

// Every request of libOPCbind leaves through send(): the bench counts them.
extern "C" ssize_t send(int fd, const void* data, size_t size, int flags)
{
    using Send = ssize_t (*)(int, const void*, size_t, int);
    // This definition takes the place of the C library's, so the real one is looked up as the next
    // in the search order; calling send() by name here would recurse without end. The static is
    // initialised once, also when threads arrive together.
    static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
    // Counts calls, not bytes or successes: a request sent in two pieces would count as two.
    if (std::this_thread::get_id() == windowThread)
        ++sends;
    else
        ++otherSends;
    return real(fd, data, size, flags);
}

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    windowThread = std::this_thread::get_id();
    // The cap keeps the modules' addresses between 0x200 and 0x200 + 8 * 63 = 0x3F8, clear of the
    // crate's 0x600.
    const int moduleCount = std::min(64, envNumber("BENCH_MODULES", 8));
    const int passCount = envNumber("BENCH_PASSES", 20);

    RigOptions options;
    options.devices = {{0, "crate", 0x600, 0, 0, "480001"}};
    for (int m = 0; m < moduleCount; ++m)
        options.devices.push_back({0, "f24", 0x200 + 8 * m, 24, 32, std::to_string(481000 + m)});
    options.cycleTime = 1000;
    options.logLevel = std::string(1, '1');
    options.voltageUnits = {"class 24 digits 5 kV"};
    options.currentUnits = {"class 24 digits 4 mA"};
    Rig rig(options);
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", rig.failure().c_str());
        return 1;
    }

    VornControlEnvironment environment{std::make_shared<OpcDeviceFactory>(VORN_BIN_DIR),
                                       [](QObject* parent) { return new ManualTimer(parent); },
                                       {"vornOpcControl"}};
    auto owned = std::make_unique<VornControl>(std::move(environment));
    VornControl& window = *owned;
    window.show();
    bool passTick = false;
    QObject::connect(&window, &VornControl::updateModuleSupplyP5, [&] { passTick = true; });
    // The module count is compared first, so a wrong one fails at once instead of after up to 120
    // seconds of polling.
    const bool allUp = window.moduleCount() == moduleCount &&
                       eventually(
                           [&] {
                               window.refreshTimerUpdate();
                               QCoreApplication::processEvents();
                               // Every module must have left the connecting state, but only the
                               // first has to be connected, as it is the one whose channel count
                               // is checked.
                               for (int m = 0; m < moduleCount; ++m)
                                   if (window.moduleState(m) == VornControl::Connecting)
                                       return false;
                               return window.moduleState(0) == VornControl::Connected &&
                                      window.currentModule()->GetModuleChannelNumber() == 32;
                           },
                           std::chrono::seconds(120));
    if (!allUp) {
        std::fprintf(stderr, "the modules did not come up (%d listed)\n", window.moduleCount());
        return 1;
    }
    // Opened only once the modules are up, so the wait above runs without the overview.
    window.on_actionModuleOverview_triggered();

    std::vector<double> passMs, passSends, rowMs;
    int passes = 0;
    long otherSendsBefore = 0;
    // The loop counts passes, not ticks: 20 passes asked for means 21 made, the first unrecorded.
    // How many row ticks are recorded depends on how often the window makes a pass.
    for (int tick = 0; passes < passCount + 1; ++tick) {
        passTick = false;
        // Only the window thread's counter is compared around the tick, so requests that other
        // threads send meanwhile do not blur this figure.
        const long sentBefore = sends.load();
        const auto start = Clock::now();
        window.refreshTimerUpdate();
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double sent = double(sends.load() - sentBefore);
        // The other threads' count starts after the first pass. It is taken over the whole
        // remaining run, because their requests may fall between ticks rather than inside the pass
        // they serve.
        if (passTick && ++passes == 1)
            otherSendsBefore = otherSends.load();
        if (passTick && passes > 1) {  // the first pass warms up
            passMs.push_back(elapsed);
            passSends.push_back(sent);
        } else if (!passTick && passes > 0) {
            // Row ticks before the first pass are dropped as warm-up too.
            rowMs.push_back(elapsed);
        }
        // Pending window events are handled after the clock and the counter were read, so they add
        // nothing to the tick's figures.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("%d modules of 32 channels, overview open, %d module passes; ms, requests\n", moduleCount,
                passCount);
    std::printf("%-34s %6s %9s %9s %9s\n", "", "ticks", "median", "p99", "max");
    print("module-pass tick, ms", percentiles(passMs));
    print("module-pass tick, requests", percentiles(passSends));
    print("row tick, ms", percentiles(rowMs));
    // An average over the recorded passes: 60 requests in 20 passes print as 3.00.
    std::printf("%-34s %6d %9.2f\n", "read ahead, requests per pass", passCount,
                double(otherSends.load() - otherSendsBefore) / passCount);
    // Destroyed while the server still runs; the rig is stopped only afterwards.
    owned.reset();
    const std::string problem = rig.stop();
    if (!problem.empty())
        std::fprintf(stderr, "%s\n", problem.c_str());
    return 0;
}
