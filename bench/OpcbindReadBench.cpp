// Reads per second and read latency (median, 99th percentile) of GetFloatValue
// through libOPCbind, against an in-process server on a private socket, also
// beside another thread's reads of many items; and the server's own work for a
// read, without the socket.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <sys/resource.h>
#include <vector>

#include "opcbind/OPCbind.h"
#include "support/TestNamespace.h"

namespace {

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[i];
}

// CPU time of the whole process (the calling threads and the in-process
// server's threads), in microseconds.
double processCpuUs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Times GetFloatValue once an iteration, with a pause of `pause` before each
// read when it is not 0 (a client that reads now and then); false when a read
// failed.
bool timeReads(benchmark::State& state, std::chrono::microseconds pause, std::vector<double>& latencies)
{
    latencies.reserve(1 << 16);
    bool ok = false;
    for (auto _ : state) {
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(GetFloatValue("can0.ma05.ch00.VMeas", &ok));
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("read failed");
            return false;
        }
    }
    return true;
}

void reportLatencies(benchmark::State& state, std::vector<double>& latencies)
{
    std::sort(latencies.begin(), latencies.end());
    state.SetItemsProcessed(state.iterations());
    state.counters["median_us"] =
        benchmark::Counter(percentile(latencies, 0.5), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] =
        benchmark::Counter(percentile(latencies, 0.99), benchmark::Counter::kAvgThreads);
}

// Reads one after the other; with a pause of state.range(0) microseconds
// before each read when it is not 0.
void BM_GetFloatValue(benchmark::State& state)
{
    std::vector<double> latencies;
    const double cpuStart = state.thread_index() == 0 ? processCpuUs() : 0.0;
    if (!timeReads(state, std::chrono::microseconds(state.range(0)), latencies))
        return;
    if (state.thread_index() == 0) {
        // Process-wide: the reads of every thread share the CPU measured here.
        const double reads = static_cast<double>(state.iterations()) * state.threads();
        state.counters["cpu_us_per_read"] = benchmark::Counter(
            (processCpuUs() - cpuStart) / reads * state.threads(), benchmark::Counter::kAvgThreads);
    }
    reportLatencies(state, latencies);
}

BENCHMARK(BM_GetFloatValue)->ArgName("pause_us")->Arg(0)->Threads(1)->Threads(4)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetFloatValue)->ArgName("pause_us")->Arg(1000)->Threads(1)->UseRealTime()->MinTime(2.0);

// Single reads, with a pause of 1 ms before each, from one thread while
// another reads state.range(0) items in one request after the other (a
// refresh pass's snapshot taken beside the window's own reads).
void BM_GetFloatValueBesideManyItemReads(benchmark::State& state)
{
    static const char* const ids[] = {"can0.ma05.ch00.VMeas", "can0.ma05.ch01.VMeas",   "can0.ma05.ch00.VSet",
                                      "can0.ma05.ch01.VSet",  "can0.ma05.ch00.Control", "can0.ma05.ch01.On"};
    std::vector<OPCbindValue> many(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = OPCbindValue{};
        many[i].itemId = ids[i % std::size(ids)];
        many[i].kind = OPCBIND_FLOAT;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> manyReads{0};
    std::thread reader([&] {
        while (!stop)
            if (GetValues(many.data(), static_cast<unsigned>(many.size()), OPCBIND_FROM_SERVER))
                ++manyReads;
    });
    std::vector<double> latencies;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = timeReads(state, std::chrono::microseconds(1000), latencies);
    stop = true;
    reader.join();
    if (!ok)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["many_reads_per_second"] = static_cast<double>(manyReads) / seconds;
    reportLatencies(state, latencies);
}

BENCHMARK(BM_GetFloatValueBesideManyItemReads)->ArgName("items")->Arg(8400)->UseRealTime()->MinTime(2.0);

opctk::test::TestServer* testServer = nullptr;

// The server's own work for one read, without the socket: the request line
// parsed, the item read through a transaction, the answer line made.
void BM_HandleRead(benchmark::State& state)
{
    const std::string line = R"({"id":1,"items":["can0.ma05.ch00.VMeas"],"op":"read"})";
    for (auto _ : state)
        benchmark::DoNotOptimize(testServer->handler().handle(line, 1));
}

BENCHMARK(BM_HandleRead);

}  // namespace

int main(int argc, char** argv)
{
    opctk::test::TempDir dir;
    const std::string path = dir.file("opc.sock");
    ::setenv("VORN_OPC_SOCKET", path.c_str(), 1);
    opctk::test::TestServer server(path);
    if (server.start() != 0)
        return 1;
    testServer = &server;
    Init();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Quit();
    return 0;
}
