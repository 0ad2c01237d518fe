// Runs the simulator and the server on a virtual CAN bus and measures one
// line under polling: frames per second, the measured fast-pass time
// (CycleTime), the server's CPU and memory, and the time from a client's
// write to its frame on the bus. See bench/README.md.
#include <QCoreApplication>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BusListener.h"
#include "ChildProcess.h"
#include "ProcessStats.h"
#include "opcbind/OPCbind.h"

using namespace benchline;
using namespace std::chrono_literals;
using vorntest::ChildProcess;

namespace {

// The name forms the item paths, as in "can0.ma01.Alive"; the identifier is what measureWrites()
// looks for on the bus.
struct Module {
    std::string name;  // item folder, e.g. ma01
    std::uint16_t identifier = 0;
};

struct Options {
    std::string binDir;
    std::string installDir;
    std::string deviceFile;
    std::string label = "line";
    std::string preload;  // library preloaded into the simulator and the server
    int portBase = 0;
    double seconds = 10;
    double idleSeconds = 5;  // the window with polling off
    int writes = 100;
    std::vector<Module> modules;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_server_line --bin DIR --install DIR --devices FILE --port-base N\n"
                         "         --module NAME=ID [--module NAME=ID ...] [--seconds S] [--writes N]\n"
                         "         [--idle-seconds S] [--label TEXT] [--preload LIBRARY]\n"
                         "  DIR of --bin holds vornsim and vornOPCServer; --install is a server\n"
                         "  installation with registry.ini; the modules are those of line can0.\n"
                         "  --preload: a library preloaded into the simulator and the server.\n");
    return 2;
}

// Takes the arguments as pairs of option and value, so a lone last argument fails. A repeated
// option replaces its earlier value, except --module, which adds one more module. A number that
// cannot be read makes std::stoi and its relatives throw, which the catch turns into false.
bool parseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        try {
            if (arg == "--bin")
                o->binDir = value;
            else if (arg == "--install")
                o->installDir = value;
            else if (arg == "--devices")
                o->deviceFile = value;
            else if (arg == "--label")
                o->label = value;
            else if (arg == "--preload")
                o->preload = value;
            else if (arg == "--port-base")
                o->portBase = std::stoi(value);
            else if (arg == "--seconds")
                o->seconds = std::stod(value);
            else if (arg == "--idle-seconds")
                o->idleSeconds = std::stod(value);
            else if (arg == "--writes")
                o->writes = std::stoi(value);
            else if (arg == "--module") {
                // Base 0 lets the prefix choose the base: ma01=0x101 and ma01=257 give the same
                // identifier.
                const std::size_t eq = value.find('=');
                if (eq == std::string::npos)
                    return false;
                o->modules.push_back({value.substr(0, eq), static_cast<std::uint16_t>(std::stoul(
                                                               value.substr(eq + 1), nullptr, 0))});
            } else
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Zero writes is allowed and leaves out the write tests; both windows must be longer than 0.
    return !o->binDir.empty() && !o->installDir.empty() && !o->deviceFile.empty() && o->portBase > 0 &&
           o->portBase < 65535 && !o->modules.empty() && o->seconds > 0 && o->idleSeconds > 0 &&
           o->writes >= 0;
}

struct Stats {
    std::size_t count = 0;
    double min = 0, median = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
};

// Takes the vector by value because it sorts it. An empty sample returns zeros with count 0, which
// keeps front() and the division by the size away from an empty vector.
Stats statsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    // The nearest sample, without interpolation: for 100 values the median is v[50] (0.5 * 99 +
    // 0.5 = 50) and p99 is v[98] (98.01 + 0.5 = 98.51, cut to 98). For an even count the median is
    // the upper of the two middle values.
    auto at = [&v](double p) {
        return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
    };
    s.count = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = at(0.5);
    s.p90 = at(0.9);
    s.p99 = at(0.99);
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / static_cast<double>(v.size());
    return s;
}

void printStats(const char* what, const char* unit, const Stats& s)
{
    std::printf("%-44s n=%zu  min %.2f  median %.2f  p90 %.2f  p99 %.2f  max %.2f %s\n", what, s.count, s.min,
                s.median, s.p90, s.p99, s.max, unit);
}

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Mean duration of the 1 ms sleep that paces the server's send thread.
double measuredStepMs()
{
    // Many sleeps average out the jitter of single ones; the result is 1 ms plus the usual wake-up
    // delay of this machine.
    constexpr int kSteps = 500;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSteps; ++i)
        std::this_thread::sleep_for(1ms);
    return msSince(start, Clock::now()) / kSteps;
}

