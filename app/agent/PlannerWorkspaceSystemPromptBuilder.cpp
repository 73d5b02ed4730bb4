#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/agent/memory/BehaviourLog.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/FrontMatter.h"
#include "app/workspace/PlanMarkdown.h"
#include "app/workspace/PlannerDocument.h"
#include "app/workspace/WorkspaceRelativePath.h"
#include "corvane/base/Text.h"
#include "corvane/skills/AgentFolderLoader.h"
#include "corvane/skills/AgentSkillPromptBuilder.h"
#include "platform/ConfinedFolder.h"
#include "platform/DateFormatter.h"
#include "platform/InternetDateTimeFormatter.h"
#include "platform/Path.h"

namespace pimo {

namespace {

namespace text = corvane::text;

constexpr std::string_view kDateHeading = "\n\n## 当前日期（权威值，优先于对话历史）\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct MemoryFile {
    const char* file;
    const char* label;
    std::size_t limit;
    const char* note;
};

constexpr MemoryFile kMemoryFiles[] = {
    {"profile.md", "个人画像", 5000,
     "稳定层：姓名/长期目标/偏好。修改 profile.md 前必须经用户确认（icloud_file write "
     "时会自动弹出确认对话框）。"},
    {"memory.md", "近期记忆", 6000,
     "易变层：近期对话/事件要点。如内容与实际工作区不一致，先向用户确认，再决定是否更新。"},
    {"pinboard.md", "计划 Pin 板", 24000,
     "用户区永不过期；AI 区每条带 `@until(日期)`。如需更新直接 `icloud_file write`。"},
};

// The file's text when it is readable UTF-8 inside the workspace `files` (nothing without one); no
// coordination and no wait for a download.
std::optional<std::string> plainRead(const corvane::ConfinedRoot* files, const std::filesystem::path& file) {
    if (!files) return std::nullopt;
    TextRead read = CoordinatedFileIO::readTextWithEncodingFallback(*files, file, false);
    if (read.isError) return std::nullopt;
    return std::move(read.text);
}

std::string standardizedPathText(const std::filesystem::path& path) {
    return platform::standardizedPath(path).string();
}

std::string workspaceSection(const std::filesystem::path& root) {
    return "\n\n## Workspace\n工作区根目录：`" + standardizedPathText(root) + "`\n所有文件操作路径必须以此为前缀。";
}

std::string workspaceOverviewSection(const std::string& fileName, const std::string& content) {
    return "\n\n## 工作区总览（" + fileName + " · 已注入，请勿重读）\n> 以下内容来自工作区根目录的 **" + fileName +
           "**（与 Cursor、GitHub Copilot、OpenAI Codex 等工具的 `AGENTS.md` 约定一致；兼容同目录小写 "
           "**`agents.md`**）。已在上下文中，**不要**再用 `icloud_file read` 读取该文件。\n\n" +
           content;
}

std::string memorySection(const corvane::ConfinedRoot* files, const std::filesystem::path& agentFolder,
                          const MemoryFile& memory) {
    const auto content = plainRead(files, agentFolder / memory.file);
    if (!content || text::trimWhitespaceAndNewlines(*content).empty()) return "";
    return std::string("\n\n## ") + memory.label + "（" + memory.file +
           " · 已注入，请勿重读）\n> 以下内容就是 `.planner/agent/" + memory.file +
           "` 的最新全文，已经在上下文里，**不要再用 `icloud_file read` 读取它**。" + memory.note + "\n" +
           BehaviourLog::cappedKeepingFrontMatter(*content, memory.limit);
}

// The file's front matter: the lines from a first line that trims to "---" through the next such
// line, the same block the document reader takes.
std::optional<std::string> openDocumentFrontMatter(const corvane::ConfinedRoot* files,
                                                   const std::filesystem::path& file) {
    const auto content = plainRead(files, file);
    if (!content) return std::nullopt;
    const FrontMatter parsed = parseFrontMatter(*content);
    if (parsed.body.size() == content->size()) return std::nullopt;  // no block: the body is the whole text
    std::string frontMatter = content->substr(0, content->size() - parsed.body.size());
    if (text::endsWith(frontMatter, "\n")) frontMatter.pop_back();
    return frontMatter;
}

std::string openDocumentSection(const corvane::ConfinedRoot* files, const OpenDocumentPromptSnapshot& snapshot) {
    std::string body = snapshot.body;
    if (text::characterCount(body) > PlannerWorkspaceSystemPromptBuilder::kOpenDocumentLimit) {
        body = text::prefix(body, PlannerWorkspaceSystemPromptBuilder::kOpenDocumentLimit) +
               "\n\n> （上文已达长度上限已截断；完整原文请用 `icloud_file read` 读取 `" + snapshot.relativePath + "`）";
    }
    const auto frontMatter = openDocumentFrontMatter(files, snapshot.url);
    const std::string full = frontMatter ? *frontMatter + "\n" + body : body;
    return "\n\n## 当前打开的文档（已注入，请勿重读）\n> 用户此刻正在 Pimo "
           "内编辑此文档。若用户说「当前文档/这篇/这个文档/帮我改一下」等指代，\n> 直接用 `icloud_file "
           "write` "
           "写入下方路径，**传入完整文件（含 frontmatter）**，无需先 `icloud_file read`。\n> frontmatter "
           "字段（status / "
           "type / tags / priority / due 等）除非用户明确要求修改，**必须原样保留**。\n> "
           "若用户未明确要求改动，仅讨论内容时不要调用任何写工具。\n路径：`" +
           snapshot.relativePath + "`\n标题：" + snapshot.title +
           "\n完整文件（frontmatter 取自磁盘，正文为最新 buffer，可能包含未保存改动）：\n```markdown\n" + full +
           "\n```";
}

// The folder's path after the root's, without a leading "/"; the whole path when outside the root.
std::string relativeFolderPath(const std::filesystem::path& root, const std::filesystem::path& folder) {
    const std::string r = standardizedPathText(root);
    std::string f = standardizedPathText(folder);
    if (!text::startsWith(f, r)) return f;
    f.erase(0, r.size());
    if (text::startsWith(f, "/")) f.erase(0, 1);
    return f;
}

std::ptrdiff_t componentCount(const std::filesystem::path& path) { return std::distance(path.begin(), path.end()); }

// "Daily/<year>/<two-digit month>/" of the moment in the current calendar and time zone.
std::string dailyFolderPrefix(corvane::Date now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    calendar.setTime(now.unixSeconds() * 1000.0, status);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "Daily/%d/%02d/", calendar.get(UCAL_YEAR, status),
                  calendar.get(UCAL_MONTH, status) + 1);
    return buffer;
}

