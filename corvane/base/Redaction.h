#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

// The masking of secrets that every log line and user-facing error text of the library and the
// application passes through. It belongs to the library's logging facility, whose name it keeps;
// lengths are counted in user-perceived characters.
namespace corvane::CorvaneLogger {

// "authorization", "x-api-key", "x-access-token", "api-key".
const std::set<std::string>& sensitiveHeaderNames();

// Masks bearer tokens, "sk-" keys and "api_key" JSON values, in that order.
std::string redactSecrets(std::string_view text);
// What every log record passes at the sink: redactSecrets, except that a bearer value that is
// masked already ("Bearer ****6789", as a shown header gives it) is left as it is.
std::string redactLogMessage(std::string_view text);
// What the application calls to clean an error text before it logs or shows it.
std::string scrubSensitiveText(std::string_view text);
// "****" below 9 characters; else the first 4, "…" and the last 4.
std::string redactToken(std::string_view text);
// "****" followed by the last visibleSuffix characters of the trimmed text, when it is longer.
std::string redactSecret(std::string_view text, std::size_t visibleSuffix);
// A present query and a present fragment become "(redacted)".
std::string redactURLForLog(std::string_view url);
// A header's value as it may be logged: the value of a sensitive header (by name, or any name
// containing "api-key") shows only its last 4 characters, after "Bearer " for bearer tokens.
std::string shownHeaderValue(const std::string& name, const std::string& value);

}  // namespace corvane::CorvaneLogger
