#include "corvane/runtime/ToolRegistry.h"

namespace corvane {

void ToolRegistry::registerTools(const std::vector<std::shared_ptr<Tool>>& tools) {
    for (const auto& tool : tools) {
        if (!tool) continue;
        std::lock_guard lock(mutex_);
        tools_[tool->name()] = tool;
    }
}

std::vector<std::shared_ptr<Tool>> ToolRegistry::allTools() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Tool>> snapshot;
    snapshot.reserve(tools_.size());
    for (const auto& [name, tool] : tools_) snapshot.push_back(tool);
    return snapshot;
}

std::vector<LLMToolSpec> ToolRegistry::toolSpecs() const {
    std::vector<LLMToolSpec> specs;
    for (const auto& tool : allTools()) {
        specs.emplace_back(LLMToolSpec::FunctionSpec{tool->name(), tool->description(), tool->parameters()});
    }
    return specs;
}

std::shared_ptr<Tool> ToolRegistry::lookup(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = tools_.find(name);
    return it == tools_.end() ? nullptr : it->second;
}

}  // namespace corvane
