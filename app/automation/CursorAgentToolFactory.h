#pragma once

#include <memory>

namespace pimo {

class CursorAgent;

// Makes the tool assembly build "cursor_agent" ("Cursor Agent CLI") on `cursorAgent`, working by
// default in the assembly context's workspace root with its cursor time-out. Called once at
// start-up, before the first tool set is assembled.
void installCursorAgentTool(std::shared_ptr<const CursorAgent> cursorAgent);

}  // namespace pimo
