#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runtime/LLMToolSpec.h"
#include "corvane/runtime/Tool.h"

namespace corvane {

// A runner's table of tools by name. Every operation may come from any thread.
class ToolRegistry {
public:
    // Stores each tool under its name, in list order; a later tool replaces one of the same name.
    // Empty handles are skipped.
    void registerTools(const std::vector<std::shared_ptr<Tool>>& tools);

    // A snapshot of the registered tools, ordered by name.
    std::vector<std::shared_ptr<Tool>> allTools() const;
    // One LLMToolSpec of type "function" per registered tool (name, description, parameters),
    // ordered by name.
    std::vector<LLMToolSpec> toolSpecs() const;
    // The tool registered under exactly this name, or null.
    std::shared_ptr<Tool> lookup(std::string_view name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Tool>, std::less<>> tools_;
};

}  // namespace corvane
