#pragma once

#include <string_view>
#include <vector>

#include "corvane/runtime/MessageSanitizer.h"

namespace pimo {

// The history filter of the planner's runs, applied to the copy sent with each model request: the
// last ten rounds only, and every earlier tool-free assistant answer that narrates tool calls
// replaced by a fixed notice, so the model does not imitate its own earlier violations. The notice
// itself counts as such a narration, so filtering twice changes nothing more. Holds no state; any thread.
class PimoToolSimulationSanitizer final : public corvane::MessageSanitizer {
public:
    static constexpr std::string_view kNotice =
        "（系统提示：此前一轮 assistant 的回复因违规模拟工具调用，已被框架移除。请始终通过 function_call "
        "机制发起工具调用，不要在正文中描述工具行为。）";

    std::vector<corvane::LLMMessage> sanitize(std::vector<corvane::LLMMessage> messages) const override;
};

}  // namespace pimo
