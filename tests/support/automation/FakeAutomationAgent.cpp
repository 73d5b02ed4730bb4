#include "tests/support/automation/FakeAutomationAgent.h"

#include "app/agent/PlannerAgentError.h"

namespace pimo::testing {

corvane::Stream<corvane::AgentStep> FakeAutomationAgent::runEphemeral(std::string task) {
    tasks.push_back(std::move(task));
    auto [producer, stream] = corvane::makeStream<corvane::AgentStep>();
    if (!configured) {
        producer.yield(corvane::AgentStep::failed(PlannerAgentError::notConfigured()));
        producer.finish();
    } else {
        open_.push_back(producer);
    }
    return stream;
}

bool FakeAutomationAgent::finishRun(std::vector<corvane::AgentStep> steps, std::optional<corvane::Error> error) {
    if (open_.empty()) return false;
    auto producer = open_.front();
    open_.erase(open_.begin());
    for (auto& step : steps) producer.yield(std::move(step));
    error ? producer.finish(*error) : producer.finish();
    return true;
}

corvane::AgentStep FakeAutomationAgent::completed(std::string answer) {
    corvane::AgentResult result;
    result.answer = std::move(answer);
    return corvane::AgentStep::completed(std::move(result));
}

}  // namespace pimo::testing
