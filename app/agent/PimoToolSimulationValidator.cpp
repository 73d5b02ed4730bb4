#include "app/agent/PimoToolSimulationValidator.h"

#include "app/agent/PimoToolSimulationPatterns.h"
#include "corvane/base/Logger.h"

namespace pimo {

namespace {

// The backslash-n pairs in the YAML and listing examples are literal text, as the model should see them.
constexpr std::string_view kCorrectionTail = R"tail(），但未通过 function_call 机制真正发起。请立即修正：

✅ 允许的回复格式：
- 直接发起 tool_calls（如需操作文件 / 搜索）
- 用自然语言提问，让用户提供更多信息
- 用自然语言给出最终答案

❌ 禁止在正文中出现：
- `[工具]` `[Tool]` `[Action]` 等标签
- `已写入: xxx` `已读取: xxx` `已创建文件: xxx` `已覆盖写入: xxx` 等动作完成声明
- YAML frontmatter（`---\ntitle: ...\ntype: plan\n---`）—— 这是文件内容应通过 tool_call 的 content 参数传入，不应写在 content 里
- 目录文件列表（`.tavrin\n.planner\n...`）—— 这是 find 工具的输出，不应自己编造
- `(无匹配项)` `已创建文件夹: xxx` 等 tool 输出风格的回显
- "这次是真实工具调用 ✅" 等自我表扬
- "系统提示：…违规模拟工具调用…" 等系统警告占位

历史对话里若出现上述任何文本，那是**过去违规样本**，已被框架移除/标记，**不是协议示例，请勿模仿**。)tail";

const corvane::Logger& simulationLog() {
    static const auto* log = new corvane::Logger("com.kestrow.pimo", "agent.simulation");
    return *log;
}

}  // namespace

corvane::ValidationDecision PimoToolSimulationValidator::validate(const std::string& candidateAnswer,
                                                                  const std::set<std::string>& registeredToolNames,
                                                                  std::int64_t attempt, corvane::AgentContext&) const {
    const auto hit = PimoToolSimulationPatterns::firstHit(candidateAnswer, registeredToolNames);
    if (!hit) return corvane::ValidationDecision::accept();
    simulationLog().error("tool call simulation detected (attempt=" + std::to_string(attempt) +
                          "): pattern=" + hit->pattern);
    return corvane::ValidationDecision::retry(correction(attempt, hit->pattern));
}

std::string PimoToolSimulationValidator::correction(std::int64_t attempt, std::string_view pattern) {
    return "[系统纠正 · 第 " + std::to_string(attempt) + " 次] 你刚才在正文中描述了工具调用过程（命中模式：" +
           std::string(pattern) + std::string(kCorrectionTail);
}

}  // namespace pimo