std::string currentTimeZoneIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return utf8;
}

}  // namespace

PlannerWorkspaceSystemPromptBuilder::PlannerWorkspaceSystemPromptBuilder(const CurrentDocumentTracker& documents,
                                                                         const corvane::Clock& clock)
    : documents_(documents), clock_(clock) {}

std::string PlannerWorkspaceSystemPromptBuilder::build(std::string_view basePrompt,
                                                       const std::optional<std::filesystem::path>& root) const {
    if (!root) return std::string(basePrompt) + std::string(kDateHeading) + currentDateSection();
    return composeWorkspacePrompt(std::string(basePrompt), *root, makeOpenDocumentSnapshot(root, documents_));
}

std::optional<OpenDocumentPromptSnapshot> PlannerWorkspaceSystemPromptBuilder::makeOpenDocumentSnapshot(
    const std::optional<std::filesystem::path>& root, const CurrentDocumentTracker& documents) {
    if (!root) return std::nullopt;
    const auto document = documents.currentDocument();
    auto body = documents.currentBody();
    if (!document || !body) return std::nullopt;
    const auto relative = workspaceRelativePath(document->id, standardizedPathText(*root));
    return OpenDocumentPromptSnapshot{document->id, relative ? *relative : document->id.filename().string(),
                                      document->title, std::move(*body)};
}

std::string PlannerWorkspaceSystemPromptBuilder::composeWorkspacePrompt(
    std::string prompt, const std::filesystem::path& root,
    const std::optional<OpenDocumentPromptSnapshot>& openDocument) const {
    const std::filesystem::path agentFolder = root / ".planner/agent";
    const auto workspace = platform::openConfinedRoot(root);
    const corvane::ConfinedRoot* files = workspace ? &workspace.value() : nullptr;
    prompt += workspaceSection(root);
    if (std::string withSkills =
            corvane::AgentSkillPromptBuilder::buildSystemPrompt(prompt, std::nullopt, agentFolder, {});
        !text::trimWhitespaceAndNewlines(withSkills).empty()) {
        prompt = std::move(withSkills);
    }
    if (const auto agents = readAgentsFile(files, root)) {
        prompt += workspaceOverviewSection(agents->first, agents->second);
    }
    for (const MemoryFile& memory : kMemoryFiles) prompt += memorySection(files, agentFolder, memory);
    prompt += std::string(kDateHeading) + currentDateSection();
    prompt += "\n\n" + todayDailyStatusSection(files, root);
    if (openDocument) prompt += openDocumentSection(files, *openDocument);
    return prompt;
}