// Checks the condition every 50 ms. The last check after the deadline catches a condition that
// came true during the final sleep, and gives a zero time-out one check.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

struct SimCounts {
    std::uint64_t received = 0;  // frames the devices took: the server's
    std::uint64_t sent = 0;      // frames the devices sent
};

// The simulator or the server, with the console status window (no DISPLAY)
// and the library to preload, if any.
ChildProcess::Options childOptions(const std::string& program, std::vector<std::string> arguments,
                                   const std::string& preload, const std::string& errorFile)
{
    ChildProcess::Options options;
    options.program = program;
    options.args = std::move(arguments);
    options.unsetEnv = {"DISPLAY"};
    if (!preload.empty())
        options.env["LD_PRELOAD"] = preload;
    options.stderrFile = errorFile;
    return options;
}

// Waits for a line of standard output that starts with `prefix`.
bool waitForLine(ChildProcess& child, const std::string& prefix, std::chrono::milliseconds limit,
                 std::string* line = nullptr)
{
    // One deadline for the whole search: each line that does not match leaves less time for the
    // next, so a steady output of other lines cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const auto text = child.nextLine(left);
        if (!text)
            return false;
        if (text->rfind(prefix, 0) == 0) {
            if (line)
                *line = *text;
            return true;
        }
    }
}

// A command to the simulator and its answer line ("ok ..."); empty on time-out.
std::string simCommand(ChildProcess& sim, const std::string& text)
{
    std::string answer;
    if (!sim.sendLine(text) || !waitForLine(sim, "ok", 3s, &answer))
        return {};
    return answer;
}

// SIGTERM, then SIGKILL when the child has not ended within the limit; its exit code or -1.
int stopChild(ChildProcess& child, std::chrono::milliseconds limit)
{
    child.sendSignal(SIGTERM);
    const int code = child.wait(limit);
    // Still running here means that the limit passed, so what wait() returned is not an exit code.
    if (child.running()) {
        child.kill();
        return -1;
    }
    return code;
}

// Reads the simulator's running totals from an answer such as "ok received 1200 sent 1180". A
// time-out gives an empty answer, from which sscanf converts nothing, so the result is false and
// the counts stay as they were.
bool simCounts(ChildProcess& sim, SimCounts* counts)
{
    const std::string answer = simCommand(sim, "frames");
    unsigned long long received = 0, sent = 0;
    if (std::sscanf(answer.c_str(), "ok received %llu sent %llu", &received, &sent) != 2)
        return false;
    counts->received = received;
    counts->sent = sent;
    return true;
}

std::uint32_t cycleCounter(bool* ok)
{
    return Getuw32Value("can0.RefreshCycleCounter", ok);
}

// Writes `item` `count` times and finds each write frame on the bus: the first
// frame after the call began with the module's identifier and the data prefix.
// When `readBack` is set, the answer to the read-back (same prefix) is awaited
// too, so that it cannot pass for the next write's frame.
void measureWrites(BusListener& bus, const std::string& title, const std::string& item,
                   std::uint16_t identifier, std::vector<std::uint8_t> prefix, bool readBack, int count)
{
    std::vector<double> toFrame, call;
    int missing = 0;
    // A fixed seed repeats the same series of pauses in each run. Pauses of 10 to 30 ms vary the
    // point in the server's polling at which a write arrives.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gapMs(10, 30);
    auto match = [&](const SeenFrame& f) {
        return f.identifier == identifier && f.length >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), f.data.begin());
    };
    for (int i = 0; i < count; ++i) {
        // Steps from 0.100 to 0.199 and starts again after 100 writes, so neighbouring writes
        // carry different values.
        const float value = 0.1f + 0.001f * static_cast<float>(i % 100);
        // Drops what is left from the previous write and turns keeping on. It must come before the
        // write, or a quick frame could pass while the listener keeps none.
        bus.keepFramesFrom(Clock::now());
        const Clock::time_point begin = Clock::now();
        SetFloatValue(item.c_str(), value);
        const Clock::time_point returned = Clock::now();
        SeenFrame frame;
        if (bus.waitFor(begin, match, 1000ms, &frame)) {
            // Both times start at `begin`, on the same steady clock as the listener's stamp. The
            // frame can be on the bus before the call returns, so the first may be the smaller
            // one.
            toFrame.push_back(msSince(begin, frame.at));
            call.push_back(msSince(begin, returned));
            if (readBack) {
                // waitFor() has dropped everything up to the write frame, so the next match is a
                // later frame. Its absence is not counted; the wait just ends after 300 ms.
                SeenFrame answer;
                bus.waitFor(frame.at, match, 300ms, &answer);
            }
        } else {
            // A missing write enters neither list, so n in the two result lines is the count less
            // the missing ones.
            ++missing;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
    }
    std::printf("%s\n", title.c_str());
    printStats("  call to frame on the bus", "ms", statsOf(toFrame));
    printStats("  call to the write's return", "ms", statsOf(call));
    if (missing)
        std::printf("  %d writes without a frame within 1 s\n", missing);
}

