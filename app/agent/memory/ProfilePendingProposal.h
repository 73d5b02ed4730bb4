#pragma once

#include <string>

namespace pimo {

// One change of the user's profile that memory consolidation proposes; the proposals wait in
// .planner/agent/profile.pending.json for the user or another client to take them up.
struct ProfilePendingProposal {
    std::string field;
    std::string proposedValue;
    std::string reason;  // possibly empty

    bool operator==(const ProfilePendingProposal&) const = default;
};

}  // namespace pimo
