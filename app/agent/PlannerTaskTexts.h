#pragma once

#include <array>
#include <string>
#include <string_view>

#include "corvane/base/Date.h"

// The texts the planner appends to every task it hands the model: a reminder to call tools for real,
// and, for chat messages about today's notes or tasks, an anchor that pins the model to today's date
// and today's Daily note whatever older dates the conversation holds.
namespace pimo::PlannerTaskTexts {

inline constexpr std::string_view kExecutionReminder =
    "\n\n---\n执行提醒（每轮强制）：\n"
    "- 如需调用工具，必须发出真实 tool_call，不得在正文描述\"我已读取/已写入\"\n"
    "- tool result 返回前，禁止出现：已完成 / 已追加 / 已写入 / 已更新\n"
    "- 若本轮无需调用工具，直接回复即可";

// Tested in this order against the lowercased task.
inline constexpr std::array<std::string_view, 18> kDateAnchorKeywords{
    "todo", "待办", "任务", "daily", "日志", "追加", "添加",    "新增", "勾选",
    "完成", "bug",  "修复", "fix",   "记到", "写入", "handoff", "今日", "今天"};

// Whether the lowercased task contains one of the keywords as plain text.
bool taskNeedsDateAnchor(std::string_view task);

// The anchor for `now`: today's "yyyy-MM-dd" and today's Daily note path relative to the workspace.
std::string dateAnchorText(corvane::Date now);

// The text sent for a task: the task, the reminder, and for a chat run that needs it the anchor.
std::string taskText(std::string_view task, bool isChatRun, corvane::Date now);

}  // namespace pimo::PlannerTaskTexts
