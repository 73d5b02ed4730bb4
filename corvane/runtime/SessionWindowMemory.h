#pragma once

#include <cstdint>
#include <memory>

#include "corvane/runtime/SummarizingMemory.h"

namespace corvane {

// A summarising memory (SummarizingMemory) that compacts when the recent history grows beyond
// `maxMessages`. Its summary covers the user and assistant messages of the older part, each line
// "[用户]: <content>" or "[助手]: <content>" (messages without content give no line), asked for in
// at most 300 characters with the memory's own request settings; tool results of the older part
// are dropped with it. An older part of tool results alone is dropped without a request.
// Summaries follow each other separated by a line "---"; the memory shows them after
// "【历史对话摘要】" and a line feed.
class SessionWindowMemory final : public SummarizingMemory {
public:
    SessionWindowMemory(std::int64_t maxMessages, std::int64_t keepRecentCount, std::shared_ptr<LLMClient> llmClient,
                        LLMConfig llmConfig);

private:
    bool compactionDue(std::size_t recentCount) const override;
    std::optional<std::string> summaryPrompt(const std::vector<LLMMessage>& older) const override;
    LLMConfig summaryConfig() const override { return llmConfig(); }

    const std::int64_t maxMessages_;
};

}  // namespace corvane
