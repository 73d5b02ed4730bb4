#pragma once

#include <memory>
#include <vector>

#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMMessage.h"
#include "corvane/runtime/LLMStreamChunk.h"
#include "corvane/runtime/LLMToolSpec.h"

namespace corvane {

class AgentContext;

// What the agent runtime expects of a language-model client. Implementations keep only their
// provider configuration, so one instance may serve several requests at once.
class LLMClient {
public:
    virtual ~LLMClient() = default;

    // Never blocks and never fails: it starts the request on a detached task and returns the
    // stream at once. The stream yields the answer's chunks; at the normal end a toolCalls chunk
    // (only when there were calls) and done, then it ends normally. A failure either yields an
    // error chunk and ends with that error, or ends with the error alone. An attempt that has
    // delivered chunks is never sent again, so no chunk arrives twice. The stream holds at most
    // runStreamCapacity chunks: the request stops reading while they wait for the consumer. Dropping
    // the stream stops nothing; only `context`'s cancellation does (null: the request cannot be
    // cancelled), ending it with AgentError::cancelled.
    virtual Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                        LLMConfig config, std::shared_ptr<AgentContext> context) = 0;
};

}  // namespace corvane
