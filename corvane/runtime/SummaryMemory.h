#pragma once

#include <cstdint>
#include <memory>

#include "corvane/runtime/SummarizingMemory.h"

namespace corvane {

// A summarising memory (SummarizingMemory) that compacts when the recent history reaches
// `triggerCount` messages. Its summary covers every message of the older part, each line
// "[<role>]: <content>" ("(tool call)" for a message without content), asked for in at most 200
// characters with fixed settings (temperature 0, at most 300 tokens; the memory's own settings
// are kept but not used). Summaries follow each other separated by a line feed; the memory shows
// them after "对话历史摘要：".
class SummaryMemory final : public SummarizingMemory {
public:
    static constexpr std::int64_t summaryMaxTokens = 300;

    SummaryMemory(std::int64_t triggerCount, std::int64_t keepRecentCount, std::shared_ptr<LLMClient> llmClient,
                  LLMConfig llmConfig);

private:
    bool compactionDue(std::size_t recentCount) const override;
    std::optional<std::string> summaryPrompt(const std::vector<LLMMessage>& older) const override;
    LLMConfig summaryConfig() const override;

    const std::int64_t triggerCount_;
};

}  // namespace corvane
