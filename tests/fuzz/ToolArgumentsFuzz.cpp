// Reads arbitrary bytes as the argument text of a model's tool call, as the agent loop does, and
// goes on as the loop and the vendor encoders do with what parsed. Stops at the first broken rule:
// accepted arguments are an object nested no deeper than the bound that survives a round trip
// through its text, and text the bounded reader refuses only for its depth really is that deep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/base/BoundedJson.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/LLMToolCall.h"
#include "corvane/runtime/MessageEncoder.h"
#include "corvane/runtime/ToolCall.h"
#include "corvane/skills/ToolArguments.h"
#include "tests/fuzz/QuietLogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const corvane::LLMToolCall call("call_1", "function", corvane::LLMToolCall::FunctionCall("search", raw));
    (void)corvane::MessageEncoder::toAnthropicToolUseBlock(call).dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace);

    // Within the bound the reader accepts exactly what the JSON library accepts.
    const bool deep = corvane::bounded_json::nestsDeeperThan(raw);
    if (!deep && corvane::bounded_json::parse(raw).is_discarded() == nlohmann::json::accept(raw)) std::abort();
    try {
        const auto parsed = corvane::ToolCall::parse(call);
        if (deep || !parsed.arguments.is_object()) std::abort();
        const auto text = parsed.arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (corvane::bounded_json::parse(text).is_discarded()) std::abort();
        (void)corvane::tool_arguments::text(parsed.arguments, "query");
    } catch (const corvane::ErrorException&) {
    }
    return 0;
}
