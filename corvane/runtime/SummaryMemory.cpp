#include "corvane/runtime/SummaryMemory.h"

namespace corvane {
namespace {

constexpr const char* kSummaryPrompt = "请将以下对话历史压缩为简洁摘要（不超过200字），保留关键信息：\n\n";

}  // namespace

SummaryMemory::SummaryMemory(std::int64_t triggerCount, std::int64_t keepRecentCount,
                             std::shared_ptr<LLMClient> llmClient, LLMConfig llmConfig)
    : SummarizingMemory(keepRecentCount, std::move(llmClient), std::move(llmConfig), "对话历史摘要：", "\n"),
      triggerCount_(triggerCount) {}

bool SummaryMemory::compactionDue(std::size_t recentCount) const {
    return static_cast<std::int64_t>(recentCount) >= triggerCount_;
}

std::optional<std::string> SummaryMemory::summaryPrompt(const std::vector<LLMMessage>& older) const {
    std::string prompt = kSummaryPrompt;
    for (const auto& message : older)
        prompt += "[" + std::string(LLMMessage::roleText(message.role())) +
                  "]: " + message.content().value_or("(tool call)") + "\n";
    return prompt;
}

LLMConfig SummaryMemory::summaryConfig() const {
    LLMConfig config;
    config.temperature = 0;
    config.maxTokens = summaryMaxTokens;
    return config;
}

}  // namespace corvane
