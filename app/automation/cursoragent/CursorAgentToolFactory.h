#pragma once

#include <memory>

#include "app/automation/cursoragent/CursorAgentWorkspaceScope.h"

namespace pimo {

class CursorAgent;
class PimoMacToolAssembly;

// Makes `assembly` build "cursor_agent" ("Cursor Agent CLI") on `cursorAgent`, working by default in
// the assembly context's workspace root with its cursor time-out. Calls nobody confirms stay in
// that root and in the folders `allowedFolders` gives at each call (the source repository and git
// folder of the handoff settings). Called once at start-up, before the first tool set is assembled.
void installCursorAgentTool(PimoMacToolAssembly& assembly, std::shared_ptr<const CursorAgent> cursorAgent,
                            CursorAgentWorkspaceScope::AllowedFolders allowedFolders);

}  // namespace pimo