// Frames, bits, passes and CPU seconds are increases over the window. The memory figures and the
// thread count are plain readings, and hwm is the peak since the process started, not since the
// window did.
struct Window {
    double seconds = 0;
    SimCounts sim;
    BusTotals bus;
    std::uint32_t passes = 0;
    double serverCpu = 0, simCpu = 0;
    std::uint64_t rssStart = 0, rssMax = 0, rssEnd = 0, hwm = 0;
    unsigned threads = 0;
    std::vector<double> cycleTimes;
    std::map<pid_t, ThreadSample> threadsStart, threadsEnd;
};

// Samples the counters before and after the window and stores the differences. Each counter is
// read on the same side of the time stamp at both ends (the simulator's after it, the rest
// before), so the small delays between the reads largely cancel out. False when a process sample,
// the pass counter or the simulator's answer is missing at either end.
bool measureWindow(const Options& o, ChildProcess& sim, ChildProcess& server, BusListener& bus, Window* w)
{
    bool ok = false;
    SimCounts sim0, sim1;
    const auto server0 = sampleProcess(static_cast<pid_t>(server.pid()));
    const auto simProc0 = sampleProcess(static_cast<pid_t>(sim.pid()));
    w->threadsStart = sampleThreads(static_cast<pid_t>(server.pid()));
    const BusTotals bus0 = bus.totals();
    const std::uint32_t passes0 = cycleCounter(&ok);
    const Clock::time_point start = Clock::now();
    if (!server0 || !simProc0 || !ok || !simCounts(sim, &sim0))
        return false;
    w->rssStart = w->rssMax = server0->rssKiB;
    const Clock::time_point end = start + std::chrono::milliseconds(static_cast<long>(o.seconds * 1000));
    while (Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        // A failed read only loses one sample; the window goes on.
        const unsigned short cycle = Getuw16Value("can0.CycleTime", &ok);
        if (ok)
            w->cycleTimes.push_back(cycle);
        if (const auto s = sampleProcess(static_cast<pid_t>(server.pid())))
            w->rssMax = std::max(w->rssMax, s->rssKiB);
    }
    const std::uint32_t passes1 = cycleCounter(&ok);
    const BusTotals bus1 = bus.totals();
    const auto server1 = sampleProcess(static_cast<pid_t>(server.pid()));
    const auto simProc1 = sampleProcess(static_cast<pid_t>(sim.pid()));
    w->threadsEnd = sampleThreads(static_cast<pid_t>(server.pid()));
    const Clock::time_point stop = Clock::now();
    if (!ok || !server1 || !simProc1 || !simCounts(sim, &sim1))
        return false;
    w->seconds = msSince(start, stop) / 1000.0;
    w->sim = {sim1.received - sim0.received, sim1.sent - sim0.sent};
    w->bus = {bus1.frames - bus0.frames, bus1.bits - bus0.bits, bus1.unstuffedBits - bus0.unstuffedBits};
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 4 is 10 passes.
    w->passes = passes1 - passes0;
    w->serverCpu = server1->cpuSeconds - server0->cpuSeconds;
    w->simCpu = simProc1->cpuSeconds - simProc0->cpuSeconds;
    w->rssEnd = server1->rssKiB;
    w->rssMax = std::max(w->rssMax, w->rssEnd);
    w->hwm = server1->hwmKiB;
    w->threads = server1->threads;
    return true;
}

