#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/tools/PimoMacToolAssemblyContext.h"
#include "app/agent/tools/PimoToolRegistration.h"
#include "corvane/base/Clock.h"
#include "corvane/base/Logger.h"
#include "corvane/runtime/Tool.h"

namespace pimo::platform {
class MainThreadExecutor;
}  // namespace pimo::platform

namespace pimo {

class CloudSyncManager;
class CoordinatedFileIO;
class CurrentDocumentTracker;
class FileIndexer;

// The one place where tool names become tool instances for an agent run, and the list of the tools
// installed: each feature registers its tools here (name, the runs that offer them, the factory),
// and a run's tools are those that offer it, in the order they were installed. A caller lists the
// names it wants, or the run, and gets new tools in that order (a name listed twice gives two
// tools); a name the assembly does not know is left out and reported once in the log at error
// level. Names are compared exactly, case-sensitively. Any thread.
//
// It installs "icloud_file" and "search" itself, built on the workspace services it is given. The
// tools of later layers (the automation tools, the knowledge graph) join when their layer installs
// them at start-up; until then their names are unknown.
class PimoMacToolAssembly {
public:
    // The services must outlive every tool the assembly builds. "search" reads the workspace root
    // from `cloudManager` at each call; "icloud_file" works on the context's root and tells the
    // open document's editor of its writes through `main`.
    PimoMacToolAssembly(CloudSyncManager& cloudManager, CoordinatedFileIO& io, CurrentDocumentTracker& documents,
                        const FileIndexer& index, platform::MainThreadExecutor& main, const corvane::Clock& clock);
    PimoMacToolAssembly(const PimoMacToolAssembly&) = delete;
    PimoMacToolAssembly& operator=(const PimoMacToolAssembly&) = delete;

    // `label` names the caller in the log line ("context=mac_planner"). Never fails.
    std::vector<std::shared_ptr<corvane::Tool>> makeTools(const std::vector<std::string>& names,
                                                          const PimoMacToolAssemblyContext& context,
                                                          std::string_view label) const;
    // The tools that `run` offers, in installation order.
    std::vector<std::shared_ptr<corvane::Tool>> makeTools(ToolRun run, const PimoMacToolAssemblyContext& context,
                                                          std::string_view label) const;

    // Makes the tool known, after those installed before it; a registration under a name already
    // known replaces that one in its place.
    void install(PimoToolRegistration registration);
    // The names of the installed tools that `run` offers, in installation order.
    std::vector<std::string> names(ToolRun run) const;

    // "com.kestrow.pimo" / "tool-assembly".
    static const corvane::Logger& logger();

private:
    mutable std::mutex mutex_;
    std::vector<PimoToolRegistration> tools_;
};

}  // namespace pimo
