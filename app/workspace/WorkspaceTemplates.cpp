#include "app/workspace/WorkspaceTemplates.h"

#include "platform/InternetDateTimeFormatter.h"

namespace pimo {

namespace {

constexpr std::string_view kConfigurationTemplate =
    "version: 1\n"
    "theme: auto\n"
    "defaultArea: Work\n"
    "weekStart: monday";

constexpr std::string_view kMemoryTemplate =
    "---\n"
    "title: \"Recent Memory\"\n"
    "updated: \n"
    "---\n"
    "\n"
    "# 近期记忆\n"
    "\n"
    "> App 自动沉淀要点；长期稳定信息应进入 profile.md。\n";

constexpr std::string_view kBehaviourLogTemplate =
    "---\n"
    "title: \"Agent Log\"\n"
    "---\n"
    "\n"
    "# 用户行为日志\n"
    "\n"
    "> App 自动记录专注模式、文档打开/保存、待办勾选等；Agent 只读。最新条目在上方。\n";

constexpr std::string_view kProfileHead =
    "---\n"
    "title: \"User Profile\"\n"
    "schema: 1\n"
    "updated: ";

constexpr std::string_view kProfileRest =
    "\n"
    "---\n"
    "\n"
    "# 个人画像\n"
    "\n"
    "> 这是 AI 长期记忆的「稳定层」，存放姓名、长期目标、偏好与不可变事实。\n"
    "> 与 `memory.md`（近期记忆）分离。\n"
    "> 在 App「设置 → 我」中以 Markdown 直接编辑；AI 修改前会请求确认。\n"
    "\n"
    "## Identity\n"
    "- name: \n"
    "- pronouns: \n"
    "- locale: zh-CN\n"
    "- timezone: Asia/Shanghai\n"
    "- location: \n"
    "- occupation: \n"
    "\n"
    "## Goals\n"
    "<!-- 用 - [ ] / - [x] 标记；可加 @horizon(1y|3y|long) @tag(...) -->\n"
    "\n"
    "## Preferences\n"
    "- communication: \n"
    "- working_hours: \n"
    "- planning_style: \n"
    "\n"
    "## Habits\n"
    "<!-- 每行一条，描述生活/工作习惯 -->\n"
    "\n"
    "## Context\n"
    "<!-- 当前主项目、团队、关键人物等 -->\n"
    "\n"
    "## Don't\n"
    "<!-- 不希望 AI 这样做 -->\n";

constexpr std::string_view kAgentsHead =
    "---\n"
    "title: \"Workspace Agents\"\n"
    "pimo_schema: 1\n"
    "updated: ";

constexpr std::string_view kAgentsIntroduction =
    "\n"
    "---\n"
    "\n"
    "# 工作区说明\n"
    "\n"
    "本文件由 **Pimo** 与各目录下的 `AGENTS.md` 协作维护：下方「Pimo 维护区」会根据子目录说明自动更新索引；你在栅栏外的内容不会被覆盖。\n"
    "\n";

constexpr std::string_view kManagedSectionBegin = "<!-- BEGIN: pimo-managed -->";

constexpr std::string_view kManagedSection =
    "\n"
    "## 工作区目录索引\n"
    "> Pimo 根据各一级目录的 `AGENTS.md` 汇总本段（每行一条）。\n"
    "\n"
    "- （尚未建立各目录说明。）\n"
    "\n";

constexpr std::string_view kManagedSectionEnd = "<!-- END: pimo-managed -->";

}  // namespace

std::string_view configurationTemplate() { return kConfigurationTemplate; }

std::string_view memoryTemplate() { return kMemoryTemplate; }

std::string_view behaviourLogTemplate() { return kBehaviourLogTemplate; }

std::string profileTemplate(corvane::Date date) {
    const std::string timestamp = platform::InternetDateTimeFormatter().format(date);
    return std::string(kProfileHead) + timestamp + std::string(kProfileRest);
}

std::string workspaceRootAgentsTemplate(corvane::Date date) {
    static const auto* formatter = new platform::InternetDateTimeFormatter();
    std::string text(kAgentsHead);
    text += formatter->format(date);
    text += kAgentsIntroduction;
    text += kManagedSectionBegin;
    text += kManagedSection;
    text += kManagedSectionEnd;
    return text;
}

}  // namespace pimo
