// Times what one 125 ms refresh tick of the control client reads from its
// current module, through the client's device layer, libOPCbind and the real
// server, with the simulator behind it: a row tick, the module-pass tick and
// the overview sweep, for one 32-channel module. See bench/README.md.
#include "Rig.h"
#include "client/device/OpcController.h"
#include "client/device/OpcCrate.h"
#include "client/device/OpcModule.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vorntest;
using Clock = std::chrono::steady_clock;

namespace {

int envNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Keeps the compiler from dropping reads whose values the bench does not use.
volatile double sink = 0;
template <typename T>
void use(const T& value)
{
    if constexpr (std::is_arithmetic_v<T>)
        sink = sink + double(value);
    else
        sink = sink + double(value.size());
}

// What every tick reads: the connection state of each module and the
// current module's header, control and status words.
void tickHead(OpcModule& m)
{
    use(m.GetModuleSerialNumber());
    use(m.connected());
    use(m.firmwareName());
    use(m.GetModuleSerialNumber());
    use(m.GetModuleControl());
    use(m.GetModuleStatus());
}

// One row of the channel table, as the current row of the table (its extra
// unit texts and bounds included).
void tickRow(OpcModule& m, int row)
{
    use(m.voltageUnit(row));
    use(m.currentUnit(row));
    use(m.FormatVoltage(m.GetChannelVoltageNominal(row)));
    use(m.FormatCurrent(m.GetChannelCurrentNominal(row)));
    use(m.FormatVoltage(m.GetChannelVoltageSet(row)));
    use(m.FormatCurrent(m.GetChannelCurrentSet(row)));
    use(m.FormatVoltage(m.GetChannelVoltageMeasure(row)));
    use(m.FormatCurrent(m.GetChannelCurrentMeasure(row)));
    use(m.GetChannelControl(row));
    use(m.GetChannelStatus(row));
    use(m.GetChannelEventStatus(row));
    use(m.GetChannelEventMask(row));
    use(m.voltageUnit(row));
    use(m.currentUnit(row));
    use(m.GetChannelVoltageIlkMaxSet(row));
    use(m.voltageUnit(row));
    use(m.GetChannelVoltageIlkMinSet(row));
    use(m.voltageUnit(row));
    use(m.GetChannelCurrentIlkMaxSet(row));
    use(m.currentUnit(row));
    use(m.GetChannelCurrentIlkMinSet(row));
    use(m.currentUnit(row));
}

// The module-wide values, read once per pass over the table.
void modulePass(OpcController& c, OpcModule& m)
{
    use(c.statusText());
    use(c.liveInsertionMode());
    for (int column = 0; column < 3; ++column)
        use(m.voltageUnit(0));
    for (int column = 0; column < 3; ++column)
        use(m.currentUnit(0));
    use(m.GetModuleSupplyP5());
    use(m.GetModuleSupplyP12());
    use(m.GetModuleSupplyN12());
    use(m.GetModuleTemperature());
    use(m.GetModuleVoltageLimit());
    use(m.GetModuleCurrentLimit());
    use(m.GetModuleVoltageRampSpeed());
    use(m.GetModuleCurrentRampSpeed());
    use(m.GetModuleEventStatus());
    use(m.GetModuleEventMask());
    use(m.GetModuleRestartTime());
    use(m.GetModuleEventChannelStatus());
    use(m.GetModuleEventChannelMask());
    use(m.GetModuleEventGroupStatus());
    use(m.GetModuleEventGroupMask());
    use(m.GetModuleIlkOutStatus());
    use(m.GetModuleIlkOutControl());
    use(m.GetModuleIlkOutCount());
    use(m.GetModuleIlkOutLastTrigger());
    use(m.GetModuleIlkOutChnActualActive());
    use(m.GetModuleIlkOutChnEverTriggered());
}

// Every channel of the module, while the overview is shown.
void sweep(OpcModule& m)
{
    use(m.GetModuleTemperature());
    for (int ch = 0; ch < m.GetModuleChannelNumber(); ++ch) {
        use(m.GetChannelVoltageMeasure(ch));
        use(m.voltageUnit(ch));
        use(m.GetChannelCurrentMeasure(ch));
        use(m.currentUnit(ch));
        use(m.GetChannelVoltageSet(ch));
        use(m.voltageUnit(ch));
        use(m.GetChannelStatus(ch));
    }
}

struct Result {
    double median, p99, max;
};

Result measure(int ticks, const std::function<void(int)>& tick)
{
    std::vector<double> ms;
    ms.reserve(ticks);
    for (int i = 0; i < ticks + 20; ++i) {
        const auto start = Clock::now();
        tick(i);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i >= 20)  // the first ticks warm up
            ms.push_back(elapsed);
        // The client's ticks are 125 ms apart; a short pause keeps the run short.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.back()};
}

}  // namespace

int main()
{
    const int ticks = envNumber("BENCH_TICKS", 1000);
    const Device crate{0, "crate", 0x600, 0, 0, "480001"};
    const Device module{0, "f24", 0x208, 24, 32, "480123"};

    // As the demo installation: a one-second cycle, log level 1, kV and mA.
    RigOptions options;
    options.devices = {crate, module};
    options.cycleTime = 1000;
    options.logLevel = std::string(1, '1');  // a literal here trips GCC 12's -Wrestrict
    options.voltageUnits = {"class 24 digits 5 kV"};
    options.currentUnits = {"class 24 digits 4 mA"};
    Rig rig(options);
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", rig.failure().c_str());
        return 1;
    }

    OpcController controller(QStringLiteral(VORN_BIN_DIR));
    OpcModule m(&controller, QString::fromStdString(module.prefix()));
    if (!controller.isBound() || m.GetModuleChannelNumber() != 32 ||
        !eventually([&] { return m.connected() && m.GetModuleSerialNumber() == 480123; })) {
        std::fprintf(stderr, "the module did not come up\n");
        return 1;
    }

    struct Kind {
        const char* name;
        std::function<void(int)> tick;
    };
    const std::vector<Kind> kinds = {
        {"row tick",
         [&](int i) {
             tickHead(m);
             tickRow(m, i % 32);
         }},
        {"module-pass tick",
         [&](int) {
             tickHead(m);
             modulePass(controller, m);
             tickRow(m, 0);
         }},
        {"module-pass tick, own units (kV, uA)",
         [&](int) {
             tickHead(m);
             modulePass(controller, m);
             tickRow(m, 0);
         }},
        {"overview sweep (added to a tick)", [&](int) { sweep(m); }},
    };
    std::printf("%d ticks of each kind, one 32-channel module, times in ms\n", ticks);
    std::printf("%-40s %8s %8s %8s\n", "", "median", "p99", "max");
    for (const Kind& k : kinds) {
        const bool own = std::string(k.name).find("own units") != std::string::npos;
        m.setUseControllerUnits(!own);
        m.setVoltageUnit("kV");
        m.setCurrentUnit("uA");
        const Result r = measure(ticks, k.tick);
        std::printf("%-40s %8.3f %8.3f %8.3f\n", k.name, r.median, r.p99, r.max);
    }
    const std::string problem = rig.stop();
    if (!problem.empty())
        std::fprintf(stderr, "%s\n", problem.c_str());
    return 0;
}
