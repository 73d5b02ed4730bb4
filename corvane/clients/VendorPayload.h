#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/clients/ChunkSink.h"
#include "corvane/runtime/LLMTokenUsage.h"

namespace corvane {

// The parts of vendor answers that several clients read the same way: token counts, the JSON
// error objects of failing answers, and errors reported inside a successful stream.
struct VendorPayload {
    // The default message of an error reported inside a stream without one of its own.
    static constexpr const char* defaultStreamErrorMessage = "LLM error";

    // One event payload as a JSON object (json_members::parseObject). A payload that does not
    // parse, or is not an object, is reported to the sink, which logs it; an empty one gives
    // nothing quietly.
    static std::optional<nlohmann::json> parseEvent(std::string_view payload, ChunkSink& sink);

    // The counts of a usage object: "prompt_tokens", else "input_tokens"; "completion_tokens",
    // else "output_tokens"; a missing or non-integer count is 0. Nothing when both are 0.
    static std::optional<LLMTokenUsage> usage(const nlohmann::json& usageObject);

    // "[<code>] <message>" when the error object has a non-empty text "message" and a non-empty
    // text under `codeKey`; the message alone without such a code; nothing without a message.
    static std::optional<std::string> bracketedMessage(const nlohmann::json& errorObject, std::string_view codeKey);

    // The message of a failing answer from the bytes read of its body: bracketedMessage of the
    // body's "error" object, else the bytes as text, else "HTTP <status>" when they are not UTF-8.
    static std::string errorBodyMessage(std::string_view body, int status, std::string_view codeKey);

    // errorBodyMessage with `codeKey`, as a request's rule for its failing answers.
    static std::function<std::string(std::string_view body, int status)> errorBodyRule(std::string codeKey);

    // The status of an error object reported inside a stream: its "status", else its "code", when
    // that is a whole number that is an HTTP error status (400 to 599); else 500.
    static int streamErrorStatus(const nlohmann::json& errorObject);

    // An error inside a successful stream: logs "API error in stream: <message>" (secrets and the
    // request's credentials masked; only when `logged`) and yields an error chunk with httpError(status, message). The
    // stream goes on; its consumer decides (the ReAct loop stops at the chunk).
    static void yieldStreamError(ChunkSink& sink, int status, std::string message, bool logged = true);

    // yieldStreamError for an error object in the common form: its streamErrorStatus, and
    // "[<code>] <message>" (bracketedMessage with "code"; "LLM error" without a message).
    static void yieldCodedStreamError(ChunkSink& sink, const nlohmann::json& errorObject, bool logged = true);
};

}  // namespace corvane
