/*
 * Cuts the chat history to today's last rounds and sanitises them, reporting each removed or
 * changed message with its reason. apply chains messagesWithinSameDay, lastRounds and
 * sanitizeForRetention. After each step, messagesRemoved compares that step's input with its
 * output using Identity, which yields the removals. Text capping goes through capAssistantText,
 * condenseToolResult and cappedWithMark, and all of them count user-perceived characters.
 */
#include "app/agent/memory/ChatRetention.h"

#include <functional>
#include <unordered_set>

#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/Path.h"

namespace pimo::ChatRetention {

using corvane::Date;
using corvane::LLMMessage;
using Role = corvane::LLMMessage::Role;
namespace text = corvane::text;

namespace {

constexpr std::string_view kDailyNoteOmitted =
    "（Daily 文件全文已省略，避免历史日期干扰；如需编辑请对**今日**路径重新 icloud_file read）";

// What makes two messages the same for retention.
struct Identity {
    Role role;
    double createdAt;
    std::string content;
    std::vector<std::string> toolCallIds;

    // Absent content becomes "", so a message with no content and one with empty content are
    // identical. createdAt is compared as an exact double.
    explicit Identity(const LLMMessage& m)
        : role(m.role()), createdAt(m.createdAt().secondsSinceReferenceDate), content(m.content().value_or("")) {
        if (m.toolCalls()) {
            for (const auto& call : *m.toolCalls()) toolCallIds.push_back(call.id());
        }
    }
    bool operator==(const Identity&) const = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& id) const noexcept {
        // Each field's hash is folded into the seed in order, so identical Identities always hash
        // alike. Only operator== decides true equality.
        std::size_t seed = std::hash<Role>{}(id.role);
        const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<double>{}(id.createdAt));
        mix(std::hash<std::string>{}(id.content));
        for (const auto& callId : id.toolCallIds) mix(std::hash<std::string>{}(callId));
        return seed;
    }
};

bool hasToolCalls(const LLMMessage& m) { return m.toolCalls() && !m.toolCalls()->empty(); }

// Only the start of the string is tested. A mark further in does not count.
bool startsWithCheckMark(std::string_view s) { return text::startsWith(s, "✅") || text::startsWith(s, "❌"); }

const corvane::Regex& dailyHeadingPattern() {
    static const auto pattern = *corvane::Regex::compile(R"(# \d{4}-\d{2}-\d{2})");
    return pattern;
}

const corvane::Regex& dailyPathPattern() {
    static const auto pattern = *corvane::Regex::compile(R"(Daily/\d{4}/\d{2}/\d{4}-\d{2}-\d{2}\.md)");
    return pattern;
}

const corvane::Regex& dayFileNamePattern() {
    static const auto pattern = *corvane::Regex::compile(R"(\d{4}-\d{2}-\d{2}\.md)");
    return pattern;
}

// Whether a message created at `created` is young enough and on the same local day as `now`.
class SameDayTest {
public:
    explicit SameDayTest(Date now) : now_(now), today_(days_.format(now)) {}
    // Both tests must pass. A message from 20 minutes ago but before local midnight passes the age
    // test yet fails the day test. A future message has a negative age, so it counts as young.
    bool operator()(const LLMMessage& m) const {
        return now_.secondsSince(m.createdAt()) <= kSameDayMaxAgeSeconds && days_.format(m.createdAt()) == today_;
    }

private:
    platform::DateFormatter days_{"yyyy-MM-dd"};  // made now, so it follows the current time zone
    Date now_;
    std::string today_;
};

// Only role, the new content and the creation time are passed. Tool calls, name, reasoning and the
// other fields come out empty.
LLMMessage withContent(const LLMMessage& m, std::optional<std::string> content) {
    return LLMMessage(m.role(), std::move(content), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, m.createdAt());
}

std::optional<LLMMessage> sanitizeAssistant(const LLMMessage& m, bool isFinalAnswer) {
    // A tool-calling assistant message is always kept, with its tool calls and reasoning content.
    // Its text is capped at kAssistantTextCap, and text that caps to empty becomes absent content.
    if (hasToolCalls(m)) {
        std::optional<std::string> content;
        if (m.content()) {
            auto capped = capAssistantText(*m.content(), kAssistantTextCap);
            if (!capped.empty()) content = std::move(capped);
        }
        return LLMMessage(Role::assistant, std::move(content), std::nullopt, m.toolCalls(), std::nullopt, std::nullopt,
                          m.reasoningContent(), m.createdAt());
    }
    const auto trimmed = text::trimWhitespaceAndNewlines(m.content().value_or(""));
    if (trimmed.empty()) return std::nullopt;
    // Final answers get the larger cap: 24000 characters instead of 8000.
    auto capped = capAssistantText(trimmed, isFinalAnswer ? kFinalAnswerCap : kAssistantTextCap);
    if (capped.empty()) return std::nullopt;
    return withContent(m, std::move(capped));
}

}  // namespace

