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
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/Utf8StreamDecoder.h"
#include "platform/ChildProcess.h"

namespace pimo {

// One started cursor-agent child and everything that watches it: its standard output through a
// pseudo-terminal (or a pipe where none can be had), its standard error through a pipe, its exit,
// its time-out and the caller's stop. One I/O thread runs supervise(); the caller waits in
// waitForOutcome() for the one outcome. Output is read to its end, decoded as it arrives and
// handed to the chunk handler on the I/O thread, never after the outcome was delivered.
//
// No process of the run outlives it: after the outcome, whatever is left of the child's process
// group is asked to terminate and killed after a grace period. A descendant that keeps the
// terminal open after the child exited delays the outcome by the drain limit at most.
class CursorAgentRun {
public:
    using Duration = std::chrono::steady_clock::duration;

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

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Event { exited, stopped, deadline, streamsClosed };
    enum class Watch { running, output, outputUntilClosed };

    explicit CursorAgentRun(Settings settings);
    std::optional<platform::Error> start(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments,
                                         const std::map<std::string, std::string>& environment);

    Event pump(TimePoint deadline, Watch watch);
    int pollTimeout(TimePoint deadline, Watch watch) const;
    void readOutput();
    // Adds decoded output to the result; takeOutput() hands the whole result over.
    void keepOutput(std::string_view text);
    std::string takeOutput();
    void readErrors();
    void logHeartbeatIfDue();

    void finishAfterExit();
    void endProcessGroup();
    void deliver(CursorAgentOutcome outcome);
    void requestStop();
    std::int64_t elapsedSeconds() const;
    const std::string& label() const { return settings_.label; }

    Settings settings_;
    std::optional<platform::ChildProcess> child_;
    bool usesPseudoTerminal_ = false;
    corvane::FileDescriptor output_;  // the terminal's master, or the read end of the output pipe
    corvane::FileDescriptor slave_;   // held while the child runs, so the master reads no early end
    corvane::FileDescriptor errors_;  // the read end of the error pipe
    corvane::FileDescriptor wake_;    // signalled by a stop request
    corvane::Utf8StreamDecoder decoder_;
    std::vector<std::string> outputBlocks_;
    std::size_t outputSize_ = 0;
    std::string errorBytes_;
    TimePoint startedAt_;
    TimePoint nextHeartbeat_;

    std::mutex mutex_;
    std::condition_variable outcomeReady_;
    std::optional<CursorAgentOutcome> outcome_;
    bool delivered_ = false;  // I/O thread only
};

}  // namespace pimo
