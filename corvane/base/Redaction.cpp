/*
 * Masks secrets in free text with three regex replacements applied in turn. Header values and URLs
 * are handled differently: a header keeps only a short tail, and a URL keeps only the part before
 * its query and fragment. Two compiled pattern sets are built lazily, once each. The set for log
 * records differs from the general one only in sparing a bearer value that is already masked.
 */
#include "corvane/base/Redaction.h"

#include <array>
#include <optional>

#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"

namespace corvane::CorvaneLogger {
namespace {

struct SecretPattern {
    // Empty when compilation failed; replaced then skips this pattern.
    std::optional<Regex> regex;
    std::string_view replacement;
};

using SecretPatterns = std::array<SecretPattern, 3>;

// The three patterns, the bearer one given; compiled once, and a pattern that failed to compile
// would be skipped.
SecretPatterns compiledPatterns(std::string_view bearer) {
    return {{
        {Regex::compile(bearer), "Bearer ****"},
        {Regex::compile(R"(sk-(ant-)?[A-Za-z0-9_-]{8,})"), "sk-****"},
        // The whole string value, escaped quotes and backslashes included.
        {Regex::compile(R"re((?i)"api_key"\s*:\s*"(?:[^"\\]|\\.)*")re"), R"("api_key":"****")"},
    }};
}

const SecretPatterns& secretPatterns() {
    static const SecretPatterns patterns = compiledPatterns(R"re((?i)Bearer\s+\S+)re");
    return patterns;
}

// The same, except that a bearer value masked already ("****", with the last characters a shown
// header keeps) is left as it was: the log's masking must not eat what the line says of it.
const SecretPatterns& logPatterns() {
    static const SecretPatterns patterns = compiledPatterns(R"re((?i)Bearer\s+(?!\*{4})\S+)re");
    return patterns;
}

std::string replaced(std::string_view input, const SecretPatterns& patterns) {
    std::string result(input);
    for (const auto& pattern : patterns) {
        // Each pattern runs on the previous one's output, so the bearer mask is already in place
        // when the sk- and api_key patterns run.
        if (pattern.regex) result = pattern.regex->replaceAll(result, pattern.replacement);
    }
    return result;
}

std::string maskedTail(std::string_view value, std::size_t shownAbove) {
    auto count = text::characterCount(value);
    // Characters, not bytes, are counted. With shownAbove 4, a 6-character value gives "****" plus
    // its last 4 characters, and a 4-character one gives just "****".
    return count > shownAbove ? "****" + text::suffix(value, 4) : "****";
}

bool isSensitiveHeader(const std::string& lowerName) {
    // `lowerName` must already be lowercase. The substring test also catches names such as
    // "x-custom-api-key".
    return sensitiveHeaderNames().count(lowerName) > 0 || text::contains(lowerName, "api-key");
}

}  // namespace

const std::set<std::string>& sensitiveHeaderNames() {
    static const auto* names = new std::set<std::string>{"authorization", "x-api-key", "x-access-token", "api-key"};
    return *names;
}

std::string redactSecrets(std::string_view input) { return replaced(input, secretPatterns()); }

std::string redactLogMessage(std::string_view input) { return replaced(input, logPatterns()); }

std::string scrubSensitiveText(std::string_view text) { return redactSecrets(text); }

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
    // "/p?a=1#x" gives "/p?(redacted)#(redacted)". In "/p#x?y" the '?' sits inside the fragment,
    // so only "#(redacted)" is added.
    std::string result(url.substr(0, url.find_first_of("?#")));
    auto fragmentAt = url.find('#');
    auto queryAt = url.substr(0, fragmentAt).find('?');
    if (queryAt != std::string_view::npos) result += "?(redacted)";
    if (fragmentAt != std::string_view::npos) result += "#(redacted)";
    return result;
}

std::string shownHeaderValue(const std::string& name, const std::string& value) {
    auto lowerName = text::asciiLowercased(name);
    if (!isSensitiveHeader(lowerName)) return value;
    if (lowerName == "authorization" && text::startsWith(text::asciiLowercased(value), "bearer ")) {
        // Seven is the length of "bearer ". A value "bearer abcdef123456789" is shown as "Bearer
        // ****6789", which the log's bearer pattern then leaves as it is.
        auto token = text::trimWhitespaceAndNewlines(std::string_view(value).substr(7));
        return "Bearer " + maskedTail(token, 4);
    }
    return maskedTail(text::trimWhitespaceAndNewlines(value), 4);
}

}  // namespace corvane::CorvaneLogger
