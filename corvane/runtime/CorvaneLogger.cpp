#include "corvane/runtime/CorvaneLogger.h"

#include <array>
#include <utility>
#include <vector>

#include "corvane/runtime/Error.h"
#include "corvane/runtime/Regex.h"
#include "corvane/runtime/Text.h"

namespace corvane::CorvaneLogger {
namespace {

const Logger& make(const char* category) { return *new Logger(std::string(subsystem), category); }

struct SecretPattern {
    std::optional<Regex> regex;
    std::string_view replacement;
};

// Compiled once; a pattern that failed to compile would be skipped.
const std::array<SecretPattern, 3>& secretPatterns() {
    static const std::array<SecretPattern, 3> patterns{{
        {Regex::compile(R"re((?i)Bearer\s+\S+)re"), "Bearer ****"},
        {Regex::compile(R"(sk-(ant-)?[A-Za-z0-9_-]{8,})"), "sk-****"},
        {Regex::compile(R"re((?i)"api_key"\s*:\s*"[^"]*")re"), R"("api_key":"****")"},
    }};
    return patterns;
}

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

std::string maskedTail(std::string_view value, std::size_t shownAbove) {
    auto count = text::characterCount(value);
    return count > shownAbove ? "****" + text::suffix(value, 4) : "****";
}

bool isSensitiveHeader(const std::string& lowerName) {
    return sensitiveHeaderNames().count(lowerName) > 0 || text::contains(lowerName, "api-key");
}

std::string shownHeaderValue(const std::string& name, const std::string& value) {
    auto lowerName = text::asciiLowercased(name);
    if (!isSensitiveHeader(lowerName)) return value;
    if (lowerName == "authorization" && text::startsWith(text::asciiLowercased(value), "bearer ")) {
        auto token = text::trimWhitespaceAndNewlines(std::string_view(value).substr(7));
        return "Bearer " + maskedTail(token, 4);
    }
    return maskedTail(text::trimWhitespaceAndNewlines(value), 4);
}

}  // namespace

const Logger& loop() { static const Logger& l = make("loop"); return l; }
const Logger& tool() { static const Logger& l = make("tool"); return l; }
const Logger& runner() { static const Logger& l = make("runner"); return l; }
const Logger& parser() { static const Logger& l = make("parser"); return l; }
const Logger& llm() { static const Logger& l = make("llm"); return l; }
const Logger& skill() { static const Logger& l = make("skill"); return l; }
const Logger& js() { static const Logger& l = make("js"); return l; }
const Logger& proxy() { static const Logger& l = make("proxy"); return l; }

const std::set<std::string>& sensitiveHeaderNames() {
    static const auto* names = new std::set<std::string>{"authorization", "x-api-key", "x-access-token", "api-key"};
    return *names;
}

std::string redactSecrets(std::string_view input) {
    std::string result(input);
    for (const auto& pattern : secretPatterns()) {
        if (pattern.regex) result = pattern.regex->replaceAll(result, pattern.replacement);
    }
    return result;
}

std::string scrubSensitiveText(std::string_view text) { return redactSecrets(text); }

std::string truncate(std::string_view input, std::size_t maxLength) {
    auto count = text::characterCount(input);
    if (count <= maxLength) return std::string(input);
    return text::prefix(input, maxLength) + "...[截断 " + std::to_string(count - maxLength) + " 字符]";
}

std::string redactToken(std::string_view input) {
    if (text::characterCount(input) < 9) return "****";
    return text::prefix(input, 4) + "…" + text::suffix(input, 4);
}

std::string redactSecret(std::string_view input, std::size_t visibleSuffix) {
    auto trimmed = text::trimWhitespaceAndNewlines(input);
    if (visibleSuffix < text::characterCount(trimmed)) return "****" + text::suffix(trimmed, visibleSuffix);
    return "****";
}

std::string redactURLForLog(std::string_view url) {
    std::string result(url.substr(0, url.find_first_of("?#")));
    auto fragmentAt = url.find('#');
    auto queryAt = url.substr(0, fragmentAt).find('?');
    if (queryAt != std::string_view::npos) result += "?(redacted)";
    if (fragmentAt != std::string_view::npos) result += "#(redacted)";
    return result;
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

void logCurlEquivalent(std::string_view url, std::string_view method,
                       const std::map<std::string, std::string>& headers, const std::optional<std::string>& body) {
    if (!llm().isEnabled(LogLevel::Debug)) return;
    llm().debug("curl equivalent:\n" + curlEquivalent(url, method, headers, body));
}

}  // namespace corvane::CorvaneLogger
