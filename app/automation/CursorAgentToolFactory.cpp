#include "app/automation/CursorAgentToolFactory.h"

#include "app/agent/PimoMacToolAssembly.h"
#include "app/automation/CursorAgentTool.h"
#include "app/automation/HandoffSettings.h"

namespace pimo {

void installCursorAgentTool(PimoMacToolAssembly& assembly, std::shared_ptr<const CursorAgent> cursorAgent,
                            const HandoffSettings& settings) {
    const CursorAgentWorkspaceScope scope([&settings] {
        return std::vector<std::string>{settings.cursorWorkspacePath(), settings.gitRootPath()};
    });
    assembly.installFactory(
        "cursor_agent", [cursorAgent = std::move(cursorAgent), scope](const PimoMacToolAssemblyContext& context) {
            return std::make_shared<CursorAgentTool>("cursor_agent", "Cursor Agent CLI", context.workspaceRoot,
                                                     context.cursorTimeoutMinutes, cursorAgent, scope,
                                                     context.autoApproved);
        });
}

}  // namespace pimo
