#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/cursoragent/CursorAgentEnvironment.h"
#include "app/automation/cursoragent/CursorAgentOutput.h"
#include "app/automation/cursoragent/CursorAgentRun.h"
#include "app/automation/cursoragent/CursorAgentRunSet.h"
#include "platform/ChildProcess.h"

namespace pimo {

// Starts the cursor-agent command-line program as a child process and waits for its one outcome:
// both output texts, or a CursorAgentError. The child gets the arguments as they are (no shell),
// nothing on standard input and the environment of cursorAgentEnvironment(); its standard output
// reaches `onChunk` as it streams. The only place where the application starts a child process.
// Calls may run at once on any threads; each blocks its caller until its outcome.
//
// Where the kernel refuses a run the PID namespace it asks for, the run goes on without one. The
// first refusal is logged, later ones are not: the kernel's setting behind it is the same for every
// run. The application has one runner (its copies share this), so that is once per process.
class CursorAgentRunner {
public:
    struct Options {
        std::vector<std::filesystem::path> candidatePaths = cursor_agent_environment::cursorAgentCandidatePaths();
        // Off only to exercise the pipe that stands in when no pseudo-terminal can be had.
        bool allowPseudoTerminal = true;
        CursorAgentRun::Duration drainLimit = std::chrono::seconds(3);
        CursorAgentRun::Duration gracePeriod = std::chrono::seconds(5);
        CursorAgentRun::Duration heartbeatInterval = std::chrono::seconds(30);
        std::size_t mostOutputBytes = std::size_t{256} << 20;
        std::filesystem::path guard = platform::ChildProcess::guardProgram();
        // Off only to exercise the guard where the kernel gives no PID namespace.
        bool allowPidNamespace = true;
    };

    CursorAgentRunner() : CursorAgentRunner(Options{}) {}
    explicit CursorAgentRunner(Options options) : options_(std::move(options)) {}

    // Runs cursor-agent with `args` (after the program path). Ends with Timeout after
    // `timeoutSeconds`, with Cancelled when `stop` is requested; either way the child's whole
    // process group is ended. `label` tags the log lines. The child starts in the open folder
    // `workingDirectory`, or in Pimo's own when it is -1.
    CursorAgentOutcome run(std::string_view label, const std::vector<std::string>& args, double timeoutSeconds,
                           CursorAgentChunkHandler onChunk, std::stop_token stop = {}, int workingDirectory = -1) const;

    // Ends every run that is going (as a stop does) and waits until no process of any is left, at
    // most `bound`; whether none is. For the quit: nothing Pimo started outlives it.
    bool endAllRuns(std::chrono::milliseconds bound) const { return runs_->stopAllAndWait(bound); }

    const Options& options() const { return options_; }

private:
    void logPidNamespaceRefusal(int refusal) const;

    Options options_;
    std::shared_ptr<CursorAgentRunSet> runs_ = std::make_shared<CursorAgentRunSet>();
    std::shared_ptr<std::once_flag> pidNamespaceRefusalLogged_ = std::make_shared<std::once_flag>();
};

}  // namespace pimo
