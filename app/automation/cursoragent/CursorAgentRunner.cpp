/*
 * run() finds the agent binary, launches a CursorAgentRun, adds it to the shared run set and
 * starts a detached thread that supervises it and removes it from the set once no process is left;
 * the caller then blocks in waitForOutcome().
 */
#include "app/automation/cursoragent/CursorAgentRunner.h"

#include <cstring>
#include <system_error>

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "corvane/base/DetachedTask.h"

namespace pimo {
namespace {

std::vector<std::string> pathTexts(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths) texts.push_back(path.string());
    return texts;
}

}  // namespace

CursorAgentOutcome CursorAgentRunner::run(std::string_view label, const std::vector<std::string>& args,
                                          double timeoutSeconds, CursorAgentChunkHandler onChunk, std::stop_token stop,
                                          int workingDirectory) const {
    const auto binary = cursor_agent_environment::findCursorAgentBinary(options_.candidatePaths);
    if (!binary) {
        cursorAgentLogger().error(cursorAgentTag(label) + "binary not found in any candidate path");
        return CursorAgentError(CursorAgentError::NotFound{pathTexts(options_.candidatePaths)});
    }
    auto launched = CursorAgentRun::launch(
        *binary, args, cursor_agent_environment::cursorAgentEnvironment(),
        {std::string(label), timeoutSeconds, std::move(onChunk), options_.allowPseudoTerminal, options_.drainLimit,
         options_.gracePeriod, options_.heartbeatInterval, options_.mostOutputBytes, options_.guard,
         options_.allowPidNamespace, workingDirectory});
    // A launch error is returned as it is; the run is never added to the set.
    if (auto* failure = std::get_if<CursorAgentError>(&launched)) return std::move(*failure);
    auto run = std::get<std::shared_ptr<CursorAgentRun>>(std::move(launched));
    if (const auto refusal = run->pidNamespaceRefusal()) logPidNamespaceRefusal(*refusal);
    // Added before its thread starts, so endAllRuns() can reach it from then on.
    runs_->add(run);
    try {
        // The lambda holds its own copies of the run and the set, which keeps both alive on the
        // thread after run() has returned.
        corvane::spawnDetached("cursor-agent-io", [run, runs = runs_] {
            run->supervise();
            runs->remove(run);
        });
    } catch (const std::system_error& failure) {  // no thread to watch the child: it is killed with the run
        runs_->remove(run);
        return CursorAgentError(
            CursorAgentError::LaunchFailed{platform::Error::posix(failure.code().value(), *binary)});
    }
    return run->waitForOutcome(stop);
}

void CursorAgentRunner::logPidNamespaceRefusal(int refusal) const {
    // The flag is shared by copies of the runner, so only the first refusal is logged. When
    // strerrorname_np() gives null for the number, the number itself is printed.
    std::call_once(*pidNamespaceRefusalLogged_, [refusal] {
        const char* name = ::strerrorname_np(refusal);
        cursorAgentLogger().notice("[CursorAgent] PID namespace refused by the kernel (" +
                                   (name ? std::string(name) : std::to_string(refusal)) +
                                   "): runs go on without one, their processes kept by a child subreaper");
    });
}

}  // namespace pimo
