#include "corvane/runtime/ToolCall.h"

#include "corvane/base/BoundedJson.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/ErrorException.h"

namespace corvane {

ToolCall ToolCall::parse(const LLMToolCall& call) {
    const auto& raw = call.function().arguments();
    auto parsed = bounded_json::parse(raw);
    if (parsed.is_object()) return ToolCall{call.id(), call.function().name(), std::move(parsed), raw};

    CorvaneLogger::parser().error("[Corvane] parse failed: name=" + call.function().name() +
                                  " raw=" + CorvaneLogger::truncate(raw, 500));
    throw ErrorException(AgentError::invalidResponse("无法解析工具参数 JSON：" + raw));
}

}  // namespace corvane
