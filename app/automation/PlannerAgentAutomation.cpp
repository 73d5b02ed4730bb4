/*
 * Forwards the automation interface's queries and its ephemeral run to the planner agent held by
 * reference, which must outlive this object.
 */
#include "app/automation/PlannerAgentAutomation.h"

#include "app/agent/PlannerAgent.h"
#include "app/agent/PlannerAgentSetup.h"

namespace pimo {

bool PlannerAgentAutomation::isRunning() const { return agent_.isRunning(); }

bool PlannerAgentAutomation::hasLLMClient() const { return agent_.setup().llmClient() != nullptr; }

corvane::Stream<corvane::AgentStep> PlannerAgentAutomation::runEphemeral(std::string task) {
    // The task is handed over as an ephemeral run; the agent's step stream goes back to the caller
    // unchanged.
    return agent_.run(std::move(task), PlannerAgent::RunKind::ephemeral);
}

}  // namespace pimo
