#include "corvane/runtime/CorvaneLogger.h"

#include <utility>
#include <vector>

#include "corvane/base/Text.h"
#include "corvane/runtime/Error.h"

namespace corvane::CorvaneLogger {
namespace {

constexpr std::size_t kLoggedTaskLength = 200;

const Logger& make(const char* category) { return *new Logger(std::string(subsystem), category); }

std::string escapeSingleQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

}  // namespace

const Logger& loop() {
    static const Logger& l = make("loop");
    return l;
}
const Logger& tool() {
    static const Logger& l = make("tool");
    return l;
}
const Logger& runner() {
    static const Logger& l = make("runner");
    return l;
}
const Logger& parser() {
    static const Logger& l = make("parser");
    return l;
}
const Logger& llm() {
    static const Logger& l = make("llm");
    return l;
}
const Logger& skill() {
    static const Logger& l = make("skill");
    return l;
}
const Logger& js() {
    static const Logger& l = make("js");
    return l;
}
const Logger& proxy() {
    static const Logger& l = make("proxy");
    return l;
}

std::string truncate(std::string_view input, std::size_t maxLength) {
    // No text has more characters than bytes: a short one is kept without counting them.
    if (input.size() <= maxLength) return std::string(input);
    auto count = text::characterCount(input);
    if (count <= maxLength) return std::string(input);
    return text::prefix(input, maxLength) + "...[截断 " + std::to_string(count - maxLength) + " 字符]";
}

std::string privateText(const Logger& logger, std::string_view text, std::size_t maxLength) {
    if (!logger.isEnabled(LogLevel::Debug))
        return std::string(Logger::kPrivate) + " (" + std::to_string(text.size()) + " bytes)";
    return truncate(redactSecrets(text), maxLength);
}

std::string privateTask(const Logger& logger, std::string_view task) {
    return privateText(logger, task, kLoggedTaskLength);
}

std::string safeErrorDescription(const Error& error) { return redactSecrets(error.description()); }

std::string curlEquivalent(std::string_view url, std::string_view method,
                           const std::map<std::string, std::string>& headers, const std::optional<std::string>& body) {
    std::vector<std::string> parts;
    parts.push_back("curl -X " + std::string(method) + " '" + std::string(url) + "'");
    for (const auto& [name, value] : headers) {
        parts.push_back("-H '" + name + ": " + escapeSingleQuotes(shownHeaderValue(name, value)) + "'");
    }
    if (body && text::isValidUtf8(*body)) parts.push_back("-d '" + escapeSingleQuotes(redactSecrets(*body)) + "'");
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += " \\\n  ";
        joined += part;
    }
    return joined;
}

void logCurlEquivalent(std::string_view url, std::string_view method, const std::map<std::string, std::string>& headers,
                       const std::optional<std::string>& body) {
    if (!llm().isEnabled(LogLevel::Debug)) return;
    llm().debug("curl equivalent:\n" + curlEquivalent(url, method, headers, body));
}

}  // namespace corvane::CorvaneLogger
