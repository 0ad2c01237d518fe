// Times one 125 ms refresh tick of the whole control client: the main window
// itself (offscreen), its table, labels and the dialogs its signals feed, on
// the OPC device layer, libOPCbind, the real server and the simulator, with one
// 32-channel module. See bench/README.md.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Unset, non-numeric, zero and negative settings all give the fallback, so BENCH_TICKS=0 still
// runs 1000 ticks. Text after leading digits is ignored: "50x" counts as 50.
int envNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// The window's timers never run by themselves: the bench calls the tick.
class ManualTimer : public TickTimer {
public:
    using TickTimer::TickTimer;
    // With this empty, the processEvents() call between two measurements cannot start a refresh
    // from such a timer, which would run outside the timed part.
    void start() override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

struct Percentiles {
    double median = 0, p99 = 0, max = 0;
    size_t count = 0;
};

// Takes its own copy, so sorting leaves the caller's samples in the order they were taken. Without
// samples it returns zeros, since there is no last element to read.
Percentiles percentiles(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    // The rank is cut down to a whole index: of 1000 values the median is ms[500] and the 99th
    // percentile ms[990]. The cap keeps q = 1 inside the vector.
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.back(), ms.size()};
}

void print(const char* name, const Percentiles& p)
{
    std::printf("%-44s %6zu %8.3f %8.3f %8.3f\n", name, p.count, p.median, p.p99, p.max);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Must come before the QApplication, which picks its platform when constructed. A platform
    // already set in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int ticks = envNumber("BENCH_TICKS", 1000);
    const Device crate{0, "crate", 0x600, 0, 0, "480001"};
    const Device module{0, "f24", 0x208, 24, 32, "480123"};

    // As the demo installation: a one-second cycle, log level 1, kV and mA.
    RigOptions options;
    options.devices = {crate, module};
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
    // Held by pointer so that the window can be destroyed at a chosen point, ahead of the rig; the
    // reference below is only a shorthand.
    auto owned = std::make_unique<VornControl>(std::move(environment));
    VornControl& window = *owned;
    window.show();
    bool passTick = false;
    // This signal is taken as the mark of a module pass. The lambda runs directly in the emitting
    // call, so the flag is already set when refreshTimerUpdate() returns.
    QObject::connect(&window, &VornControl::updateModuleSupplyP5, [&] { passTick = true; });
    // The condition must call the refresh itself, as no timer does it while waiting. A wrong
    // module count fails at once, without the wait.
    if (window.moduleCount() != 1 || !eventually([&] {
            window.refreshTimerUpdate();
            return window.moduleState(0) == VornControl::Connected &&
                   window.currentModule()->GetModuleChannelNumber() == 32;
        })) {
        std::fprintf(stderr, "the module did not come up\n");
        return 1;
    }

    struct Scenario {
        const char* name;
        std::function<void()> prepare;
    };
    // The scenarios build on each other: nothing closes what an earlier one opened, so the
    // overview is timed with the five dialogs still open. Changing the order changes what is
    // measured.
    const std::vector<Scenario> scenarios = {
        {"window only", [] {}},
        {"with the module and channel dialogs open",
         [&] {
             window.on_actionSuppliesAndTemperature_triggered();
             window.on_actionStatusControl_triggered();
             window.on_actionModuleStatusControl_triggered();
             window.on_actionBounds_triggered();
             window.on_actionInterlockOut_triggered();
         }},
        {"and the overview (every channel each pass)", [&] { window.on_actionModuleOverview_triggered(); }},
    };
    std::printf("%d ticks per scenario, one 32-channel module, times in ms\n", ticks);
    std::printf("%-44s %6s %8s %8s %8s\n", "", "ticks", "median", "p99", "max");
    for (const Scenario& scenario : scenarios) {
        scenario.prepare();
        std::vector<double> all, rows, passes;
        // With 1000 ticks the loop runs 1040 times and records those from i = 40 on.
        for (int i = 0; i < ticks + 40; ++i) {
            passTick = false;
            const auto start = Clock::now();
            window.refreshTimerUpdate();
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (i >= 40) {  // the first ticks warm up
                // Each recorded tick lands here and in exactly one of the other two lists, so the
                // row and pass counts add up to this one.
                all.push_back(elapsed);
                (passTick ? passes : rows).push_back(elapsed);
            }
            // Ticks are 125 ms apart in the program; 5 ms with the events in
            // between keep the run short.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf("%s\n", scenario.name);
        print("  every tick", percentiles(all));
        print("  row ticks", percentiles(rows));
        print("  module-pass ticks", percentiles(passes));
    }
    // The window goes before the rig, so its destructor still finds the server running. The
    // reference to it must not be used after this.
    owned.reset();
    const std::string problem = rig.stop();
    if (!problem.empty())
        std::fprintf(stderr, "%s\n", problem.c_str());
    return 0;
}
