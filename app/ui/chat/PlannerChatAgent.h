#pragma once

#include "app/ui/chat/ChatAgent.h"

namespace pimo {

class PlannerAgent;

// The chat panel's view of the application's planner agent.
class PlannerChatAgent final : public ChatAgent {
    Q_OBJECT

public:
    // `agent` must outlive this view of it.
    explicit PlannerChatAgent(PlannerAgent& agent, QObject* parent = nullptr);

    bool isRunning() const override;
    const std::vector<corvane::AgentStep>& steps() const override;
    std::optional<PendingConfirmation> pendingConfirmation() const override;
    std::shared_ptr<corvane::ConversationBuffer> chatSessionMemory() const override;

    corvane::Stream<corvane::AgentStep> runChat(std::string task) override;
    void cancel() override;
    void resetChatSession() override;

private:
    PlannerAgent& agent_;
};

}  // namespace pimo
