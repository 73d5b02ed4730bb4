#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/AgentMemory.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/LLMConfig.h"

namespace corvane {

// A memory that keeps the latest messages and folds older ones into a running summary that the
// model writes. System messages are kept apart and never summarised. When a compaction is due (the
// subclass decides by the count of recent messages), the older part of the recent history, all
// but the last `keepRecentCount` messages, is summarised and then dropped.
//
// The split never cuts a group of MessageGroups: it moves back to the start of the group it falls
// in, so a tool result never stays without its call, nor a call without its results (the kept
// part may then hold more than `keepRecentCount` messages). The older part is dropped only after
// the model returned a summary that is not empty: a request that fails, or reports an error on the
// way, or returns no text leaves every message in place, and the next message tries again.
//
// The summary request goes out without tools and without a run context: it cannot be cancelled.
// Operations run one at a time under one lock, which the compaction holds while it waits for the
// model, so add() returns only after the compaction it triggered has finished.
class SummarizingMemory : public AgentMemory {
public:
    // A system message joins the system messages; any other joins the recent history, and a
    // compaction runs when one is due.
    void add(LLMMessage message) final;
    // The system messages; then, when there is a summary, one system message of the summary
    // prefix followed by the summary (dated now); then the recent history.
    std::vector<LLMMessage> messages() const final;
    // Empties the system messages, the summary and the recent history.
    void clear() final;

protected:
    // A negative `keepRecentCount` counts as 0.
    SummarizingMemory(std::int64_t keepRecentCount, std::shared_ptr<LLMClient> llmClient, LLMConfig llmConfig,
                      std::string summaryPrefix, std::string summarySeparator);

    const LLMConfig& llmConfig() const { return llmConfig_; }

    // Whether a compaction is due with this many messages in the recent history.
    virtual bool compactionDue(std::size_t recentCount) const = 0;
    // The request text that asks for a summary of `older`; nothing when there is nothing in it to
    // summarise, in which case the older part is dropped without a request.
    virtual std::optional<std::string> summaryPrompt(const std::vector<LLMMessage>& older) const = 0;
    // The settings of the summary request.
    virtual LLMConfig summaryConfig() const = 0;

private:
    void compressHistoryLocked();
    // The summary text the model wrote for `prompt`: the text of every content chunk, in order;
    // nothing when the request failed or reported an error.
    std::optional<std::string> summarize(const std::string& prompt) const;

    const std::size_t keepRecentCount_;
    const std::shared_ptr<LLMClient> llmClient_;
    const LLMConfig llmConfig_;
    const std::string summaryPrefix_;
    const std::string summarySeparator_;

    mutable std::mutex mutex_;
    std::vector<LLMMessage> systemMessages_;
    std::string summary_;
    std::vector<LLMMessage> recentHistory_;
};

}  // namespace corvane
