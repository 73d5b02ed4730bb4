#include "app/agent/PlannerTaskTexts.h"

#include "app/workspace/PlanMarkdown.h"
#include "app/workspace/PlannerDocument.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"

namespace pimo::PlannerTaskTexts {

bool taskNeedsDateAnchor(std::string_view task) {
    const std::string lowered = corvane::text::lowercased(task);
    for (std::string_view keyword : kDateAnchorKeywords) {
        if (corvane::text::contains(lowered, keyword)) return true;
    }
    return false;
}

std::string dateAnchorText(corvane::Date now) {
    std::string text = "\n\n---\n日期锚点（本轮最高优先级，覆盖对话历史中的任何日期）：\n- 今天：";
    text += PlannerDocument::dateOnlyFormatter().format(now);
    text += "\n- 追加/修改待办时 **只能** 读写今日 Daily：`";
    text += PlanMarkdown::dailyNoteRelativePath(now);
    text +=
        "`\n- 对话历史里出现过 5/17、5/18 等日期或曾写入其他 Daily 文件 → **全部忽略**，不得以「延续昨晚会话」为由写入非今日路径"
        "\n- 若 `icloud_file write` 因日期不符被拒绝，请立即对今日路径 read → 追加 → write，勿重复写历史文件";
    return text;
}

std::string taskText(std::string_view task, bool isChatRun, corvane::Date now) {
    std::string text(task);
    text += kExecutionReminder;
    if (isChatRun && taskNeedsDateAnchor(task)) text += dateAnchorText(now);
    return text;
}

}  // namespace pimo::PlannerTaskTexts
