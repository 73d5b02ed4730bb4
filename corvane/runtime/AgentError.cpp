#include "corvane/runtime/AgentError.h"

#include "corvane/base/Text.h"
#include "corvane/runtime/Error.h"

namespace corvane {
namespace {

struct Describe {
    std::string operator()(const AgentError::MaxStepsExceeded& e) const {
        return "超出最大步骤限制：" + std::to_string(e.limit) + " 步";
    }
    std::string operator()(const AgentError::LLMError& e) const { return "LLM 错误：" + e.text; }
    std::string operator()(const AgentError::ToolNotFound& e) const { return "找不到工具：" + e.name; }
    std::string operator()(const AgentError::ToolExecutionFailed& e) const {
        return "工具 " + e.toolName + " 执行失败：" + e.reason;
    }
    std::string operator()(const AgentError::ToolTimeout& e) const { return "工具 " + e.toolName + " 执行超时"; }
    std::string operator()(const AgentError::InvalidResponse& e) const { return "无效的 LLM 响应：" + e.text; }
    std::string operator()(const AgentError::Cancelled&) const { return "Agent 执行被取消"; }
};

struct DebugDescribe {
    std::string operator()(const AgentError::MaxStepsExceeded& e) const {
        return "maxStepsExceeded(" + std::to_string(e.limit) + ")";
    }
    std::string operator()(const AgentError::LLMError& e) const {
        return "llmError(" + text::debugQuoted(e.text) + ")";
    }
    std::string operator()(const AgentError::ToolNotFound& e) const {
        return "toolNotFound(" + text::debugQuoted(e.name) + ")";
    }
    std::string operator()(const AgentError::ToolExecutionFailed& e) const {
        return "toolExecutionFailed(toolName: " + text::debugQuoted(e.toolName) +
               ", reason: " + text::debugQuoted(e.reason) + ")";
    }
    std::string operator()(const AgentError::ToolTimeout& e) const {
        return "toolTimeout(toolName: " + text::debugQuoted(e.toolName) + ")";
    }
    std::string operator()(const AgentError::InvalidResponse& e) const {
        return "invalidResponse(" + text::debugQuoted(e.text) + ")";
    }
    std::string operator()(const AgentError::Cancelled&) const { return "cancelled"; }
};

}  // namespace

AgentError AgentError::llmError(std::string text, const Error& failure) {
    return {LLMError{std::move(text), std::make_shared<const Error>(failure)}};
}

std::string AgentError::description() const { return std::visit(Describe{}, value); }

std::string AgentError::debugDescription() const { return "AgentError." + std::visit(DebugDescribe{}, value); }

}  // namespace corvane
