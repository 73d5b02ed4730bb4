// corvane-js-sandbox: the child process in which the js_context tool runs one script.
//
//   corvane-js-sandbox --address-space <bytes> --cpu-seconds <seconds>
//
// Reads the script from standard input, limits its own address space and processor time before it
// touches the script, runs it, and writes one JSSandboxReply to standard output. A script that
// exhausts a limit or the native stack ends the process, which the tool reports as a failed call;
// the tool also kills it at its deadline.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/skills/js/runner/JSEvaluation.h"

namespace {

struct Limits {
    rlim_t addressSpaceBytes = 0;
    rlim_t cpuSeconds = 0;
};

std::optional<rlim_t> number(std::string_view text) {
    rlim_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

std::optional<Limits> limitsFrom(int argc, char** argv) {
    if (argc != 5 || std::string_view(argv[1]) != "--address-space" || std::string_view(argv[3]) != "--cpu-seconds")
        return std::nullopt;
    const auto addressSpace = number(argv[2]);
    const auto cpu = number(argv[4]);
    if (!addressSpace || !cpu) return std::nullopt;
    return Limits{*addressSpace, *cpu};
}

bool limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit bound{soft, hard};
    return setrlimit(resource, &bound) == 0;
}

// At the processor-time limit the process gets SIGXCPU (the hard limit one second later would be
// SIGKILL, which could not be told from other kills). No core file for a crash; killed with the
// thread that started it.
bool applyLimits(const Limits& limits) {
    return limit(RLIMIT_AS, limits.addressSpaceBytes, limits.addressSpaceBytes) &&
           limit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1) && limit(RLIMIT_CORE, 0, 0) &&
           prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

std::optional<std::string> readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto limits = limitsFrom(argc, argv);
    if (!limits || !applyLimits(*limits)) return EXIT_FAILURE;
    const auto code = readAll(STDIN_FILENO);
    if (!code) return EXIT_FAILURE;
    QCoreApplication application(argc, argv);
    const bool written = writeAll(STDOUT_FILENO, corvane::js_evaluation::evaluate(*code).encoded());
    // The engine's heap is not worth tearing down in a process that ends now.
    std::_Exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
}
