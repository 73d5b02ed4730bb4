// Streams 100 MB of mixed Chinese and ASCII text from a child through the cursor-agent runner
// (guard, pseudo-terminal, output kept in its bounded buffers, chunk handler) against a baseline
// that reads the same bytes, written by `cat` into a pseudo-terminal of the same kind, with a
// poll-based loop that keeps every byte in one buffer. Before that, a flood of 1 GB through the
// runner shows the memory it takes.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

// `cat` of the file into a new pseudo-terminal, read as it becomes readable into one buffer that
// keeps every byte.
void BM_PollingReaderKeepsTheBytes(benchmark::State& state) {
    const std::size_t size = fileSize();
    std::unique_ptr<char[]> kept(new char[size + 65536]);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto terminal = platform::PseudoTerminal::open();
        if (!terminal) std::abort();
        auto child = platform::ChildProcess::spawn(
            {"/bin/cat", {outputFile.string()}, {}, terminal.value().slave.get(), STDERR_FILENO});
        if (!child) std::abort();
        terminal.value().slave.close();
        std::size_t got = 0;
        pollfd master{terminal.value().master.get(), POLLIN, 0};
        while (::poll(&master, 1, -1) >= 0) {
            const ssize_t n = ::read(master.fd, kept.get() + got, size + 65536 - got);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;  // EIO: the slave is closed
            got += static_cast<std::size_t>(n);
        }
        if (got != size) std::abort();
        bytes += got;
        child.value().reap();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PollingReaderKeepsTheBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same bytes as cursor-agent's output, through the runner to a chunk handler.
void BM_RunnerStreamsThroughPseudoTerminal(benchmark::State& state) {
    const CursorAgentRunner runner = makeRunner();
    std::size_t streamed = 0;
    for (auto _ : state) {
        const auto outcome = runner.run("bench", {"1", outputFile.string()}, 600,
                                        [&](std::string_view chunk) { streamed += chunk.size(); });
        if (!std::holds_alternative<CursorAgentOutput>(outcome)) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(streamed));
}
BENCHMARK(BM_RunnerStreamsThroughPseudoTerminal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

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

void printFigures(const bench::RecordingReporter& reporter, double floodGrowth, std::size_t floodKept) {
    const double baseline = reporter.at("BM_PollingReaderKeepsTheBytes/min_time:3.000/real_time");
    const double runner = reporter.at("BM_RunnerStreamsThroughPseudoTerminal/min_time:3.000/real_time");
    if (baseline <= 0 || runner <= 0) return;
    const double megabytes = static_cast<double>(fileSize()) / 1e6;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf(
        "\nrunner %.1f ms (%.0f MB/s) / polling reader that keeps the bytes %.1f ms (%.0f MB/s): runner at %.2fx"
        " of the reader (goal: at least 0.80x)\n"
        "1 GB flood: peak resident set grew by %.0f MB, %.1f MB kept as the result (bound: head and tail, 8 MiB)\n"
        "load average %.2f %.2f %.2f\n",
        runner, megabytes / (runner / 1000), baseline, megabytes / (baseline / 1000), baseline / runner, floodGrowth,
        static_cast<double>(floodKept) / 1e6, load[0], load[1], load[2]);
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
    bench::runAndPrintFigures(argc, argv,
                              [&](const auto& reporter) { printFigures(reporter, floodGrowth, floodKept); });

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
