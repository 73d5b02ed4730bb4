/*
 * Resolves the three handoff paths from the defaults store at each call; each blank value falls
 * back to a path derived from the home folder or from the repository path.
 */
#include "app/automation/handoff/HandoffSettings.h"

#include <filesystem>

#include "corvane/base/Text.h"
#include "platform/DefaultsStore.h"
#include "platform/Path.h"

namespace pimo {

HandoffSettings::HandoffSettings(const platform::DefaultsStore& store, std::string homeFolder)
    : store_(store), homeFolder_(std::move(homeFolder)) {}

std::string HandoffSettings::cursorWorkspacePath() const {
    const std::string path = stored(kCursorWorkspacePathKey);
    return path.empty() ? homeFolder_ + "/Developer/Pimo" : path;
}

std::string HandoffSettings::gitRootPath() const {
    const std::string path = stored(kGitRootPathKey);
    if (!path.empty()) return path;
    // With no stored git root, this is the parent of the standardized repository path: a
    // repository at /Users/a/Developer/Pimo gives /Users/a/Developer.
    return platform::standardizedPath(cursorWorkspacePath()).parent_path().string();
}

std::string HandoffSettings::runbookPath() const {
    const std::string path = stored(kRunbookPathKey);
    if (!path.empty()) return path;
    return (platform::standardizedPath(cursorWorkspacePath()) / "PimoMac/Docs/HandoffPackaging-Cursor.md").string();
}

std::string HandoffSettings::stored(std::string_view key) const {
    // A missing key reads as empty, and a value of only spaces or newlines trims to empty, so both
    // take the fallback.
    return corvane::text::trimWhitespaceAndNewlines(store_.stringValue(key).value_or(""));
}

}  // namespace pimo
