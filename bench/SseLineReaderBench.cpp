// The SSE line reader on a large recorded answer stream, fed in network-sized chunks, against a
// plain memchr split of the same bytes into lines. Prints both speeds and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "corvane/clients/SseLineReader.h"

namespace {

constexpr std::size_t kChunk = 16 * 1024;  // what libcurl hands over at a time
constexpr std::size_t kStreamBytes = 64 * 1024 * 1024;

// The recorded answer without its end marker, repeated to kStreamBytes, then the end marker.
const std::string& largeStream() {
    static const std::string stream = [] {
        std::ifstream in(PIMO_FIXTURES_DIR "/sse/chat-completions-tool-call.txt", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string recorded = buffer.str();
        recorded.erase(recorded.find("data: [DONE]"));
        if (recorded.empty()) std::abort();
        std::string out;
        out.reserve(kStreamBytes + recorded.size() + 16);
        while (out.size() < kStreamBytes) out += recorded;
        return out + "data: [DONE]\n\n";
    }();
    return stream;
}

void BM_SseLineReader(benchmark::State& state) {
    const auto& stream = largeStream();
    std::size_t payloadBytes = 0;
    for (auto _ : state) {
        corvane::SseLineReader reader([&](std::string_view payload) { payloadBytes += payload.size(); });
        for (std::size_t at = 0; at < stream.size(); at += kChunk)
            reader.feed(std::string_view(stream).substr(at, kChunk));
        reader.finish();
        benchmark::DoNotOptimize(payloadBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_MemchrLineSplit(benchmark::State& state) {
    const auto& stream = largeStream();
    std::size_t lineBytes = 0;
    for (auto _ : state) {
        const char* p = stream.data();
        const char* end = p + stream.size();
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* lineEnd = lf ? lf : end;
            lineBytes += static_cast<std::size_t>(lineEnd - p);
            benchmark::DoNotOptimize(p);
            p = lineEnd + 1;
        }
        benchmark::DoNotOptimize(lineBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_SseLineReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLineSplit)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's bytes per second besides printing the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) speeds[run.benchmark_name()] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> speeds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reader = reporter.speeds["BM_SseLineReader"];
    const double split = reporter.speeds["BM_MemchrLineSplit"];
    if (reader > 0 && split > 0)
        std::printf("SSE reader %.2f GB/s, memchr line split %.2f GB/s, ratio %.2f (goal: reader >= 1 GB/s)\n",
                    reader / 1e9, split / 1e9, reader / split);
    benchmark::Shutdown();
    return 0;
}
