#pragma once

#include <string>
#include <vector>

namespace pimo {

// Which chat-archive day files memory consolidation has already sent to the model: their names
// without ".md", in ascending text order. Stored in the workspace as
// .planner/agent/archive/chat/consolidation-state.json, {"consolidatedDays":[…]}.
struct ChatArchiveConsolidationState {
    std::vector<std::string> consolidatedDays;

    bool operator==(const ChatArchiveConsolidationState&) const = default;
};

}  // namespace pimo
