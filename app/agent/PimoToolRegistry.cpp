#include "app/agent/PimoToolRegistry.h"

namespace pimo {

std::vector<std::string> PimoToolRegistry::names(ToolRun run) {
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        if (static_cast<unsigned>(tool.runs) & static_cast<unsigned>(run)) names.emplace_back(tool.name);
    }
    return names;
}

}  // namespace pimo
