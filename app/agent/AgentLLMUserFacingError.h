#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runtime/Error.h"

namespace pimo {

// A failed agent run explained in the user's words. Three causes have a remedy the user can act on
// (an invalid API key, an exhausted balance or quota, a network that cannot reach the vendor); classify
// recognises them from a failure and the errors beneath it. Everything here is a pure function and may
// run on any thread.
//
// A failure reaches the application as the client's own error (LLMClientError.httpError, a
// TransportError) or as AgentError.llmError carrying that error beneath its text. Typed errors are
// read by their values: the status of an httpError, the kind of a TransportError. Texts are searched
// for phrases (the vendors' messages say "invalid api key" or "insufficient balance" in words), and for
// status codes only where a failure arrives as text alone: an llmError without the error beneath it,
// any other error's message, and the body of a vendor's answer.
class AgentLLMUserFacingError {
public:
    enum class Case { generic, invalidAPIKey, insufficientBalance, networkUnreachable };

    // Links an error chain may have that the walks visit: the error and up to seven beneath it.
    static constexpr std::size_t kMaxChainLinks = 8;

    // A failure described by its own text; the text is shown with secrets masked. classify never
    // gives it.
    static AgentLLMUserFacingError generic(std::string text) { return {Case::generic, std::move(text)}; }
    static AgentLLMUserFacingError invalidAPIKey() { return {Case::invalidAPIKey, {}}; }
    static AgentLLMUserFacingError insufficientBalance() { return {Case::insufficientBalance, {}}; }
    static AgentLLMUserFacingError networkUnreachable() { return {Case::networkUnreachable, {}}; }

    Case kind() const { return case_; }
    // The Chinese text shown after the chat panel's error prefix.
    std::string errorDescription() const;
    // This explanation as the library's error value, to report in place of the failure it explains;
    // classifying it again gives the same case.
    corvane::Error asError() const;

    // The case for a failure, or nothing when none applies (the failure is then shown as it is).
    // `chain` is the failure followed by the errors beneath it, outermost first.
    static std::optional<AgentLLMUserFacingError> classify(std::span<const corvane::Error> chain);
    // classify of the error's own chain (errorChain).
    static std::optional<AgentLLMUserFacingError> classify(const corvane::Error& error);

    // The text to show for a failure: the case's description, else the failure's own description with
    // secrets masked.
    static std::string userFacingMessage(const corvane::Error& error);

    // The building blocks of classify.
    // The error followed by the errors beneath it (corvane::Error::underlying), at most kMaxChainLinks.
    static std::vector<corvane::Error> errorChain(const corvane::Error& error);
    // The descriptions of the chain's links, with an llmError's text and an httpError's status and
    // message added, joined with spaces: what the phrase tests search.
    static std::string collectErrorTexts(std::span<const corvane::Error> chain);
    // The HTTP status codes (100 to 599) the text mentions, in pattern order then text order.
    static std::vector<int> statusCodes(std::string_view text);
    // The statuses of the chain's failures: an httpError's own status, then the codes its body
    // mentions; the codes mentioned by a failure that is a text alone (an llmError without the error
    // beneath it, another error's message). Links in order.
    static std::vector<int> chainStatusCodes(std::span<const corvane::Error> chain);
    static bool isInsufficientBalance(std::string_view lowercasedText, const std::vector<int>& codes);
    static bool isInvalidAPIKey(std::string_view lowercasedText, const std::vector<int>& codes);
    static bool isNetworkUnreachable(std::span<const corvane::Error> chain, std::string_view lowercasedText);

    bool operator==(const AgentLLMUserFacingError&) const = default;

private:
    AgentLLMUserFacingError(Case c, std::string text) : case_(c), text_(std::move(text)) {}

    Case case_;
    std::string text_;  // only for generic
};

}  // namespace pimo