// Sanitising is reported through identity too. A user message "  hi " kept as "hi" has different
// content, so the original "  hi " is archived under sanitizer while the history keeps "hi".
// Messages dropped outright are reported the same way.
Outcome apply(const std::vector<LLMMessage>& messages, Date now) {
    Outcome outcome;
    const auto report = [&outcome](ChatArchiveReason reason, std::vector<LLMMessage> removed) {
        if (!removed.empty()) outcome.removals.push_back({reason, std::move(removed)});
    };

    const auto today = messagesWithinSameDay(messages, now);
    report(ChatArchiveReason::retentionTime, messagesRemoved(messages, today));

    const auto rounds = lastRounds(today, kRoundsKept);
    report(ChatArchiveReason::retentionRounds, messagesRemoved(today, rounds));

    const auto finals = finalAnswerIndexes(rounds);
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        // finals holds positions in rounds, which is why the loop indexes rounds, not the original
        // list.
        if (auto kept = sanitizeForRetention(rounds[i], finals.count(i) > 0)) outcome.kept.push_back(std::move(*kept));
    }
    report(ChatArchiveReason::sanitizer, messagesRemoved(rounds, outcome.kept));
    return outcome;
}

std::string workspaceKey(const std::optional<std::filesystem::path>& root) {
    if (!root) return "";
    return platform::standardizedPath(*root).string();
}

std::vector<LLMMessage> messagesWithinSameDay(const std::vector<LLMMessage>& messages, Date now) {
    // roundKept carries the latest user message's verdict to the messages after it. For [user
    // yesterday, assistant today, user today, tool], the assistant goes with yesterday's round
    // despite its own date, and the tool message stays.
    const SameDayTest isToday(now);
    std::vector<LLMMessage> kept;
    std::optional<bool> roundKept;  // nothing while no user message has been seen
    for (const auto& m : messages) {
        bool keep;
        if (m.role() == Role::system) {
            keep = true;
        } else if (m.role() == Role::user) {
            roundKept = isToday(m);
            keep = *roundKept;
        } else {
            keep = roundKept ? *roundKept : isToday(m);
        }
        if (keep) kept.push_back(m);
    }
    return kept;
}

std::vector<LLMMessage> lastRounds(const std::vector<LLMMessage>& messages, std::size_t count) {
    std::vector<LLMMessage> result;
    std::vector<LLMMessage> others;
    // System messages move to the front, so their relative position to the other messages is not
    // preserved.
    for (const auto& m : messages) (m.role() == Role::system ? result : others).push_back(m);
    if (count < 1) return result;

    std::vector<std::size_t> userPositions;
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (others[i].role() == Role::user) userPositions.push_back(i);
    }
    std::size_t start = 0;
    if (!userPositions.empty()) {
        // With 12 user messages and count 10, start is the third user message, and the first two
        // rounds and any orphans before them are cut. With fewer user messages than count, start
        // is the first user message, so leading orphans are still cut.
        start = userPositions.size() < count ? userPositions.front() : userPositions[userPositions.size() - count];
    }
    result.insert(result.end(), others.begin() + static_cast<std::ptrdiff_t>(start), others.end());
    return result;
}

std::set<std::size_t> finalAnswerIndexes(const std::vector<LLMMessage>& messages) {
    std::set<std::size_t> finals;
    std::optional<std::size_t> lastAnswer;
    bool inRound = false;
    // Each tool-free assistant message in a round overwrites lastAnswer, and the next user message
    // records the last one. An assistant message before the first user message is never final,
    // because inRound is still false.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        if (m.role() == Role::user) {
            if (lastAnswer) finals.insert(*lastAnswer);
            lastAnswer.reset();
            inRound = true;
        } else if (inRound && m.role() == Role::assistant && !hasToolCalls(m)) {
            lastAnswer = i;
        }
    }
    if (lastAnswer) finals.insert(*lastAnswer);
    return finals;
}

