#pragma once

#include <array>
#include <string>
#include <string_view>

#include "corvane/clients/OpenAICompatibleProfile.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMProvider.h"

namespace corvane {

// Decides the profile of one chat-completions request from the endpoint's host, the model, the
// provider, whether tools are offered and whether thinking was asked for. Host and model are
// lower-cased first; the host is the base URL's host, or the whole base-URL text when that is no
// URL with a host. The first matching row wins, and every profile asks for usage in the stream:
//   1. OpenAI's own API host (or a subdomain of it)     openAI            standard
//   2. Zhipu (its API domains, or a "glm-" model), tools zhipuGLM         zhipu tool chain, full thinking
//   3. Zhipu without tools                               zhipuGLM          standard
//   4. "dashscope" in the host, or a "qwen" model        dashScope         tool chain with names when
//                                                                          thinking is on and tools are
//                                                                          offered; enable_thinking
//   5. provider ark with a thinking model                arkThinking       tool chain with names when
//                                                                          tools; plain thinking
//   6. tools and a tool-chain thinking model             genericToolChain  tool chain with reasoning,
//                                                                          full thinking
//   7. tools and provider custom or vettra               genericToolChain  tool chain with reasoning
//   8. anything else                                     standard          standard
struct OpenAICompatibleProfileResolver {
    // The host of OpenAI's chat-completions API.
    static constexpr std::string_view openAIHost = "api.openai.com";
    // The domains under which Zhipu serves its API (mainland and international).
    static constexpr std::array<std::string_view, 2> zhipuDomains = {"open.bigmodel.cn", "api.z.ai"};

    static OpenAICompatibleProfile resolve(LLMProvider provider, const std::string& baseURL, const std::string& model,
                                           bool hasTools, const LLMConfig& llmConfig);

    // The tests of the table, on lower-cased texts.
    static bool isZhipu(std::string_view host, std::string_view model);
    static OpenAICompatibleProfile zhipuProfile(bool hasTools);
    // "seed", "deepseek-v3-2" or "v3-2" in the model.
    static bool isArkThinkingModel(std::string_view model);
    // A "glm-" or "qwen" model, or "deepseek" or "seed" in it.
    static bool isToolChainThinkingModel(std::string_view model);
};

}  // namespace corvane
