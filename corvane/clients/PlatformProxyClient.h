#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/LLMVendorClient.h"

namespace corvane {

// The client of the maker's LLM gateway (provider `platform`). It posts chat completions to the
// base URL's "chat/stream" path and names no model: the gateway picks the vendor, either the one
// the configuration's platform provider identifier names or one of its own choosing, and answers
// in that vendor's dialect (PlatformProxyEventHandler).
//
// Authentication: a gateway token (trimmed of white space and line breaks) goes into
// "Authorization" and the API key then into "X-Access-Token"; without a token the key goes into
// "Authorization"; each as "Bearer <value>", and an empty key sends no key header.
//
// Unlike the other clients it logs only its start line ("POST <endpoint> serverResolved=<bool>"
// in the "proxy" category): no curl command, no tool-call or finish lines, no failure line. A
// failing answer's message is its body as text (at most 2048 bytes), never read as JSON.
class PlatformProxyClient final : public LLMVendorClient {
public:
    static constexpr const char* streamPath = "chat/stream";
    static constexpr std::size_t errorBodyLimit = 2048;

    using LLMVendorClient::LLMVendorClient;

    Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, LLMConfig llmConfig,
                                std::shared_ptr<AgentContext> context) override;

    // The base URL followed by "chat/stream", with a "/" between them unless it ends in one.
    // Nothing else is rewritten: a base URL that already ends in the path gets it twice.
    static std::string endpointURL(const std::string& baseURL);
    // messages (the standard chat encoding), stream, stream_options with usage, temperature,
    // max_tokens and top_p when set, and the tools when there are any; no model, no tool choice,
    // no thinking settings.
    static nlohmann::json makeRequestBody(const std::vector<LLMMessage>& messages,
                                          const std::vector<LLMToolSpec>& tools, const LLMConfig& llmConfig,
                                          const Clock& clock);

private:
    Headers authHeaders() const;
};

}  // namespace corvane