void printWindow(const Window& w, double stepMs)
{
    const double t = w.seconds;
    const double tx = static_cast<double>(w.sim.received), rx = static_cast<double>(w.sim.sent);
    std::printf("window %.1f s\n", t);
    std::printf("frames: server sent %.0f/s, devices sent %.0f/s, line total %.0f/s (listener saw %.0f/s)\n",
                tx / t, rx / t, (tx + rx) / t, static_cast<double>(w.bus.frames) / t);
    // The figures per pass divide by this count, so without a pass the report ends here, and the
    // CPU and memory lines are left out as well.
    if (w.passes == 0) {
        std::printf("no fast-list pass ended in the window\n");
        return;
    }
    const double passes = w.passes;
    // Comes from the pass counter and the clock, so it can be held against the server's own
    // CycleTime below: 200 passes in 10 s make 50 ms.
    const double passMs = t * 1000.0 / passes;
    std::printf("fast-list passes: %u (%.1f/s), mean pass %.2f ms\n", w.passes, passes / t, passMs);
    printStats("CycleTime item, sampled every 100 ms", "ms", statsOf(w.cycleTimes));

    const double txPerPass = tx / passes, rxPerPass = rx / passes;
    const double meanBits =
        w.bus.frames ? static_cast<double>(w.bus.bits) / static_cast<double>(w.bus.frames) : 0;
    const double bitsPerPass = static_cast<double>(w.bus.bits) / passes;
    std::printf("per pass: %.1f frames sent by the server, %.1f answers; %.0f bits on the wire "
                "(%.1f bits a frame with stuffing, %.1f without)\n",
                txPerPass, rxPerPass, bitsPerPass, meanBits,
                w.bus.frames ? static_cast<double>(w.bus.unstuffedBits) / static_cast<double>(w.bus.frames)
                             : 0);
    std::printf("ceilings of a pass (lower bounds of CycleTime):\n");
    // Only the server's frames set this time, one to a step: 40 frames at 1.06 ms take 42.4 ms,
    // and with 40 answers the line carries 80 / 42.4 * 1000 = 1887 frames/s.
    std::printf("  one frame per send step (%.3f ms a step here): %.1f ms -> %.0f line frames/s\n", stepMs,
                txPerPass * stepMs, (txPerPass + rxPerPass) / (txPerPass * stepMs) * 1000.0);
    // 1 kbit/s is 1 bit per ms, so bits divided by kbit/s give ms: 10000 bits a pass at 125 kbit/s
    // take 80 ms, and at 100 bits a frame that is 1250 frames/s.
    for (const double kbit : {125.0, 1000.0})
        std::printf("  bus at %4.0f kbit/s: %.1f ms -> %.0f frames/s\n", kbit, bitsPerPass / kbit,
                    meanBits > 0 ? kbit * 1000.0 / meanBits : 0);
    std::printf("  measured on the virtual bus: %.2f ms -> %.0f frames/s\n", passMs, (tx + rx) / t);
    std::printf("server: CPU %.1f %% of one core (%.3f s in %.1f s); RSS %.1f MiB at start, %.1f MiB max, "
                "peak %.1f MiB; %u threads\n",
                100.0 * w.serverCpu / t, w.serverCpu, t, static_cast<double>(w.rssStart) / 1024.0,
                static_cast<double>(w.rssMax) / 1024.0, static_cast<double>(w.hwm) / 1024.0, w.threads);
    std::printf("server threads by id (thread id, name, CPU %% of one core):");
    for (const auto& [tid, end] : w.threadsEnd) {
        const auto start = w.threadsStart.find(tid);
        // A thread that started inside the window has no first sample and counts from 0; one that
        // ended before the last sample is not listed.
        const double used = end.cpuSeconds - (start == w.threadsStart.end() ? 0.0 : start->second.cpuSeconds);
        std::printf(" %d %s %.1f;", static_cast<int>(tid), end.name.c_str(), 100.0 * used / t);
    }
    std::printf("\n");
    std::printf("simulator: CPU %.1f %% of one core\n", 100.0 * w.simCpu / t);
}

