#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>

namespace corvane {

// Runs one script in a child process of its own, the runner (corvane-js-sandbox): a fresh
// JavaScript engine that holds nothing beyond the language itself (no modules, console, timers,
// files, network or host objects). The runner is started from an argument vector, without a shell
// or an environment, limits its own address space and processor time, and is killed at the time
// limit or when `stop` is requested. Whatever the script does to its process (a native stack
// overflow, memory exhausted, a crash), this process only sees the child end. Nothing survives
// between runs; runs may go on at the same time.
class JSSandbox {
public:
    struct Limits {
        std::chrono::milliseconds time{10'000};
        std::size_t addressSpaceBytes = std::size_t{1} << 30;
        // The reply's size; a larger one ends the run.
        std::size_t replyBytes = std::size_t{16} << 20;
    };

    struct Outcome {
        enum class Kind {
            Value,        // the script returned; `text` is the value as text
            Exception,    // the script threw; `text` is the exception, with its stack when there is one
            TimedOut,     // killed at the time limit, or stopped by its processor-time limit
            Stopped,      // killed because `stop` was requested
            Aborted,      // the child ended otherwise (a crash, a limit, too long a reply); `text` says how
            Unavailable,  // the runner could not be started
        };
        Kind kind;
        std::string text;
    };

    // The file name of the runner, which is installed next to the application.
    static constexpr const char* kRunnerName = "corvane-js-sandbox";

    JSSandbox(std::filesystem::path runner, Limits limits);

    // The runner next to the running program.
    static std::filesystem::path runnerBesideExecutable();

    // Runs `code` as the body of a function: its value is what it returns, and a top-level return
    // is allowed. Exceptions are logged ("JS exception: ...", category "js").
    Outcome run(const std::string& code, std::stop_token stop) const;

    const Limits& limits() const { return limits_; }

private:
    std::filesystem::path runner_;
    Limits limits_;
};

}  // namespace corvane
