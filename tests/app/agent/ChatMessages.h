#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runtime/LLMMessage.h"
#include "platform/DateFormatter.h"

// Chat messages at local wall-clock times, for the retention and archive tests. Make them after the
// test has set its time zone.
namespace pimo::testing {

// "2026-03-05 23:59" or "2026-03-05 23:59:30" in the current time zone.
inline corvane::Date at(const std::string& localTime) {
    const platform::DateFormatter format(localTime.size() > 16 ? "yyyy-MM-dd HH:mm:ss" : "yyyy-MM-dd HH:mm");
    return format.parse(localTime).value();  // throws for a mistyped time: the test fails
}

inline corvane::LLMMessage user(std::string content, const std::string& localTime) {
    return corvane::LLMMessage::user(std::move(content), at(localTime));
}

inline corvane::LLMMessage assistant(std::string content, const std::string& localTime) {
    return corvane::LLMMessage::assistant(std::move(content), at(localTime));
}

// An assistant message that calls `callIds.size()` tools (all `icloud_file`).
inline corvane::LLMMessage calling(const std::vector<std::string>& callIds, const std::string& localTime,
                                   std::optional<std::string> content = std::nullopt,
                                   std::optional<std::string> reasoning = std::nullopt) {
    std::vector<corvane::LLMToolCall> calls;
    for (const auto& id : callIds) {
        calls.emplace_back(id, "function", corvane::LLMToolCall::FunctionCall("icloud_file", R"({"action":"read"})"));
    }
    return corvane::LLMMessage::assistantWithToolCalls(std::move(calls), std::move(content), std::move(reasoning),
                                                       at(localTime));
}

inline corvane::LLMMessage toolResult(std::string callId, std::string name, std::string content,
                                      const std::string& localTime) {
    return corvane::LLMMessage::toolResult(std::move(callId), std::move(name), std::move(content),
                                           R"({"action":"read"})", at(localTime));
}

// `unit` `times` times over, for texts that reach a cap.
inline std::string repeated(std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// "user:A", "assistant:B", "tool:C" (contents), for comparing lists at a glance.
inline std::vector<std::string> labels(const std::vector<corvane::LLMMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        out.push_back(std::string(corvane::LLMMessage::roleText(m.role())) + ":" + m.content().value_or(""));
    }
    return out;
}

}  // namespace pimo::testing
