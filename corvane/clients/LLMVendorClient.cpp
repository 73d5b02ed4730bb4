#include "corvane/clients/LLMVendorClient.h"

#include "corvane/clients/LLMRequestPipeline.h"

namespace corvane {

LLMVendorClient::Headers LLMVendorClient::withCommonHeaders(Headers own) {
    for (auto& header : LLMRequestPipeline::commonHeaders()) own.push_back(std::move(header));
    return own;
}

LLMVendorClient::Headers LLMVendorClient::bearerHeaders() const {
    return withCommonHeaders({{"Authorization", "Bearer " + config_.apiKey()}});
}

Stream<LLMStreamChunk> LLMVendorClient::sendThroughPipeline(std::string taskName, LLMStreamingRequest request,
                                                            std::shared_ptr<AgentContext> context) const {
    request.secrets = SecretMask::of(config_);
    return LLMRequestPipeline::start(std::move(taskName), context,
                                     [request = std::move(request), retry = config_.retryConfig(), context,
                                      &sleeper = sleeper_](const StreamProducer<LLMStreamChunk>& producer) {
                                         LLMRequestPipeline::perform(request, retry, context, sleeper, producer);
                                     });
}

Stream<LLMStreamChunk> LLMVendorClient::failedStream(Error error) {
    auto [producer, stream] = makeStream<LLMStreamChunk>();
    producer.finish(std::move(error));
    return stream;
}

nlohmann::json LLMVendorClient::toolDefinitions(const std::vector<LLMToolSpec>& tools,
                                                nlohmann::json (*define)(const LLMToolSpec&)) {
    auto definitions = nlohmann::json::array();
    for (const auto& tool : tools) definitions.push_back(define(tool));
    return definitions;
}

std::string LLMVendorClient::trimmedOfSlashes(const std::string& text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of('/') - first + 1);
}

}  // namespace corvane
