#include "corvane/runtime/SummarizingMemory.h"

#include <algorithm>

#include "corvane/base/Clock.h"
#include "corvane/runtime/MessageGroups.h"

namespace corvane {
namespace {

// Where the older part ends: before the last `keep` messages, moved back to a group's start.
std::size_t splitIndex(const std::vector<LLMMessage>& history, std::size_t keep) {
    if (keep >= history.size()) return 0;
    const auto split = history.size() - keep;
    return split == history.size() ? split : MessageGroups::groupStart(history, split);
}

}  // namespace

SummarizingMemory::SummarizingMemory(std::int64_t keepRecentCount, std::shared_ptr<LLMClient> llmClient,
                                     LLMConfig llmConfig, std::string summaryPrefix, std::string summarySeparator)
    : keepRecentCount_(static_cast<std::size_t>(std::max<std::int64_t>(keepRecentCount, 0))),
      llmClient_(std::move(llmClient)),
      llmConfig_(std::move(llmConfig)),
      summaryPrefix_(std::move(summaryPrefix)),
      summarySeparator_(std::move(summarySeparator)) {}

void SummarizingMemory::add(LLMMessage message) {
    std::lock_guard lock(mutex_);
    if (message.role() == LLMMessage::Role::system) {
        systemMessages_.push_back(std::move(message));
        return;
    }
    recentHistory_.push_back(std::move(message));
    if (compactionDue(recentHistory_.size())) compressHistoryLocked();
}

std::vector<LLMMessage> SummarizingMemory::messages() const {
    std::lock_guard lock(mutex_);
    auto all = systemMessages_;
    if (!summary_.empty()) all.push_back(LLMMessage::system(summaryPrefix_ + summary_, SystemClock::shared().now()));
    all.insert(all.end(), recentHistory_.begin(), recentHistory_.end());
    return all;
}

void SummarizingMemory::clear() {
    std::lock_guard lock(mutex_);
    systemMessages_.clear();
    summary_.clear();
    recentHistory_.clear();
}

void SummarizingMemory::compressHistoryLocked() {
    const auto split = splitIndex(recentHistory_, keepRecentCount_);
    if (split == 0) return;
    const std::vector<LLMMessage> older(recentHistory_.begin(), recentHistory_.begin() + split);
    if (const auto prompt = summaryPrompt(older)) {
        const auto text = summarize(*prompt);
        if (!text || text->empty()) return;  // nothing is dropped without its summary
        summary_ = summary_.empty() ? *text : summary_ + summarySeparator_ + *text;
    }
    recentHistory_.erase(recentHistory_.begin(), recentHistory_.begin() + split);
}

std::optional<std::string> SummarizingMemory::summarize(const std::string& prompt) const {
    auto chunks =
        llmClient_->send({LLMMessage::user(prompt, SystemClock::shared().now())}, {}, summaryConfig(), nullptr);
    std::string text;
    bool failed = false;
    while (auto chunk = chunks.next()) {
        if (const auto* content = chunk->as<LLMStreamChunk::Content>()) text += content->text;
        failed = failed || chunk->is<LLMStreamChunk::Failure>();
    }
    if (failed || chunks.error()) return std::nullopt;
    return text;
}

}  // namespace corvane