std::optional<LLMMessage> sanitizeForRetention(const LLMMessage& m, bool isFinalAnswer) {
    switch (m.role()) {
        case Role::system: return m;
        case Role::user: {
            auto trimmed = text::trimWhitespaceAndNewlines(m.content().value_or(""));
            if (trimmed.empty()) return std::nullopt;
            return withContent(m, std::move(trimmed));
        }
        case Role::assistant: return sanitizeAssistant(m, isFinalAnswer);
        // A tool message keeps its call id, name, arguments, read path and creation time. Only its
        // content is condensed.
        case Role::tool:
            return LLMMessage(Role::tool, condenseToolResult(m.content().value_or(""), m.name().value_or("")),
                              m.toolCallId(), std::nullopt, m.name(), m.toolArguments(), std::nullopt, m.createdAt(),
                              m.readPath());
    }
    return m;
}

std::string capAssistantText(std::string_view input, std::size_t limit) {
    std::string joined;
    std::size_t from = 0;
    // The text is split at "\n\n", and from skips past the separator. "a\n\n\n\nb" yields "a", an
    // empty piece (dropped), then "b", giving "a\n\nb". The loop ends once to reaches the end and
    // from passes the size.
    while (from <= input.size()) {
        auto to = input.find("\n\n", from);
        if (to == std::string_view::npos) to = input.size();
        auto paragraph = text::trimWhitespaceAndNewlines(input.substr(from, to - from));
        if (!paragraph.empty()) {
            // The name passed is empty, so the Daily-note replacement never applies here. Such a
            // paragraph only loses its mark and is capped at kToolResultCap.
            if (startsWithCheckMark(paragraph)) paragraph = condenseToolResult(paragraph, "");
            if (!joined.empty()) joined += "\n\n";
            joined += paragraph;
        }
        from = to + 2;
    }
    return cappedWithMark(joined, limit);
}

std::string condenseToolResult(std::string_view input, std::string_view toolName) {
    auto result = text::trimWhitespaceAndNewlines(input);
    // The mark is removed only after trimming, so leading blanks before it do not hide it. Exactly
    // one character is dropped.
    if (startsWithCheckMark(result)) result = text::trimWhitespace(text::dropPrefix(result, 1));
    // A Daily note read through the tool named here is replaced whatever its length, by an
    // optional path line followed by the fixed note. Every other result is capped at
    // kToolResultCap.
    if (toolName == "icloud_file" && looksLikeDailyNote(result)) {
        std::string note;
        if (auto path = dailyPathMention(result)) note = "已读写 Daily：`" + *path + "`。";
        return note + std::string(kDailyNoteOmitted);
    }
    return cappedWithMark(result, kToolResultCap);
}

bool looksLikeDailyNote(std::string_view s) {
    // Any one of three signs is enough: a front-matter type line, a "# 202" heading together with
    // the fixed section heading, or a "# yyyy-MM-dd" heading anywhere.
    return text::contains(s, "type: daily") || (text::contains(s, "# 202") && text::contains(s, "## 任务")) ||
           dailyHeadingPattern().search(s);
}

std::optional<std::string> dailyPathMention(std::string_view s) {
    // The full Daily path is tried before the bare file name. The whole match (group 0) is
    // returned, not a sub-group.
    for (const auto* pattern : {&dailyPathPattern(), &dayFileNamePattern()}) {
        if (auto match = pattern->firstMatch(s)) return match->groups[0];
    }
    return std::nullopt;
}

std::vector<LLMMessage> messagesRemoved(const std::vector<LLMMessage>& before, const std::vector<LLMMessage>& after) {
    // A set is used, so duplicates collapse. When before holds two identical messages and after
    // holds one, neither is reported.
    std::unordered_set<Identity, IdentityHash> remaining;
    for (const auto& m : after) {
        if (m.role() != Role::system) remaining.emplace(m);
    }
    std::vector<LLMMessage> removed;
    for (const auto& m : before) {
        if (m.role() != Role::system && !remaining.count(Identity(m))) removed.push_back(m);
    }
    return removed;
}

std::string cappedWithMark(std::string_view s, std::size_t limit) {
    // When the text is too long, the result is limit characters plus the mark. A 4001-character
    // tool result becomes 4000 characters followed by kTruncationMark.
    if (text::characterCount(s) <= limit) return std::string(s);
    return text::prefix(s, limit) + std::string(kTruncationMark);
}

}  // namespace pimo::ChatRetention
