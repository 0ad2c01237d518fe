// Reads per second and read latency (median, 99th percentile) of GetFloatValue
// through libOPCbind, against an in-process server on a private socket.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "opcbind/OPCbind.h"
#include "support/TestNamespace.h"

namespace {

double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[i];
}

void BM_GetFloatValue(benchmark::State& state) {
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    bool ok = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(GetFloatValue("can0.ma05.ch00.VMeas", &ok));
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.SetItemsProcessed(state.iterations());
    state.counters["median_us"] =
        benchmark::Counter(percentile(latencies, 0.5), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] =
        benchmark::Counter(percentile(latencies, 0.99), benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_GetFloatValue)->Threads(1)->Threads(4)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    opctk::test::TempDir dir;
    const std::string path = dir.file("opc.sock");
    ::setenv("VORN_OPC_SOCKET", path.c_str(), 1);
    opctk::test::TestServer server(path);
    if (server.start() != 0)
        return 1;
    Init();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Quit();
    return 0;
}
