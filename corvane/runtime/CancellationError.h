#pragma once

#include <string>

namespace corvane {

// A wait or task that was asked to stop (a sleeping timer, a cancelled tool), as opposed to a
// cancelled run, which is AgentError::cancelled.
struct CancellationError {
    std::string description() const { return "操作已取消"; }
    std::string debugDescription() const { return "CancellationError"; }

    bool operator==(const CancellationError&) const = default;
};

}  // namespace corvane