// Brings up the simulator, the listener and the server in that order, then measures polling,
// writes and the idle server. The listener joins after the simulator reports "ready" and before
// the server starts, so it is on the bus for the server's first frames. Returns 1 when a part does
// not come up or the window fails; a non-zero exit code of the server is only printed.
int run(const Options& o)
{
    // The variables below are set before Init() and before either child is created, and the last
    // argument 1 makes them replace values from the caller's shell.
    const std::string socketPath = o.installDir + "/opc.sock";
    ::setenv("VORN_CAN_PLUGIN", "virtualcan", 1);
    ::setenv("VORN_CAN_PORT_BASE", std::to_string(o.portBase).c_str(), 1);
    ::setenv("VORN_REGISTRY_FILE", (o.installDir + "/registry.ini").c_str(), 1);
    ::setenv("VORN_OPC_SOCKET", socketPath.c_str(), 1);

    std::printf("== %s\n", o.label.c_str());
    // Measured before the children start, so their load does not lengthen the sleeps.
    const double stepMs = measuredStepMs();
    std::string error;
    ChildProcess sim(
        childOptions(o.binDir + "/vornsim", {"--quiet", o.deviceFile}, o.preload, o.installDir + "/sim.log"));
    if (!sim.started() || !waitForLine(sim, "ready", 10s)) {
        std::fprintf(stderr, "the simulator did not start (see %s/sim.log)\n", o.installDir.c_str());
        return 1;
    }
    BusListener bus;
    if (!bus.connect(o.portBase, &error)) {
        std::fprintf(stderr, "the listener did not join the bus: %s\n", error.c_str());
        return 1;
    }
    // Its status lines (standard output) are collected, its diagnostics go to server.out.
    ChildProcess server(
        childOptions(o.binDir + "/vornOPCServer", {}, o.preload, o.installDir + "/server.out"));
    if (!server.started()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    Init();
    // A read that fails counts as not alive, so the wait also covers the time in which the server
    // is still starting.
    const bool allAlive = waitUntil(
        [&] {
            for (const Module& m : o.modules) {
                bool ok = false;
                if (!GetBoolValue(("can0." + m.name + ".Alive").c_str(), &ok) || !ok)
                    return false;
            }
            return true;
        },
        60s);
    bool ok = false;
    const std::uint32_t firstPasses = cycleCounter(&ok);
    // Modules that are alive do not prove that the line polls, so the pass counter must also grow
    // by at least 3. The call stands to the left of `good` because it is what sets it.
    const bool polling = allAlive && waitUntil(
                                         [&] {
                                             bool good = false;
                                             return cycleCounter(&good) > firstPasses + 2 && good;
                                         },
                                         30s);
    if (!polling) {
        std::fprintf(stderr, "the modules did not come up or the line does not poll (see %s/server.out)\n",
                     o.installDir.c_str());
        Quit();
        return 1;
    }
    std::this_thread::sleep_for(2s);  // the one-time reads after the log-on are done

    Window window;
    if (!measureWindow(o, sim, server, bus, &window)) {
        std::fprintf(stderr, "the measurement window failed: the server or the simulator ended\n");
        Quit();
        return 1;
    }
    printWindow(window, stepMs);

    const Module& m = o.modules.front();
    const std::string folder = "can0." + m.name;
    auto writeTests = [&](const std::string& condition) {
        if (o.writes <= 0)
            return;
        // The bytes in braces are the start of the data that marks the write's frame. Only this
        // first item has its read-back awaited; the second test passes false and goes straight on
        // to its pause.
        measureWrites(bus, "write " + folder + ".ch00.VSet (" + condition + ")", folder + ".ch00.VSet",
                      m.identifier, {0x41, 0x00, 0x00}, true, o.writes);
        measureWrites(bus, "write " + folder + ".VSetAllChannels (" + condition + ")",
                      folder + ".VSetAllChannels", m.identifier, {0x21, 0x00}, false, o.writes);
    };
    writeTests("polling at CycleTime 0");

    // What the line's threads cost while nothing is polled or written.
    SetBoolValue("Status.Force", false);
    // Leaves time for a pass that was under way to finish before the first reading.
    std::this_thread::sleep_for(500ms);
    // Clock ticks would be too coarse here: at 100 ticks a second, one tick is already 0.2 % of a
    // 5 s window.
    const auto idle0 = runSeconds(static_cast<pid_t>(server.pid()));
    const Clock::time_point idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idleSeconds));
    const auto idle1 = runSeconds(static_cast<pid_t>(server.pid()));
    if (idle0 && idle1)
        std::printf("server with polling off: CPU %.2f %% of one core\n",
                    100.0 * (*idle1 - *idle0) / (msSince(idleStart, Clock::now()) / 1000.0));
    writeTests("polling off");
    SetBoolValue("Status.Force", true);
    Quit();
    // The server is stopped first, while the simulated devices are still there to answer it.
    const int serverExit = stopChild(server, 20s);
    if (serverExit != 0)
        std::printf("the server ended with %d\n", serverExit);
    simCommand(sim, "quit");
    stopChild(sim, 5s);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options))
        return usage();
    QCoreApplication app(argc, argv);
    // Writes out line by line even into a file or pipe, so the results so far remain if the run is
    // cut off.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return run(options);
}
