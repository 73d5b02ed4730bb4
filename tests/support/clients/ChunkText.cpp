#include "tests/support/clients/ChunkText.h"

#include <cctype>

#include "corvane/runtime/LLMClientError.h"

namespace corvane::testing {
namespace {

bool isGeneratedId(const std::string& id) {
    if (id.size() != 13 || !id.starts_with("call_")) return false;
    for (std::size_t i = 5; i < id.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(id[i])) || std::islower(static_cast<unsigned char>(id[i])))
            return false;
    return true;
}

}  // namespace

std::string chunkText(const LLMStreamChunk& chunk) {
    using C = LLMStreamChunk;
    if (const auto* c = chunk.as<C::Thinking>()) return "thinking:" + c->text;
    if (const auto* c = chunk.as<C::Content>()) return "content:" + c->text;
    if (const auto* c = chunk.as<C::ToolCallName>()) return "name:" + std::to_string(c->index) + ":" + c->name;
    if (const auto* c = chunk.as<C::ToolCallArgumentsDelta>()) return "args:" + c->text;
    if (const auto* c = chunk.as<C::Usage>())
        return "usage:" + std::to_string(c->usage.inputTokens) + "/" + std::to_string(c->usage.outputTokens);
    if (const auto* c = chunk.as<C::Failure>()) return "error:" + c->error.debugDescription();
    if (chunk.is<C::Done>()) return "done";
    const auto* calls = chunk.as<C::ToolCalls>();
    if (!calls) return "unknown chunk";
    std::string text = "calls:";
    for (const auto& call : calls->calls) {
        if (text.size() > 6) text += "|";
        text += (isGeneratedId(call.id()) ? "call_*" : call.id()) + " " + call.function().name() + " " +
                call.function().arguments();
    }
    return text;
}

std::vector<std::string> chunkTexts(const std::vector<LLMStreamChunk>& chunks) {
    std::vector<std::string> texts;
    for (const auto& chunk : chunks) texts.push_back(chunkText(chunk));
    return texts;
}

std::string errorChunkText(int status, const std::string& message) {
    return chunkText(LLMStreamChunk::error(LLMClientError::httpError(status, message)));
}

}  // namespace corvane::testing
