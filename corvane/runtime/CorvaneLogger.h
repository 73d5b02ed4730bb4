#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "corvane/base/Logger.h"
#include "corvane/base/Redaction.h"

namespace corvane {

class Error;

// The agent library's loggers (subsystem "com.kestrow.corvane", one category each) and the text
// helpers that every log line and user-facing error text of the library passes through; the masking
// of secrets is in Redaction.h. Lengths are counted in user-perceived characters.
namespace CorvaneLogger {

inline constexpr std::string_view subsystem = "com.kestrow.corvane";

// Created on first use, never destroyed.
const Logger& loop();
const Logger& tool();
const Logger& runner();
const Logger& parser();
const Logger& llm();
const Logger& skill();
const Logger& js();
const Logger& proxy();

// The text unchanged when it has at most maxLength characters; else its first maxLength
// characters followed by "...[截断 <cut> 字符]".
std::string truncate(std::string_view text, std::size_t maxLength);
// A text that a log line of `logger` keeps private (arguments, results, answers): while debug
// records are kept, the text with secrets masked and then cut to maxLength as truncate does (masked
// first, so a key that the cut would split is masked whole); otherwise "<private>" and the text's
// size, "<private> (N bytes)".
std::string privateText(const Logger& logger, std::string_view text, std::size_t maxLength);
// A run's task as the start lines of runs show it: the user's own words, or the names of their
// files, so private as an answer is; cut to 200 characters while debug records are kept.
std::string privateTask(const Logger& logger, std::string_view task);
// The error's description with secrets masked.
std::string safeErrorDescription(const Error& error);

// The request as a curl command line, secret headers and body secrets masked; parts joined by
// " \\", a line feed and two spaces. A body that is absent or not UTF-8 gives no "-d" part.
std::string curlEquivalent(std::string_view url, std::string_view method,
                           const std::map<std::string, std::string>& headers, const std::optional<std::string>& body);
// Writes curlEquivalent to llm() at debug level as "curl equivalent:\n<command>".
void logCurlEquivalent(std::string_view url, std::string_view method, const std::map<std::string, std::string>& headers,
                       const std::optional<std::string>& body);

}  // namespace CorvaneLogger
}  // namespace corvane
