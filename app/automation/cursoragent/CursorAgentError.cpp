/*
 * Turns each cursor-agent error case into the Chinese-language description that the model and the
 * transcripts see, using a visitor with one overload per case. It also exposes the exit code and
 * the captured output streams that a transcript records, using defaults for cases that carry none.
 */
#include "app/automation/cursoragent/CursorAgentError.h"

#include <cmath>
#include <cstring>

#include "corvane/base/Text.h"
#include "corvane/skills/PromptParts.h"

namespace pimo {
namespace {

// A description shows only the last 500 characters of standard error, where a failure's final
// message usually sits.
constexpr std::size_t kShownStandardErrorCharacters = 500;

// std::visit needs an overload for every Case alternative, so a new alternative does not compile
// until it is described here.
struct Describe {
    std::string operator()(const CursorAgentError::NotFound& e) const {
        return "cursor-agent 未找到，已查找：" + corvane::join(e.searched, ", ");
    }
    std::string operator()(const CursorAgentError::Timeout& e) const {
        // The time-out is shown in whole minutes rounded down: 150.7 seconds truncates to 150,
        // which gives 2 minutes, and anything under 60 seconds shows 0.
        const auto wholeSeconds = static_cast<std::int64_t>(std::trunc(e.seconds));
        return "cursor-agent 超时（超过 " + std::to_string(wholeSeconds / 60) + " 分钟）";
    }
    std::string operator()(const CursorAgentError::NonZeroExit& e) const {
        return "cursor-agent 退出码 " + std::to_string(e.code) + "：" +
               corvane::text::suffix(e.standardError, kShownStandardErrorCharacters);
    }
    std::string operator()(const CursorAgentError::EndedBySignal& e) const {
        return "cursor-agent 被信号 " + e.signalName() + " 终止：" +
               corvane::text::suffix(e.standardError, kShownStandardErrorCharacters);
    }
    std::string operator()(const CursorAgentError::Cancelled&) const { return "cursor-agent 已被取消"; }
    std::string operator()(const CursorAgentError::LaunchFailed& e) const { return e.error.localizedDescription; }
    std::string operator()(const CursorAgentError::OutputTooLarge& e) const {
        // Shifting by 20 gives whole mebibytes rounded down, so a limit of 16 << 20 bytes shows
        // 16.
        return "cursor-agent 输出过多（超过 " + std::to_string(e.limitBytes >> 20) + " MB），已终止运行";
    }
};

}  // namespace

std::string CursorAgentError::EndedBySignal::signalName() const {
    // sigabbrev_np gives the name without the "SIG" prefix, or null for an unknown signal, in
    // which case the number is used.
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
}

std::string CursorAgentError::description() const { return std::visit(Describe{}, case_); }

std::int32_t CursorAgentError::exitCode() const {
    const auto* exit = std::get_if<NonZeroExit>(&case_);
    // Every case other than a non-zero exit yields -1.
    return exit ? exit->code : -1;
}

std::string CursorAgentError::standardError() const {
    if (const auto* exit = std::get_if<NonZeroExit>(&case_)) return exit->standardError;
    if (const auto* ended = std::get_if<EndedBySignal>(&case_)) return ended->standardError;
    return {};
}

std::string CursorAgentError::standardOutput() const {
    const auto* ended = std::get_if<EndedBySignal>(&case_);
    return ended ? ended->standardOutput : std::string();
}

}  // namespace pimo
