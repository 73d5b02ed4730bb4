#include "app/automation/cursoragent/CursorAgentLog.h"

#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"

namespace pimo {
namespace {

constexpr std::size_t kUncutMargin = 32;
constexpr std::size_t kExtractHead = 800;
constexpr std::size_t kExtractTail = 400;

}  // namespace

const corvane::Logger& cursorAgentLogger() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "cursorAgent");
    return *logger;
}

std::string privateInLog(std::string_view value) { return cursorAgentLogger().privateValue(value); }

std::string cursorAgentTag(std::string_view label) { return "[CursorAgent][" + privateInLog(label) + "] "; }

std::string truncateForLog(std::string_view text, std::size_t head, std::size_t tail) {
    std::string trimmed = corvane::text::trimWhitespaceAndNewlines(text);
    const std::size_t count = corvane::text::characterCount(trimmed);
    if (count <= head + tail + kUncutMargin) return trimmed;
    return corvane::text::prefix(trimmed, head) + "\n…[省略 " + std::to_string(count - head - tail) + " 字符]…\n" +
           corvane::text::suffix(trimmed, tail);
}

// Masked before it is cut: a key cut at either end of the extract is no longer a whole key, and
// its remaining part would pass the masking. The whole text is masked only when debug logging
// shows it at all.
std::string privateExtract(std::string_view text) {
    if (!cursorAgentLogger().isEnabled(corvane::LogLevel::Debug)) return privateInLog(text);
    return truncateForLog(corvane::CorvaneLogger::redactSecrets(text), kExtractHead, kExtractTail);
}

}  // namespace pimo
