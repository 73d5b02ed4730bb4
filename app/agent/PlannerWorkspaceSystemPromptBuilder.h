#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/agent/OpenDocumentPromptSnapshot.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "corvane/base/Clock.h"

namespace pimo {

// The planner agent's system prompt: the base prompt followed by the workspace's context, read
// afresh from disk at every build: the root, the skills, the root AGENTS.md, the memory files of
// .planner/agent (profile.md, memory.md, pinboard.md), the current date, the state of today's Daily
// note and the document open in the editor. Every injected file is capped and tells the model that
// it need not read it again. Without a root the prompt is the base prompt and the date.
//
// Builds read files and block the calling thread: call them off the UI thread. Nothing fails: a
// file that cannot be read adds nothing (today's Daily note then reads as not created yet). Two
// builds may run at once.
class PlannerWorkspaceSystemPromptBuilder {
public:
    static constexpr std::size_t kAgentsFileLimit = 48000;
    static constexpr std::size_t kOpenDocumentLimit = 24000;

    PlannerWorkspaceSystemPromptBuilder(const CurrentDocumentTracker& documents, const corvane::Clock& clock);

    std::string build(std::string_view basePrompt, const std::optional<std::filesystem::path>& root) const;

    // The tracker's current document with its body and its path relative to the root (its file
    // name when outside); nothing without a root, a document or a body.
    static std::optional<OpenDocumentPromptSnapshot> makeOpenDocumentSnapshot(
        const std::optional<std::filesystem::path>& root, const CurrentDocumentTracker& documents);

    // The agents files of the folders between the root and a task file, outermost first, each as
    // "### <folder>/<file name>" and its text; the root's own file is left out (the prompt already
    // holds it). Empty when no such folder has one.
    std::string taskPathAgentsSection(const std::filesystem::path& root, const std::filesystem::path& taskFile) const;

    // The date section's text: the date in Chinese, ISO 8601, the time zone and the reminder that
    // these win over dates in the conversation.
    std::string currentDateSection() const;

private:
    std::string composeWorkspacePrompt(std::string prompt, const std::filesystem::path& root,
                                       const std::optional<OpenDocumentPromptSnapshot>& openDocument) const;
    // AGENTS.md or else agents.md of a folder: its name and its text without front matter, capped.
    std::optional<std::pair<std::string, std::string>> readAgentsFile(const std::filesystem::path& folder) const;
    std::string todayDailyStatusSection(const std::filesystem::path& root) const;

    const CurrentDocumentTracker& documents_;
    const corvane::Clock& clock_;
};

}  // namespace pimo
