/*
 * Adapts a PlannerAgent to the ChatAgent interface the chat panel uses. Each query and command
 * forwards to the referenced agent, and the agent's change signals are relayed as ChatAgent's own,
 * so the panel never reaches PlannerAgent directly. It holds a reference, not ownership.
 */
#include "app/ui/chat/PlannerChatAgent.h"

#include "app/agent/PlannerAgent.h"
#include "app/agent/PlannerAgentSetup.h"

namespace pimo {

PlannerChatAgent::PlannerChatAgent(PlannerAgent& agent, QObject* parent) : ChatAgent(parent), agent_(agent) {
    // Signal-to-signal connections with this object as context, so the relays end when this view
    // is destroyed.
    connect(&agent_, &PlannerAgent::isRunningChanged, this, &ChatAgent::isRunningChanged);
    connect(&agent_, &PlannerAgent::stepsChanged, this, &ChatAgent::stepsChanged);
    connect(&agent_, &PlannerAgent::pendingConfirmationChanged, this, &ChatAgent::pendingConfirmationChanged);
}

bool PlannerChatAgent::isRunning() const { return agent_.isRunning(); }

const std::vector<corvane::AgentStep>& PlannerChatAgent::steps() const { return agent_.steps(); }

std::optional<ChatAgent::PendingConfirmation> PlannerChatAgent::pendingConfirmation() const {
    const auto& request = agent_.pendingConfirmation();
    const auto& run = agent_.pendingConfirmationRun();
    // A confirmation is reported only when both the request and its run are present; if either is
    // missing, the result is nullopt.
    if (!request || !run) return std::nullopt;
    return PendingConfirmation{*request, run};
}

std::shared_ptr<corvane::ConversationBuffer> PlannerChatAgent::chatSessionMemory() const {
    return agent_.setup().chatSessionMemory();
}

corvane::Stream<corvane::AgentStep> PlannerChatAgent::runChat(std::string task) {
    // Every run started through this view is tagged as a chat run.
    return agent_.run(std::move(task), PlannerAgent::RunKind::chat);
}

void PlannerChatAgent::cancel() { agent_.cancel(); }

void PlannerChatAgent::resetChatSession() { agent_.resetChatSession(); }

}  // namespace pimo
