#pragma once

#include <string>

namespace pimo {

// How a handoff run ended, handed back to the scheduler that queued its file, which records it.
struct HandoffRunOutcome {
    // The file's change signature as the run left it; the one read before the run when the file
    // could not be read after it, and "" when it could not be read at all.
    std::string signature;
    bool failed = false;
    // Whether the agent was given the file; only then is the end of the run logged.
    bool agentRan = false;
    // Whether the run was stopped (by the quit) before it ended by itself; then it is also failed.
    bool stopped = false;

    bool operator==(const HandoffRunOutcome&) const = default;
};

}  // namespace pimo
