#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/ChunkSink.h"
#include "corvane/clients/SecretMask.h"
#include "corvane/clients/SseEventHandler.h"

namespace corvane {

// What a vendor client hands the shared request path: its endpoint, headers, body and the rules
// for reading its answers.
struct LLMStreamingRequest {
    using ErrorMessageRule = std::function<std::string(std::string_view body, int status)>;
    using EventHandlerFactory = std::function<std::unique_ptr<SseEventHandler>(ChunkSink& sink)>;

    // The endpoint as text; a text that is not a URL ends the request with invalidURL.
    std::string url;
    // Every header in the order it is sent, the client's own ones and the common ones
    // (LLMRequestPipeline::commonHeaders) included.
    std::vector<std::pair<std::string, std::string>> headers;
    // Builds the body. Called on the request's own task once the endpoint has passed its check, so
    // nothing that building the body logs comes before the check.
    std::function<nlohmann::json()> makeBody;
    // At most this many bytes of a failing answer's body are kept (a little more is read, so that a
    // key echoed across the cut is masked whole).
    std::size_t errorBodyLimit = 2048;
    // Turns the bytes read of a failing answer into the message of its httpError; when not set,
    // LLMRequestPipeline::plainErrorMessage.
    ErrorMessageRule errorMessage;
    // Makes the reader of one attempt's events.
    EventHandlerFactory newEventHandler;
    // Whether the request is dumped as a curl command and its finish and failure are logged
    // (every client but the maker's gateway).
    bool logged = true;
    // The credentials to mask in every error, error body and logged payload of the request.
    SecretMask secrets{};
};

}  // namespace corvane
