/*
 * Builds the two prompt texts for one handoff run from fixed lines of Chinese text. systemPrompt
 * puts a heading that names the profile after the planner's workspace prompt, then the rules that
 * carry the settings' paths, then, if there are any, the agents files found on the task path.
 * userPrompt puts together the file's path, the stage's block, the shared workflow steps 1 and 2,
 * the stage's step 3 and the shared steps 4 and 5. The stage chooses text in two switches. Nothing
 * is kept between calls.
 */
#include "app/automation/handoff/HandoffPrompts.h"

#include <vector>

#include "app/automation/handoff/HandoffSettings.h"
#include "corvane/base/Text.h"
#include "corvane/skills/PromptParts.h"

namespace pimo::handoff_prompts {
namespace {

using Lines = std::vector<std::string>;

// Backticks make the path show as inline code in the Markdown prompt.
std::string quoted(const std::string& path) { return "`" + path + "`"; }

// The first line is a lone full-width closing parenthesis. systemPrompt joins the rules straight
// after the profile name, so this line closes the heading it opened. With isDev the heading reads
// "…（Mac 协调器 · dev）", followed by a newline and the first rule. The paths come from the settings:
// the default workspace for cursor_agent, the git root and the runbook.
Lines rules(const HandoffSettings& settings) {
    return {
        "）",
        "- 你是 **协调器**：维护 handoff 文件状态、读写 iCloud 工作区文档、把结构化任务交给 **cursor_agent**。",
        "- **禁止**在本会话中直接执行 shell/git/xcodebuild；IPA 仅通过 **cursor_agent** 按 runbook 完成。",
        "- 源码修改、git、Archive、exportArchive、签名诊断、写 `summary.md` / `verify-checklist.md` 一律通过 "
        "**cursor_agent（agent 模式）**，`workspace` 默认 " +
            quoted(settings.cursorWorkspacePath()) + "（git 操作可用 " + quoted(settings.gitRootPath()) + "）。",
        "- 打包 runbook：" + quoted(settings.runbookPath()),
    };
}

// Tells the agent what this stage asks for. The development, merge and revert blocks each ask for
// exactly one cursor_agent call and name the front matter status they belong to (queued/failed,
// client_accepted, client_rejected). The coordinator block asks for one call per git, build or IPA
// step.
Lines stageBlock(HandoffRunStage stage) {
    switch (stage) {
        case HandoffRunStage::development:
            return {
                "本任务为 **开发 one-shot**（dev profile · queued/failed）：用户期望「Pimo 尽量少介入」。",
                "请**只调用一次** `cursor_agent`（agent），把 prompt 一次性写清楚，让 Cursor 自己完成：",
                "  1) 从 develop 拉 `feature_branch`（front matter 中的 `feature_branch`）",
                "  2) 在源码仓里实现 handoff 文件「## 任务」描述的需求",
                "  3) **git add + commit + push** 到 `feature_branch`（合并阶段依赖此提交）",
                "  4) 运行 `Pimo/Scripts/handoff_export_ipa.sh <release_slug>` 打出 **iOS Pimo 可安装 Ad Hoc IPA**（禁止误打 "
                "PimoMac）",
                "  5) 把 IPA 输出到 iCloud `Pmio/开发任务/release/{release_slug}/ipa-adhoc/Pimo.ipa`（脚本已写入；仅签名失败且"
                "显式允许时才用 `--allow-dev-fallback`）",
                "  6) 同目录写 `verify-checklist.md`（手机端勾选用，含 SHA256 与 ad_hoc_succeeded）",
                "  7) 把 handoff 文件 `handoff_status` 设为 `done`、front matter 留 `phase: dev` 以待用户验收",
                "项目路径、Scheme、plist 见 `PimoMac/Docs/HandoffPackaging-Cursor.md` 的「dev one-shot」章节。",
            };
        case HandoffRunStage::merge:
            return {
                "本任务进入 **自动合并阶段**（dev profile · client_accepted）：用户已在手机端验收通过；现在你**只**需要调用 "
                "**一次** `cursor_agent`（agent）完成",
                "「checkout develop → pull → merge --no-ff <feature_branch> → 解冲突 → push develop → 删本地 feature 分支 → "
                "写 release summary」全套，",
                "cursor 完成后由你把 front matter 设为 `handoff_status: done` **且** `phase: merged`（避免再次触发），在「## "
                "描述」尾部追加 commit hash 与 summary 路径。",
                "**不要**重新打 IPA，**不要**再发起多次 cursor_agent；命令细节见 `PimoMac/Docs/HandoffPackaging-Cursor.md` "
                "的「自动 merge」一节。",
            };
        case HandoffRunStage::revert:
            return {
                "本任务进入 **验收失败回滚阶段**（dev profile · client_rejected）：用户已在手机端标记验收不通过；现在你**只**"
                "需要调用 **一次** `cursor_agent`（agent）完成",
                "「checkout develop → pull → 删除本地/远端 feature_branch → 确保 develop 无该功能未合并提交 → 写回 handoff」，",
                "完成后由你把 front matter 设为 `handoff_status: queued`、保留 `phase: dev`，在「## 描述」尾部记录回滚时间与原因"
                "摘要，以便用户修改任务后再次触发 dev one-shot。",
                "**不要**打 IPA，**不要** merge develop；命令细节见 `PimoMac/Docs/HandoffPackaging-Cursor.md` 的「验收失败回滚」"
                "一节。",
            };
        case HandoffRunStage::coordinator:
            return {
                "本任务为 **打包/合并/验证** 类（coordinator）：清单里涉及 git、xcodebuild、IPA 的步骤，请各用一次 "
                "`cursor_agent`（agent）执行，不要把命令拼进 icloud_file。",
                "Cursor 打包须阅读 `PimoMac/Docs/HandoffPackaging-Cursor.md`；Ad Hoc 失败时可降级 Development IPA 并写清路径与 "
                "SHA256。",
            };
    }
    // This return is reached only for a stage value that no case names; it gives an empty block.
    return {};
}

// Step 3 sits between kWorkflow's steps 1 and 2 and kClosingSteps' steps 4 and 5. The numbers read
// 1 to 5 only because userPrompt joins the three groups in that order. For each stage this step
// says which status to write on success and which on failure.
Lines stepThree(HandoffRunStage stage) {
    switch (stage) {
        case HandoffRunStage::development:
            return {
                "3. 若 `handoff_status` 为 `queued`，先改 `mac_running` 写回；执行完 cursor_agent 后：成功 → `handoff_status: "
                "done` 且写入 `phase: dev`，并在「## 描述」附 feature_branch、commit hash、IPA 路径（iCloud 相对路径）、"
                "verify-checklist 路径；失败 → `handoff_status: failed`，写明 cursor 报错摘要。",
            };
        case HandoffRunStage::merge:
            return {
                "3. cursor_agent 成功后：将 front matter 中 `handoff_status` 设为 `done`，**额外**写入 `phase: merged`；在「## "
                "描述」末尾追加：feature_branch、commit hash、`summary.md` 路径。",
                "   cursor_agent 失败时：保持 `handoff_status: client_accepted` 不变（用户可手动再次触发），并在「## 描述」简短"
                "记录失败原因。",
            };
        case HandoffRunStage::revert:
            return {
                "3. cursor_agent 成功后：将 front matter 中 `handoff_status` 改回 `queued`（保留 `phase: dev`），在「## 描述」"
                "末尾追加回滚摘要（含被删分支名、develop HEAD）。",
                "   cursor_agent 失败时：保持 `handoff_status: client_rejected` 不变，并在「## 描述」简短记录失败原因。",
            };
        case HandoffRunStage::coordinator:
            return {
                "3. 完成「## 描述」与「## 任务」中的意图后，将 `handoff_status` 设为 `done`（部分完成且需人工介入时用 `failed` "
                "并说明）。",
            };
    }
    return {};
}

// These steps are shared by every stage. Read before each write. A queued file is set to
// mac_running first, and a file already left in mac_running is taken up without changing its
// status again.
const Lines kWorkflow = {
    "请严格按系统规则与 agent.bundle 中的 **Handoff 协同任务**工作流：",
    "1. 先用 `icloud_file` read 读取该文件全文（若需上下文再读其中链接或 refs 指向的文档）。每步前先 read 再 write。",
    "2. 若 `handoff_status` 为 `queued`，先将 front matter 中 `handoff_status` 改为 `mac_running` 并写回同一文件；若已是 "
    "`mac_running`（异常中断残留）可继续执行不必反复改状态。",
};

// Step 5 repeats the one-call limit for the dev profile and the step-by-step calls for the
// coordinator profile.
const Lines kClosingSteps = {
    "4. 不要删除用户已有的 checklist 行，除非任务明确授权；优先勾选或补充清单而非清空。",
    "5. **dev profile 严格只调 cursor_agent 一次**（dev / merge / revert one-shot 各一次）；coordinator profile "
    "沿用清单按步调用。",
};

}  // namespace

// The same name appears in the system prompt heading and in the tool label that the executor
// builds.
std::string_view profileName(bool isDev) { return isDev ? "dev" : "coordinator"; }

std::string systemPrompt(std::string_view workspacePrompt, bool isDev, const HandoffSettings& settings,
                         std::string_view taskPathAgents) {
    // No newline comes before the rules, because their first line closes the heading's
    // parenthesis.
    std::string prompt = std::string(workspacePrompt) + "\n## Handoff 执行分工（Mac 协调器 · " +
                         std::string(profileName(isDev)) + corvane::join(rules(settings), "\n");
    // Agents text that is empty or only whitespace adds no section, so the prompt ends with the
    // last rule.
    const std::string agents = corvane::text::trimWhitespaceAndNewlines(taskPathAgents);
    if (agents.empty()) return prompt;
    // The section says the agents files are already included, so the agent does not read them
    // again with tools.
    return prompt +
           "\n\n## 任务路径上下文（AGENTS.md / agents.md · 已注入，请勿重读）\n> 以下来自 handoff "
           "任务文件所在目录及其上级子目录（不含根目录总览，根目录已在上方）。**不要**再用工具读取这些 AGENTS 文件。\n\n" +
           agents;
}

std::string userPrompt(std::string_view path, HandoffRunStage stage) {
    // Blank lines set apart the path and the stage block. The workflow, step 3 and the closing
    // steps are joined with single newlines, so they read as one numbered list.
    return "你是 Mac 端 Handoff **协调器**（非直接开发者）。协同任务文件绝对路径：\n" + std::string(path) + "\n\n" +
           corvane::join(stageBlock(stage), "\n") + "\n\n" + corvane::join(kWorkflow, "\n") + "\n" +
           corvane::join(stepThree(stage), "\n") + "\n" + corvane::join(kClosingSteps, "\n");
}

}  // namespace pimo::handoff_prompts
