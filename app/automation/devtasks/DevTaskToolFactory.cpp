/*
 * Registers one factory per development-task tool name with the assembly, and each factory builds
 * a fresh tool from the context it is handed. The root comes from toolRoot, and `io` and `clock`
 * are held by reference in the lambdas.
 */
#include "app/automation/devtasks/DevTaskToolFactory.h"

#include "app/agent/PimoMacToolAssembly.h"
#include "app/automation/devtasks/CopyFileTool.h"
#include "app/automation/devtasks/TaskArchiveTool.h"
#include "app/automation/devtasks/TaskMdTool.h"
#include "platform/Path.h"

namespace pimo {
namespace {

// The context's root as the tools take it: standardised, or empty without a root.
std::string toolRoot(const PimoMacToolAssemblyContext& context) {
    if (context.workspaceRoot.empty()) return {};
    return platform::standardizedPath(context.workspaceRoot).string();
}

}  // namespace

void installDevTaskTools(PimoMacToolAssembly& assembly, CoordinatedFileIO& io, const corvane::Clock& clock) {
    assembly.installFactory(TaskMdTool::kName, [&io](const PimoMacToolAssemblyContext& context) {
        return std::make_shared<TaskMdTool>(TaskMdTool::kName, "开发任务 Markdown", toolRoot(context), io);
    });
    assembly.installFactory(TaskArchiveTool::kName, [&clock](const PimoMacToolAssemblyContext& context) {
        return std::make_shared<TaskArchiveTool>(TaskArchiveTool::kName, "任务归档", toolRoot(context), clock);
    });
    // No limits are passed, so every copy tool built here gets CopyFileTool::kLimits through the
    // constructor's default.
    assembly.installFactory(CopyFileTool::kName, [&clock](const PimoMacToolAssemblyContext& context) {
        return std::make_shared<CopyFileTool>(CopyFileTool::kName, "拷贝文件", toolRoot(context), clock);
    });
}

}  // namespace pimo
