#include "corvane/runtime/SessionWindowMemory.h"

namespace corvane {
namespace {

using Role = LLMMessage::Role;

constexpr const char* kWindowSummaryPrompt =
    "请将以下对话历史压缩为简洁摘要（不超过300字），保留关键决策、结论和用户意图：\n\n";

}  // namespace

SessionWindowMemory::SessionWindowMemory(std::int64_t maxMessages, std::int64_t keepRecentCount,
                                         std::shared_ptr<LLMClient> llmClient, LLMConfig llmConfig)
    : SummarizingMemory(keepRecentCount, std::move(llmClient), std::move(llmConfig), "【历史对话摘要】\n", "\n---\n"),
      maxMessages_(maxMessages) {}

bool SessionWindowMemory::compactionDue(std::size_t recentCount) const {
    return static_cast<std::int64_t>(recentCount) > maxMessages_;
}

std::optional<std::string> SessionWindowMemory::summaryPrompt(const std::vector<LLMMessage>& older) const {
    bool anyConversation = false;
    std::string prompt = kWindowSummaryPrompt;
    for (const auto& message : older) {
        if (message.role() != Role::user && message.role() != Role::assistant) continue;
        anyConversation = true;
        if (!message.content() || message.content()->empty()) continue;
        prompt += std::string(message.role() == Role::user ? "[用户]: " : "[助手]: ") + *message.content() + "\n";
    }
    if (!anyConversation) return std::nullopt;
    return prompt;
}

}  // namespace corvane
