#pragma once

#include <cstddef>
#include <string_view>

#include "corvane/base/Logger.h"
#include "corvane/clients/LoneSurrogates.h"
#include "corvane/clients/SecretMask.h"
#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMStreamChunk.h"

namespace corvane {

// Where one attempt yields its chunks: the request's stream. Besides passing chunks on it
// - remembers whether output (text, thinking, tool calls, an error) reached the consumer: such an
//   attempt is not sent again, while one that yielded only token counts may be;
// - masks the request's credentials in the errors it passes on;
// - joins the halves of a character that a vendor split between two fragments of the same text
//   (LoneSurrogates), and resolves such halves in every other text it passes on;
// - counts and logs the payloads that its event reader could not parse, masked and shortened.
class ChunkSink {
public:
    // `secrets` masks the payloads that are logged; `log` is the logger of those lines.
    explicit ChunkSink(StreamProducer<LLMStreamChunk> producer, SecretMask secrets = {}, const Logger* log = nullptr);

    void yield(LLMStreamChunk chunk);
    // The attempt's text has ended: a character half still held back becomes U+FFFD.
    void flush();

    // A payload that no reading could parse: logged at error level as "unparsable stream payload:
    // <payload>", its credentials masked and cut to 200 characters.
    void reportUnparsable(std::string_view payload);

    const SecretMask& secrets() const { return secrets_; }
    bool hasDeliveredOutput() const { return delivered_; }
    std::size_t unparsableCount() const { return unparsable_; }

private:
    void pass(LLMStreamChunk chunk);

    StreamProducer<LLMStreamChunk> producer_;
    SecretMask secrets_;
    const Logger* log_;
    bool delivered_ = false;
    std::size_t unparsable_ = 0;
    LoneSurrogates::Joiner thinking_, content_, arguments_;
};

}  // namespace corvane