std::optional<std::pair<std::string, std::string>> PlannerWorkspaceSystemPromptBuilder::readAgentsFile(
    const corvane::ConfinedRoot* files, const std::filesystem::path& folder) const {
    for (const std::string fileName : {"AGENTS.md", "agents.md"}) {
        auto content = plainRead(files, folder / fileName);
        if (!content) continue;
        if (text::startsWith(*content, kByteOrderMark)) content->erase(0, kByteOrderMark.size());
        const auto stripped = corvane::AgentFolderLoader::stripFrontMatter(*content);
        if (!stripped) continue;
        std::string trimmed = text::trimWhitespaceAndNewlines(*stripped);
        if (trimmed.empty()) continue;
        if (text::characterCount(trimmed) > kAgentsFileLimit) {
            trimmed = text::prefix(trimmed, kAgentsFileLimit) + "\n\n> （上文已达长度上限已截断；完整原文见：`" +
                      fileName + "`）";
        }
        return std::pair{fileName, std::move(trimmed)};
    }
    return std::nullopt;
}

std::string PlannerWorkspaceSystemPromptBuilder::currentDateSection() const {
    static const platform::InternetDateTimeFormatter internetDateTime;
    const corvane::Date now = clock_.now();
    const platform::DateFormatter chinese("yyyy年M月d日 EEEE HH:mm", "zh_CN");
    return "今天：" + chinese.format(now) + "\nISO8601：" + internetDateTime.format(now) + "\n时区：" +
           currentTimeZoneIdentifier() +
           "\n> **重要**：无论对话历史中曾出现过哪些日期、操作过哪些文件，\"今天\"\"明天\"\"昨天\""
           "均以此处注入值为准，对话历史中的日期仅作参考，不能覆盖此处。写入 Daily "
           "文件时，路径必须基于此日期计算（如今日 daily 路径应为 `" +
           dailyFolderPrefix(now) + PlannerDocument::dateOnlyFormatter().format(now) + ".md`）。";
}

std::string PlannerWorkspaceSystemPromptBuilder::todayDailyStatusSection(const corvane::ConfinedRoot* files,
                                                                         const std::filesystem::path& root) const {
    const corvane::Date now = clock_.now();
    const std::filesystem::path note =
        PlanMarkdown::dailyFolderURL(now, root) / (PlannerDocument::dateOnlyFormatter().format(now) + ".md");
    const std::string shown = PlanMarkdown::dailyNoteRelativePath(now);
    const auto content = plainRead(files, note);
    if (!content) {
        return "## 今日 Daily 状态\n今日日志（`" + shown + "`）**尚未创建**，App 将在下次展示首页时自动创建。";
    }
    const auto items = PlanMarkdown::parseTodayPlanLines(*content);
    const auto done = std::count_if(items.begin(), items.end(), [](const auto& item) { return item.isCompleted; });
    return "## 今日 Daily 状态\n今日日志已存在：`" + shown + "`\n- 开放任务 " +
           std::to_string(static_cast<long>(items.size()) - done) + " 条，已完成 " + std::to_string(done) +
           " 条\n> 已注入摘要，如需完整内容请用 `icloud_file read`。";
}

std::string PlannerWorkspaceSystemPromptBuilder::taskPathAgentsSection(const std::filesystem::path& root,
                                                                       const std::filesystem::path& taskFile) const {
    const std::filesystem::path rootPath = platform::standardizedPath(root);
    std::vector<std::filesystem::path> folders;
    for (std::filesystem::path dir = platform::standardizedPath(taskFile.parent_path());;) {
        folders.push_back(dir);
        if (dir == rootPath || componentCount(rootPath) >= componentCount(dir)) break;
        dir = platform::standardizedPath(dir.parent_path());
    }
    std::reverse(folders.begin(), folders.end());

    const auto workspace = platform::openConfinedRoot(root);
    const corvane::ConfinedRoot* files = workspace ? &workspace.value() : nullptr;
    std::string section;
    for (const auto& folder : folders) {
        if (folder == rootPath) continue;
        const auto agents = readAgentsFile(files, folder);
        if (!agents) continue;
        const std::string relative = relativeFolderPath(root, folder);
        const std::string header = relative.empty() ? agents->first : relative + "/" + agents->first;
        section += (section.empty() ? "" : "\n\n") + ("### " + header + "\n" + agents->second);
    }
    return section;
}

}  // namespace pimo
