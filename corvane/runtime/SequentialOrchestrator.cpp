#include "corvane/runtime/SequentialOrchestrator.h"

namespace corvane {

AgentResult SequentialOrchestrator::run(std::string task, std::shared_ptr<AgentContext> context) {
    AgentResult result;
    for (const auto& agent : agents_) {
        result = agent.runner->runToCompletion(task, context);
        if (agent.chainOutput) task = result.answer;
    }
    return result;
}

}  // namespace corvane
