// Streams 100 MB of mixed Chinese and ASCII text from a child through the cursor-agent runner
// (pseudo-terminal, incremental decoding, chunk handler, collected result) against a baseline that
// reads the same bytes, written by `cat` into a pseudo-terminal of the same kind, with a bare read
// loop of the same read size.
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
#include <string>

#include "app/automation/cursoragent/CursorAgentRunner.h"
#include "bench/support/RecordingReporter.h"
#include "platform/ChildProcess.h"
#include "platform/PseudoTerminal.h"

namespace {

using namespace pimo;

constexpr std::size_t kOutputBytes = 100 * 1000 * 1000;
std::filesystem::path folder;
std::filesystem::path outputFile;

// Lines of ASCII and three-byte characters, so reads end inside characters all the time.
void writeOutputFile() {
    const std::string line = "第 42 行：cursor-agent 正在修改 src/app/main.cpp, 并运行测试 ✓ done\n";
    std::ofstream out(outputFile, std::ios::binary);
    for (std::size_t written = 0; written < kOutputBytes; written += line.size()) out << line;
}

std::size_t fileSize() { return std::filesystem::file_size(outputFile); }

// `cat` of the file into a new pseudo-terminal, read in 4096-byte pieces to the end.
void BM_CatIntoPseudoTerminalBaseline(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto terminal = platform::PseudoTerminal::open();
        if (!terminal) std::abort();
        auto child = platform::ChildProcess::spawn(
            {"/bin/cat", {outputFile.string()}, {}, terminal.value().slave.get(), STDERR_FILENO});
        if (!child) std::abort();
        terminal.value().slave.close();
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal.value().master.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;  // EIO: the slave is closed
            bytes += static_cast<std::size_t>(n);
        }
        child.value().reap();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CatIntoPseudoTerminalBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same bytes as cursor-agent's output, through the runner to a chunk handler.
void BM_RunnerStreamsThroughPseudoTerminal(benchmark::State& state) {
    CursorAgentRunner::Options options;
    options.candidatePaths = {folder / "cursor-agent"};
    const CursorAgentRunner runner(options);
    std::size_t streamed = 0;
    for (auto _ : state) {
        const auto outcome = runner.run("bench", {outputFile.string()}, 600,
                                        [&](const std::string& chunk) { streamed += chunk.size(); });
        const auto* output = std::get_if<CursorAgentOutput>(&outcome);
        if (!output || output->standardOutput.size() != fileSize()) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(streamed));
}
BENCHMARK(BM_RunnerStreamsThroughPseudoTerminal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void printFigures(const bench::RecordingReporter& reporter) {
    const double baseline = reporter.at("BM_CatIntoPseudoTerminalBaseline/min_time:3.000/real_time");
    const double runner = reporter.at("BM_RunnerStreamsThroughPseudoTerminal/min_time:3.000/real_time");
    if (baseline <= 0 || runner <= 0) return;
    const double megabytes = static_cast<double>(fileSize()) / 1e6;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "\nrunner %.1f ms (%.0f MB/s) / cat-into-pty baseline %.1f ms (%.0f MB/s) = %.2fx"
        " (goal: runner >= 200 MB/s)\npeak resident set %.0f MB for %.0f MB of output\n",
        runner, megabytes / (runner / 1000), baseline, megabytes / (baseline / 1000), runner / baseline,
        static_cast<double>(usage.ru_maxrss) / 1024, megabytes);
}

}  // namespace

int main(int argc, char** argv) {
    char temporary[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(temporary)) return 1;
    folder = temporary;
    outputFile = folder / "output.txt";
    writeOutputFile();
    const auto program = folder / "cursor-agent";
    std::ofstream(program) << "#!/bin/sh\nexec cat \"$1\"\n";
    ::chmod(program.c_str(), 0755);

    bench::runAndPrintFigures(argc, argv, printFigures);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
