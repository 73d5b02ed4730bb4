#pragma once

#include <filesystem>

namespace pimo {

class CloudSyncManager;

// What the caller of the tool assembly hands over for one tool set. Every tool built from one
// context works on the same workspace root.
struct PimoMacToolAssemblyContext {
    // The caller's workspace manager; the assembly does not read it.
    CloudSyncManager* cloudManager = nullptr;
    std::filesystem::path workspaceRoot;
    // The default time-out, in minutes, of the coding-agent tool.
    int cursorTimeoutMinutes = 0;
    // Whether every call of the run is approved in advance, so no user sees it before it runs.
    bool autoApproved = false;
};

}  // namespace pimo
