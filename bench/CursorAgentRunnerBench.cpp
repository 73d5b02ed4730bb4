// Streams 100 MB of mixed Chinese and ASCII text from a child through the cursor-agent runner
// (guard, pseudo-terminal, output kept in its bounded buffers, chunk handler) against a floor that
// reads the same bytes, written by `cat` into a pseudo-terminal of the same kind, with a poll-based
// loop of non-blocking 64 KiB reads into memory written to beforehand. The two take turns, one
// stream each, for several rounds; the median of the rounds' ratios is judged. Before that, a flood
// of 1 GB through the runner shows the memory it takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/automation/cursoragent/CursorAgentRunner.h"
#include "bench/support/RecordingReporter.h"
#include "platform/ChildProcess.h"
#include "platform/PseudoTerminal.h"

namespace {

using namespace pimo;

constexpr std::size_t kOutputBytes = 100 * 1000 * 1000;
constexpr int kFloodRepeats = 10;  // 1 GB
std::filesystem::path folder;
std::filesystem::path outputFile;

// Lines of ASCII and three-byte characters, so reads end inside characters all the time.
void writeOutputFile() {
    const std::string line = "第 42 行：cursor-agent 正在修改 src/app/main.cpp, 并运行测试 ✓ done\n";
    std::ofstream out(outputFile, std::ios::binary);
    for (std::size_t written = 0; written < kOutputBytes; written += line.size()) out << line;
}

std::size_t fileSize() { return std::filesystem::file_size(outputFile); }

CursorAgentRunner makeRunner() {
    CursorAgentRunner::Options options;
    options.candidatePaths = {folder / "cursor-agent"};
    options.mostOutputBytes = std::size_t{4} << 30;  // the flood goes through whole
    return CursorAgentRunner(options);
}

constexpr int kRounds = 7;                // the floor and the runner take turns, so a change of load hits both
constexpr std::size_t kReadSize = 65536;  // the runner's read size

std::vector<double> floorMilliseconds;
std::vector<double> runnerMilliseconds;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The floor: `cat` of the file into a new pseudo-terminal, read without blocking, 64 KiB at a time
// as it becomes readable, into one buffer that keeps every byte and was written to beforehand, so
// that the floor pays no page faults of its own.
void BM_FairFloor(benchmark::State& state) {
    const std::size_t size = fileSize();
    static std::vector<char> kept;
    if (kept.size() < size + kReadSize) kept.assign(size + kReadSize, '\0');
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto terminal = platform::PseudoTerminal::open();
        if (!terminal) std::abort();
        auto child = platform::ChildProcess::spawn(
            {"/bin/cat", {outputFile.string()}, {}, terminal.value().slave.get(), STDERR_FILENO});
        if (!child) std::abort();
        terminal.value().slave.close();
        const int master = terminal.value().master.get();
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        std::size_t got = 0;
        for (pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, -1) >= 0;) {
            ssize_t n = 0;
            while ((n = ::read(master, kept.data() + got, std::min(kReadSize, kept.size() - got))) > 0)
                got += static_cast<std::size_t>(n);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break;  // EIO: the slave is closed
        }
        if (got != size) std::abort();
        child.value().reap();
        floorMilliseconds.push_back(millisecondsSince(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
}

// The same bytes as cursor-agent's output, through the runner to a chunk handler.
void BM_RunnerStreamsThroughPseudoTerminal(benchmark::State& state) {
    const CursorAgentRunner runner = makeRunner();
    std::size_t streamed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = runner.run("bench", {"1", outputFile.string()}, 600,
                                        [&](std::string_view chunk) { streamed += chunk.size(); });
        if (!std::holds_alternative<CursorAgentOutput>(outcome)) std::abort();
        runnerMilliseconds.push_back(millisecondsSince(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(streamed));
}

void registerRounds() {
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_FairFloor" + suffix).c_str(), BM_FairFloor)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("BM_RunnerStreamsThroughPseudoTerminal" + suffix).c_str(),
                                     BM_RunnerStreamsThroughPseudoTerminal)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double peakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// 1 GB through the runner; the growth of the peak resident set it causes.
double floodGrowthMegabytes(std::size_t& keptBytes) {
    const double before = peakResidentMegabytes();
    const auto outcome =
        makeRunner().run("flood", {std::to_string(kFloodRepeats), outputFile.string()}, 600, [](std::string_view) {});
    const auto* output = std::get_if<CursorAgentOutput>(&outcome);
    if (!output) std::abort();
    keptBytes = output->standardOutput.size();
    return peakResidentMegabytes() - before;
}

void printFigures(double floodGrowth, std::size_t floodKept) {
    const std::size_t rounds = std::min(floorMilliseconds.size(), runnerMilliseconds.size());
    if (rounds == 0) return;
    std::vector<double> ratios;  // floor time over runner time, round by round: the runner's speed at the floor's
    for (std::size_t round = 0; round < rounds; ++round)
        ratios.push_back(floorMilliseconds[round] / runnerMilliseconds[round]);
    const double runner = median(runnerMilliseconds);
    const double floor = median(floorMilliseconds);
    const double ratio = median(ratios);
    const double megabytes = static_cast<double>(fileSize()) / 1e6;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf(
        "\nmedians of %zu interleaved rounds: runner %.1f ms (%.0f MB/s), fair floor %.1f ms (%.0f MB/s)\n"
        "runner at %.2fx of the floor's speed (median of the rounds' ratios, from %.2fx to %.2fx; goal: at least "
        "0.80x)%s\n"
        "1 GB flood: peak resident set grew by %.0f MB, %.1f MB kept as the result (bound: head and tail, 8 MiB)\n"
        "load average %.2f %.2f %.2f\n",
        rounds, runner, megabytes / (runner / 1000), floor, megabytes / (floor / 1000), ratio,
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
        ratio >= 0.8 ? "; goal met" : "; goal MISSED", floodGrowth, static_cast<double>(floodKept) / 1e6, load[0],
        load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    char temporary[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(temporary)) return 1;
    folder = temporary;
    outputFile = folder / "output.txt";
    writeOutputFile();
    const auto program = folder / "cursor-agent";
    // cursor-agent <times> <file>: the file, that many times over.
    std::ofstream(program) << "#!/bin/sh\ni=0\nwhile [ $i -lt \"$1\" ]; do cat \"$2\"; i=$((i + 1)); done\n";
    ::chmod(program.c_str(), 0755);

    std::size_t floodKept = 0;
    const double floodGrowth = floodGrowthMegabytes(floodKept);
    registerRounds();
    bench::runAndPrintFigures(argc, argv, [&](const auto&) { printFigures(floodGrowth, floodKept); });

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
