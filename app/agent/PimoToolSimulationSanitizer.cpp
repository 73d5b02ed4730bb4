#include "app/agent/PimoToolSimulationSanitizer.h"

#include "app/agent/PimoToolSimulationPatterns.h"
#include "app/agent/memory/ChatRetention.h"

namespace pimo {

using corvane::LLMMessage;

namespace {

bool isNarratedToolCall(const LLMMessage& m) {
    const bool hasToolCalls = m.toolCalls() && !m.toolCalls()->empty();
    return m.role() == LLMMessage::Role::assistant && !hasToolCalls && m.content() && !m.content()->empty() &&
           PimoToolSimulationPatterns::firstNamedHit(*m.content());
}

}  // namespace

std::vector<LLMMessage> PimoToolSimulationSanitizer::sanitize(std::vector<LLMMessage> messages) const {
    auto kept = ChatRetention::lastRounds(messages, ChatRetention::kRoundsKept);
    for (auto& m : kept) {
        if (!isNarratedToolCall(m)) continue;
        m = LLMMessage(m.role(), std::string(kNotice), m.toolCallId(), m.toolCalls(), m.name(), m.toolArguments(),
                       m.reasoningContent(), m.createdAt());
    }
    return kept;
}

}  // namespace pimo
