// Times libOPCbind taking the items out of a read answer: the answer a tick
// gets for every module's serial number text and alive flag (64 modules, 128
// items), made by the server's own request handler, taken by the library's
// parser and by the general JSON parser it falls back on. See bench/README.md.
#include <benchmark/benchmark.h>

#include <string>

#include "ReadAnswer.h"
#include "support/TestNamespace.h"

namespace {

opctk::test::TestServer* testServer = nullptr;

std::string answerLine(int modules)
{
    std::string request = R"({"id":7,"op":"read","items":[)";
    for (int i = 0; i < modules; ++i)
        request += std::string(i ? "," : "") + R"("can0.ma05.Name","Status.LiveInsertionMode")";
    request += "]}";
    return testServer->handler().handle(request, 1);
}

template <auto parse>
void parseAnswer(benchmark::State& state)
{
    const auto modules = static_cast<int>(state.range(0));
    const std::string line = answerLine(modules);
    const auto expected = static_cast<std::size_t>(2 * modules);
    if (!parse(line, expected)) {
        state.SkipWithError("the answer did not parse");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(line, expected));
    state.counters["answer_bytes"] = static_cast<double>(line.size());
}

void BM_ParseReadAnswer(benchmark::State& state)
{
    parseAnswer<opcbind::parseReadAnswer>(state);
}
void BM_ParseReadAnswerByDocument(benchmark::State& state)
{
    parseAnswer<opcbind::parseReadAnswerByDocument>(state);
}

BENCHMARK(BM_ParseReadAnswer)->Arg(8)->Arg(64);
BENCHMARK(BM_ParseReadAnswerByDocument)->Arg(8)->Arg(64);

}  // namespace

int main(int argc, char** argv)
{
    opctk::test::TempDir dir;
    opctk::test::TestServer server(dir.file("opc.sock"));
    if (server.start() != 0)
        return 1;
    testServer = &server;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
