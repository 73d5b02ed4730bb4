#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvane/base/Clock.h"
#include "corvane/clients/LLMStreamingRequest.h"
#include "corvane/clients/Sleeper.h"
#include "corvane/runtime/Error.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/LLMProviderConfig.h"

namespace corvane {

// What every vendor client is: an LLMClient that holds its own copy of the provider
// configuration and nothing else that changes, so one client may serve any number of requests at
// once, and a request goes on to its end when the client is destroyed before it.
class LLMVendorClient : public LLMClient {
public:
    // `sleeper` waits between retries (tests pass one that records the waits instead); `clock` dates
    // the messages the encoders rebuild. Both must outlive every request of the client.
    LLMVendorClient(LLMProviderConfig config, const Sleeper& sleeper, const Clock& clock)
        : config_(std::move(config)), sleeper_(sleeper), clock_(clock) {}

    const LLMProviderConfig& config() const { return config_; }
    const Clock& clock() const { return clock_; }

protected:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // The client's authentication headers followed by the headers every request carries.
    static Headers withCommonHeaders(Headers own);
    // "Authorization: Bearer <the configured key>" (also for an empty key) and the common headers.
    Headers bearerHeaders() const;

    // Sends `request` through the shared request path on a detached task named `taskName`, with
    // the configured retry policy and the configured credentials masked, and returns its stream at
    // once.
    Stream<LLMStreamChunk> sendThroughPipeline(std::string taskName, LLMStreamingRequest request,
                                               std::shared_ptr<AgentContext> context) const;
    // A stream that has already ended with `error`, for a request that cannot be made.
    static Stream<LLMStreamChunk> failedStream(Error error);
    // The body's "tools": each tool in the given order, written by `define`.
    static nlohmann::json toolDefinitions(const std::vector<LLMToolSpec>& tools,
                                          nlohmann::json (*define)(const LLMToolSpec&));
    // The text without the "/" characters at its start and its end.
    static std::string trimmedOfSlashes(const std::string& text);

private:
    const LLMProviderConfig config_;
    const Sleeper& sleeper_;
    const Clock& clock_;
};

}  // namespace corvane
