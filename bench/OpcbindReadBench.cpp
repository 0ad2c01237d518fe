// Reads per second and read latency (median, 99th percentile) of GetFloatValue
// through libOPCbind, against an in-process server on a private socket; and
// the server's own work for a read, without the socket.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// Reads one after the other; with a pause of state.range(0) microseconds
// before each read when it is not 0 (a client that reads now and then).
void BM_GetFloatValue(benchmark::State& state)
{
    const auto pause = std::chrono::microseconds(state.range(0));
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    bool ok = false;
    const double cpuStart = state.thread_index() == 0 ? processCpuUs() : 0.0;
    for (auto _ : state) {
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(GetFloatValue("can0.ma05.ch00.VMeas", &ok));
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    if (state.thread_index() == 0) {
        // Process-wide: the reads of every thread share the CPU measured here.
        const double reads = static_cast<double>(state.iterations()) * state.threads();
        state.counters["cpu_us_per_read"] = benchmark::Counter(
            (processCpuUs() - cpuStart) / reads * state.threads(), benchmark::Counter::kAvgThreads);
    }
    std::sort(latencies.begin(), latencies.end());
    state.SetItemsProcessed(state.iterations());
    state.counters["median_us"] =
        benchmark::Counter(percentile(latencies, 0.5), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] =
        benchmark::Counter(percentile(latencies, 0.99), benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_GetFloatValue)->ArgName("pause_us")->Arg(0)->Threads(1)->Threads(4)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetFloatValue)->ArgName("pause_us")->Arg(1000)->Threads(1)->UseRealTime()->MinTime(2.0);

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
