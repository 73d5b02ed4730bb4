#pragma once

#include <memory>

namespace pimo {

class CursorAgent;
class PimoMacToolAssembly;

// Makes `assembly` build "cursor_agent" ("Cursor Agent CLI") on `cursorAgent`, working by default in
// the assembly context's workspace root with its cursor time-out. Called once at start-up, before
// the first tool set is assembled.
void installCursorAgentTool(PimoMacToolAssembly& assembly, std::shared_ptr<const CursorAgent> cursorAgent);

}  // namespace pimo
