#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/automation/cursoragent/CursorAgentOutput.h"
#include "app/automation/cursoragent/CursorAgentOutputBuffer.h"
#include "corvane/base/FileDescriptor.h"
#include "platform/ChildProcess.h"

namespace pimo {

// One started cursor-agent child and everything that watches it: its standard output through a
// pseudo-terminal (or a pipe where none can be had), its standard error through a pipe, its exit,
// its time-out and the caller's stop. One I/O thread runs supervise(); the caller waits in
// waitForOutcome() for the one outcome. Output is read to its end, straight into the bounded
// buffers that keep it (head and tail, with what lies between counted), and handed to the chunk
// handler on the I/O thread as it arrives, never after the outcome was delivered. A run whose output
// passes its bound is ended with OutputTooLarge.
//
// No process of the run outlives it, not even one that left the process group: the child is
// started through pimo-child-guard, which ends everything below it once the child has exited, or
// when the run asks it to (a time-out, a stop, the outcome delivered), or when the thread that
// launched the run ends (so a crash or kill of Pimo ends the run too). A descendant that keeps the
// terminal open delays the outcome by the grace period and the drain limit at most.
class CursorAgentRun {
public:
    using Duration = std::chrono::steady_clock::duration;

    // What is kept of the standard output (its start and its end) and of the standard error.
    static constexpr std::size_t kKeptOutputHeadBytes = std::size_t{4} << 20;
    static constexpr std::size_t kKeptOutputTailBytes = std::size_t{4} << 20;
    static constexpr std::size_t kKeptErrorBytes = std::size_t{1} << 20;

    struct Settings {
        std::string label;
        double timeoutSeconds = 0;
        CursorAgentChunkHandler onChunk;
        bool allowPseudoTerminal = true;
        // How long output may still arrive after the child exited.
        Duration drainLimit = std::chrono::seconds(3);
        // From SIGTERM to SIGKILL of what is left of the process group.
        Duration gracePeriod = std::chrono::seconds(5);
        Duration heartbeatInterval = std::chrono::seconds(30);
        // The most output (both streams) the run may write before it is ended.
        std::size_t mostOutputBytes = std::size_t{256} << 20;
        // The program the child is started through (platform::ChildProcess::guardProgram()).
        std::filesystem::path guard;
        // Off only to exercise the guard where the kernel gives no PID namespace.
        bool allowPidNamespace = true;
        // An open folder the child starts in; -1 for Pimo's own.
        int workingDirectory = -1;
    };

    // Starts `executable` with `arguments`; the launch error when it cannot be started (logged).
    static std::variant<std::shared_ptr<CursorAgentRun>, CursorAgentError> launch(
        const std::filesystem::path& executable, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment, Settings settings);

    ~CursorAgentRun();
    CursorAgentRun(const CursorAgentRun&) = delete;
    CursorAgentRun& operator=(const CursorAgentRun&) = delete;

    // The I/O thread's work, from the launch until no process of the run is left.
    void supervise();
    // Waits for the outcome; a stop request ends the call with Cancelled.
    CursorAgentOutcome waitForOutcome(std::stop_token stop);
    // Ends the run as a stop request of its caller does. Any thread.
    void stop();
    // The errno with which the kernel refused the run a PID namespace of its own, when it was asked
    // for one: the run goes on without one.
    std::optional<int> pidNamespaceRefusal() const { return pidNamespaceRefusal_; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Event { exited, stopped, deadline, streamsClosed, tooMuchOutput };
    enum class Watch { running, output, outputUntilClosed };

    explicit CursorAgentRun(Settings settings);
    std::optional<platform::Error> start(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments,
                                         const std::map<std::string, std::string>& environment);
    std::optional<platform::Error> readLaunchReport(int report, const std::filesystem::path& executable);

    Event pump(TimePoint deadline, Watch watch);
    int pollTimeout(TimePoint deadline, Watch watch) const;
    void readOutput();
    void readErrors();
    bool tooMuchOutput() const;
    void logHeartbeatIfDue();

    void finishAfterExit();
    void endProcessGroup();
    void deliver(CursorAgentOutcome outcome);
    std::int64_t elapsedSeconds() const;
    const std::string& label() const { return settings_.label; }

    Settings settings_;
    std::optional<platform::ChildProcess> child_;
    bool usesPseudoTerminal_ = false;
    std::optional<int> pidNamespaceRefusal_;
    corvane::FileDescriptor output_;  // the terminal's master, or the read end of the output pipe
    corvane::FileDescriptor slave_;   // held while the child runs, so the master reads no early end
    corvane::FileDescriptor errors_;  // the read end of the error pipe
    corvane::FileDescriptor wake_;    // signalled by a stop request
    CursorAgentOutputBuffer outputKept_{kKeptOutputHeadBytes, kKeptOutputTailBytes};
    CursorAgentOutputBuffer errorsKept_{kKeptErrorBytes / 2, kKeptErrorBytes / 2};
    TimePoint startedAt_;
    TimePoint nextHeartbeat_;

    std::mutex mutex_;
    std::condition_variable outcomeReady_;
    std::optional<CursorAgentOutcome> outcome_;
    bool delivered_ = false;  // I/O thread only
};

}  // namespace pimo
