/*
 * Registers a factory under "cursor_agent" that builds a CursorAgentTool for each assembly
 * context. Each tool takes its default workspace, cursor time-out and auto-approval from that
 * context, and shares one CursorAgent and one workspace scope.
 */
#include "app/automation/cursoragent/CursorAgentToolFactory.h"

#include "app/agent/PimoMacToolAssembly.h"
#include "app/automation/cursoragent/CursorAgentTool.h"

namespace pimo {

void installCursorAgentTool(PimoMacToolAssembly& assembly, std::shared_ptr<const CursorAgent> cursorAgent,
                            CursorAgentWorkspaceScope::AllowedFolders allowedFolders) {
    // The scope is built once here and copied into every tool the factory makes, so all tools ask
    // the same AllowedFolders function.
    const CursorAgentWorkspaceScope scope(std::move(allowedFolders));
    assembly.installFactory(
        "cursor_agent", [cursorAgent = std::move(cursorAgent), scope](const PimoMacToolAssemblyContext& context) {
            return std::make_shared<CursorAgentTool>("cursor_agent", "Cursor Agent CLI", context.workspaceRoot,
                                                     context.cursorTimeoutMinutes, cursorAgent, scope,
                                                     context.autoApproved);
        });
}

}  // namespace pimo
