/*
 * Keeps the installed tool registrations in a mutex-guarded list and turns names or a run into new
 * tool instances. install adds or replaces a registration by name, names filters the list by run,
 * and makeTools copies the matching factories under the lock, then calls them after releasing it.
 * Every access to tools_ takes mutex_, so installing and building may happen on different threads.
 */
#include "app/agent/tools/PimoMacToolAssembly.h"

#include <algorithm>

#include "app/agent/tools/ICloudFileTool.h"
#include "app/agent/tools/SearchTool.h"
#include "corvane/skills/PromptParts.h"

namespace pimo {

PimoMacToolAssembly::PimoMacToolAssembly(CloudSyncManager& cloudManager, CoordinatedFileIO& io,
                                         CurrentDocumentTracker& documents, const FileIndexer& index,
                                         platform::MainThreadExecutor& main, const corvane::Clock& clock) {
    // Installed in this order, so "icloud_file" comes before "search" in every run's list.
    install(ICloudFileTool::registration(io, documents, main, clock));
    install(SearchTool::registration(index, cloudManager));
}

std::vector<std::shared_ptr<corvane::Tool>> PimoMacToolAssembly::makeTools(const std::vector<std::string>& names,
                                                                           const PimoMacToolAssemblyContext& context,
                                                                           std::string_view label) const {
    std::vector<PimoToolRegistration::Factory> builders;
    std::vector<std::string> unknown;
    {
        // Only the factories are copied under the lock; they run below, after it is released, so a
        // factory that itself calls into the assembly cannot block on the non-recursive mutex.
        std::lock_guard guard(mutex_);
        for (const auto& name : names) {
            const auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const auto& t) { return t.name == name; });
            if (tool == tools_.end()) {
                unknown.push_back(name);
            } else {
                builders.push_back(tool->factory);
            }
        }
    }
    // Unknown names are gathered first so they go into one log line per call; names
    // {"a","search","b"} log "a, b".
    if (!unknown.empty()) {
        logger().error("[PimoMacToolAssembly] " + std::string(label) + " 未知工具名：" + corvane::join(unknown, ", "));
    }
    std::vector<std::shared_ptr<corvane::Tool>> tools;
    tools.reserve(builders.size());
    for (const auto& build : builders) tools.push_back(build(context));
    return tools;
}

std::vector<std::shared_ptr<corvane::Tool>> PimoMacToolAssembly::makeTools(ToolRun run,
                                                                           const PimoMacToolAssemblyContext& context,
                                                                           std::string_view label) const {
    return makeTools(names(run), context, label);
}

void PimoMacToolAssembly::install(PimoToolRegistration registration) {
    std::lock_guard guard(mutex_);
    const auto known =
        std::find_if(tools_.begin(), tools_.end(), [&](const auto& tool) { return tool.name == registration.name; });
    if (known == tools_.end()) {
        tools_.push_back(std::move(registration));
    } else {
        *known = std::move(registration);
    }
}

std::vector<std::string> PimoMacToolAssembly::names(ToolRun run) const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> names;
    for (const auto& tool : tools_) {
        if (tool.isOfferedBy(run)) names.push_back(tool.name);
    }
    return names;
}

const corvane::Logger& PimoMacToolAssembly::logger() {
    // Allocated once and never freed, so the reference stays valid until the process ends, also
    // during static destruction.
    static const auto* log = new corvane::Logger("com.kestrow.pimo", "tool-assembly");
    return *log;
}

}  // namespace pimo
