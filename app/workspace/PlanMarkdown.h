#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/workspace/DocumentList.h"
#include "app/workspace/TodayPlanLineItem.h"
#include "corvane/base/Date.h"

namespace corvane {
class ConfinedRoot;
}

namespace pimo {

// The plan notation of workspace Markdown, the same for every reader and writer of the workspace:
// where a day's Daily note lives, which lines are plan items ("- [ ] ", "- [x] ", "- [X] ") and what
// their @ tags mean, which section of a document is its description, and how far a plan is done
// when its items link to other plan files. Stateless; callable from any thread.
//
// Links are followed only to regular files of at most kMaximumPlanFileBytes inside the workspace,
// read through the confined workspace (corvane::ConfinedRoot), so a link written by anyone, in a plan
// or as a symbolic link in the workspace, can neither block the reader on a pipe or device, nor
// fill memory, nor make it read files elsewhere on the machine.
class PlanMarkdown {
public:
    PlanMarkdown() = delete;

    // Plan texts by standardised file path: what the file index already holds, read instead of the
    // disk. The views point into the documents' bodies, which must outlive the map.
    using BodyOverrides = std::unordered_map<std::string, std::string_view>;

    struct Progress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        // Adds the counts, stopping at the largest count instead of overflowing.
        Progress& operator+=(const Progress& other);
        bool operator==(const Progress&) const = default;
    };

    static constexpr std::size_t kMaximumPlanFileBytes = 2 * 1024 * 1024;
    // Links deeper than this are not followed: at most 32 files of one chain are read.
    static constexpr int kMaximumLinkDepth = 31;

    // root/Daily/yyyy/MM of `date` in the current calendar and time zone.
    static std::filesystem::path dailyFolderURL(corvane::Date date, const std::filesystem::path& root);
    // "Daily/yyyy/MM/yyyy-MM-dd.md" of `date`.
    static std::string dailyNoteRelativePath(corvane::Date date);

    // The plan items of a text, in line order. Indented items count; nesting is not recorded.
    static std::vector<TodayPlanLineItem> parseTodayPlanLines(std::string_view text);
    // The item of one line already trimmed of spaces and tabs, or nothing.
    static std::optional<TodayPlanLineItem> parsePlanLine(std::string_view line, int lineIndex);
    // An internet date-time, else "yyyy-MM-dd HH:mm" in local time; nothing otherwise.
    static std::optional<corvane::Date> parseRemindDate(std::string_view text);

    // The lines under the first "## 描述" or "## Description" heading up to the next "## " heading,
    // trimmed; empty without such a heading.
    static std::string descriptionSection(std::string_view body);

    // The text of a plan file: from the overrides, else the file read as UTF-8 inside `workspace`
    // (none: the overrides alone). Nothing when it is not a readable regular file of valid UTF-8
    // within the size limit, or leads out of the workspace.
    static std::optional<std::string> readPlanText(const std::filesystem::path& url, const BodyOverrides& overrides,
                                                   const corvane::ConfinedRoot* workspace);
    // The file a plan link in `holder` stands for: an absolute path as written; else the path
    // relative to the holder's folder when a file is there, else relative to the root when a file
    // is there, else relative to the holder's folder. Nothing for an empty link, without a root, or
    // when the result lies outside the root.
    static std::optional<std::filesystem::path> resolvePlanLink(std::string_view link,
                                                                const std::filesystem::path& holder,
                                                                const std::optional<std::filesystem::path>& root);
    // The same, asking `exists` whether a file is at a path: for a caller that resolves many links
    // and remembers what it has looked up.
    static std::optional<std::filesystem::path> resolvePlanLink(
        std::string_view link, const std::filesystem::path& holder, const std::optional<std::filesystem::path>& root,
        const std::function<bool(const std::filesystem::path&)>& exists);
    // Done and total items of a plan, a linked item counting as the items of the plan it links to,
    // down to kMaximumLinkDepth links: a link back to a file of the chain that leads to it counts
    // nothing, and a file reached through two branches counts twice. Each file is read once
    // (PlanProgressWalk); reads files, so never call it on the main thread.
    static Progress planProgress(const std::filesystem::path& url, const BodyOverrides& overrides,
                                 const std::optional<std::filesystem::path>& root);

    // The documents' bodies by standardised path; a later document replaces an earlier one.
    static BodyOverrides bodyOverrides(const DocumentList& documents);
};

}  // namespace pimo
