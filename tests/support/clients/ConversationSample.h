#pragma once

#include <vector>

#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMMessage.h"
#include "corvane/runtime/LLMToolSpec.h"

// One conversation that every client's golden request body encodes, so the bodies show how the
// vendors' formats differ on the same history: system rules, a turn with text, reasoning and a
// tool call, its result, an empty final answer, and a second call without text or reasoning.
namespace corvane::testing::conversation_sample {

inline const Date kAt{789000000};

inline const char* kReadArguments = R"({"operation":"read","path":"Daily/2026/12/2026-12-12.md"})";
inline const char* kModifyArguments =
    R"({"operation":"modify","path":"Daily/2026/12/2026-12-12.md","content":"- [x] 写周报"})";

inline LLMToolCall call(const char* id, const char* arguments) {
    return LLMToolCall(id, "function", LLMToolCall::FunctionCall("icloud_file", arguments));
}

inline std::vector<LLMMessage> history() {
    return {
        LLMMessage::system("你是 Pimo，帮助用户规划。", kAt),
        LLMMessage::user("今天的计划是什么？", kAt),
        LLMMessage::assistantWithToolCalls({call("call_1", kReadArguments)}, "我先看看今天的笔记。",
                                           "用户问今天的计划，先读笔记。", kAt),
        LLMMessage::toolResult("call_1", "icloud_file", "- [ ] 写周报\n- [ ] 整理笔记", kReadArguments, kAt),
        LLMMessage::assistant("", kAt),
        LLMMessage::user("把第一项标记完成", kAt),
        LLMMessage::assistantWithToolCalls({call("call_2", kModifyArguments)}, kAt),
        LLMMessage::toolResult("call_2", "icloud_file", "已修改", kModifyArguments, kAt),
    };
}

inline std::vector<LLMToolSpec> tools() {
    JSONSchemaObject file{"object",
                          JSONSchemaProperties{
                              {"operation", {"string", "操作", std::vector<std::string>{"read", "modify"}}},
                              {"path", {"string", "工作区内的路径"}},
                              {"content", {"string", "写入的内容"}},
                          },
                          std::vector<std::string>{"operation", "path"}};
    JSONSchemaObject search{"object", JSONSchemaProperties{{"query", {"string", "关键词"}}, {"limit", {"integer"}}},
                            std::vector<std::string>{"query"}};
    return {LLMToolSpec({"icloud_file", "读写工作区文件", file}), LLMToolSpec({"search", "搜索文档", search})};
}

inline LLMConfig settings() {
    LLMConfig config;
    config.temperature = 0.25;
    config.maxTokens = 2048;
    config.topP = 0.5;
    return config;
}

}  // namespace corvane::testing::conversation_sample
