#include "corvane/runtime/ReActLoop.h"

#include "corvane/base/DetachedTask.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ReActRun.h"

namespace corvane {

Stream<AgentStep> ReActLoop::run(std::string task, std::shared_ptr<LLMClient> llmClient,
                                 std::shared_ptr<ToolRegistry> toolRegistry, std::shared_ptr<AgentMemory> memory,
                                 AgentConfig config, std::shared_ptr<AgentContext> context) {
    auto [producer, steps] = makeRunStream<AgentStep>(context->cancellationToken());
    auto run =
        std::make_shared<ReActRun>(std::move(task), std::move(llmClient), std::move(toolRegistry), std::move(memory),
                                   std::move(config), std::move(context), std::move(producer), clock_);
    spawnDetached("corvane-loop", [run] { run->execute(); });
    return steps;
}

}  // namespace corvane
