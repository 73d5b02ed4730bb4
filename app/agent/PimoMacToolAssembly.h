#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/PimoMacToolAssemblyContext.h"
#include "corvane/base/Clock.h"
#include "corvane/base/Logger.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

class CloudSyncManager;
class CoordinatedFileIO;
class CurrentDocumentTracker;
class FileIndexer;

// The one place where tool names become tool instances for an agent run. A caller lists the names
// it wants and gets new tools in the order of its list (a name listed twice gives two tools); a name
// the assembly does not know is left out and reported once in the log at error level. Names are
// compared exactly, case-sensitively. Keeps no state but its table of tool kinds; any thread.
//
// It knows "icloud_file" and "search" itself, built on the workspace services it is given. The
// tools of later layers (the automation tools, the knowledge graph) join by name when their layer
// installs its factories at start-up; until then their names are unknown.
class PimoMacToolAssembly {
public:
    using ToolFactory = std::function<std::shared_ptr<corvane::Tool>(const PimoMacToolAssemblyContext&)>;

    // The services must outlive every tool the assembly builds. "search" reads the workspace root
    // from `cloudManager` at each call; "icloud_file" works on the context's root.
    PimoMacToolAssembly(CloudSyncManager& cloudManager, CoordinatedFileIO& io, CurrentDocumentTracker& documents,
                        const FileIndexer& index, const corvane::Clock& clock);
    PimoMacToolAssembly(const PimoMacToolAssembly&) = delete;
    PimoMacToolAssembly& operator=(const PimoMacToolAssembly&) = delete;

    // `label` names the caller in the log line ("context=mac_planner"). Never fails.
    std::vector<std::shared_ptr<corvane::Tool>> makeTools(const std::vector<std::string>& names,
                                                          const PimoMacToolAssemblyContext& context,
                                                          std::string_view label) const;

    // Makes `name` known, built by `factory` from then on (replacing an earlier factory of that name).
    void installFactory(std::string name, ToolFactory factory);

    // "com.kestrow.pimo" / "tool-assembly".
    static const corvane::Logger& logger();

private:
    mutable std::mutex mutex_;
    std::map<std::string, ToolFactory, std::less<>> factories_;
};

}  // namespace pimo
