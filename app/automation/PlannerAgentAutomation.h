#pragma once

#include "app/automation/AutomationAgent.h"

namespace pimo {

class PlannerAgent;

// The application's planner agent as the automation sees it.
class PlannerAgentAutomation final : public AutomationAgent {
public:
    explicit PlannerAgentAutomation(PlannerAgent& agent) : agent_(agent) {}

    bool isRunning() const override;
    bool hasLLMClient() const override;
    corvane::Stream<corvane::AgentStep> runEphemeral(std::string task) override;

private:
    PlannerAgent& agent_;
};

}  // namespace pimo
