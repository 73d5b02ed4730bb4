#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/memory/ChatArchiveReason.h"
#include "corvane/base/Date.h"
#include "corvane/runtime/LLMMessage.h"

// How the chat history is cut back after every chat run: only the rounds of the current calendar day
// survive, of those the last ten, sanitised (trimmed, capped, bulky tool results condensed). Every
// message that leaves the history, or that sanitising changes, is reported with the reason so that
// the chat archive can keep what the user said.
//
// Terms: a round is a user message with everything after it up to the next user message; messages
// before the first user message belong to no round (orphans). The final answer of a round is its last
// assistant message without tool calls. Lengths count user-perceived characters.
//
// Everything here is a pure function of its arguments and may run on any thread.
namespace pimo::ChatRetention {

inline constexpr double kSameDayMaxAgeSeconds = 86400;
inline constexpr std::size_t kRoundsKept = 10;
inline constexpr std::size_t kFinalAnswerCap = 24000;
inline constexpr std::size_t kAssistantTextCap = 8000;
inline constexpr std::size_t kToolResultCap = 4000;
inline constexpr std::string_view kTruncationMark = "…（已截断）";

// Messages that retention took out of the history, in their form before it did.
struct Removal {
    ChatArchiveReason reason;
    std::vector<corvane::LLMMessage> messages;
};

struct Outcome {
    std::vector<corvane::LLMMessage> kept;
    // In the order day window, rounds window, sanitising; a step that removed nothing has no entry.
    std::vector<Removal> removals;
};

// The whole cut: the same-day window at `now`, then the last ten rounds, then sanitising.
Outcome apply(const std::vector<corvane::LLMMessage>& messages, corvane::Date now);

// The key of the per-workspace conversation: the empty text without a root, else the root's
// standardised path ("." and ".." resolved, "~" expanded, duplicate and trailing "/" removed).
std::string workspaceKey(const std::optional<std::filesystem::path>& root);

// System messages always stay. A user message decides for its whole round: the round stays when the
// message is at most a day old (a future one counts as young) and falls on the same calendar day as
// `now` in the current time zone. An orphan is tested by itself.
std::vector<corvane::LLMMessage> messagesWithinSameDay(const std::vector<corvane::LLMMessage>& messages,
                                                       corvane::Date now);

// The system messages first, then the other messages from the `count`-th user message from the end
// (from the first user message when there are fewer; all of them when there is none). A count below
// 1 keeps only the system messages.
std::vector<corvane::LLMMessage> lastRounds(const std::vector<corvane::LLMMessage>& messages, std::size_t count);

// The positions of the final answers.
std::set<std::size_t> finalAnswerIndexes(const std::vector<corvane::LLMMessage>& messages);

// The message as the history keeps it, or nothing when it goes: blank user and tool-free assistant
// messages go; texts are trimmed and capped; tool results are condensed.
std::optional<corvane::LLMMessage> sanitizeForRetention(const corvane::LLMMessage& message, bool isFinalAnswer);

// Paragraphs (split at blank lines) trimmed, blank ones dropped, "✅"/"❌" paragraphs condensed, then
// the whole cut to `limit` characters.
std::string capAssistantText(std::string_view text, std::size_t limit);

// A tool result trimmed, without a leading "✅"/"❌", and cut to the tool-result cap. A Daily note that
// `icloud_file` read leaves only its path and a fixed note, so old days never steer the model.
std::string condenseToolResult(std::string_view text, std::string_view toolName);

bool looksLikeDailyNote(std::string_view text);
// The first "Daily/yyyy/MM/yyyy-MM-dd.md" in the text, else the first "yyyy-MM-dd.md".
std::optional<std::string> dailyPathMention(std::string_view text);

// The non-system messages of `before` that have no identical message among those of `after`, in the
// order of `before`. Identical: same role, creation time, content (absent counts as empty) and
// tool-call identifiers.
std::vector<corvane::LLMMessage> messagesRemoved(const std::vector<corvane::LLMMessage>& before,
                                                 const std::vector<corvane::LLMMessage>& after);

// The first `limit` characters followed by the truncation mark when the text is longer; else the text.
std::string cappedWithMark(std::string_view text, std::size_t limit);

}  // namespace pimo::ChatRetention
