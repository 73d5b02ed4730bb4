/*
 * Decides, from the parsed front matter, a handoff file's status, its profile and whether the scan
 * runs it. Text fields go through textField, so a whitespace-only value counts as absent. Each
 * profile rule returns an optional bool, and isDevProfile takes the first one that decides,
 * falling back on the file name. isAutoRunEligible combines the status with the profile, `phase`
 * and `feature_branch`.
 */
#include "app/automation/handoff/HandoffFileRules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/automation/handoff/HandoffLog.h"
#include "corvane/base/Text.h"

namespace pimo::handoff_file {
namespace {

namespace text = corvane::text;

// Kinds are compared whole after trimming and lower-casing, so "Phase1" matches but "phase 1" does
// not.
constexpr std::array<std::string_view, 4> kDevKinds{"dev", "development", "phase-1", "phase1"};
constexpr std::array<std::string_view, 7> kCoordinatorKinds{"build",  "release", "packaging", "phase-2",
                                                            "phase2", "verify",  "打包"};

// The trimmed text under `key`; nothing when absent, empty or a list.
std::optional<std::string> textField(const FrontMatterFields& fields, std::string_view key) {
    const std::string* value = frontMatterText(fields, key);
    if (!value) return std::nullopt;
    std::string trimmed = text::trimWhitespaceAndNewlines(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// An absent field becomes "". That matches no kind, counts as not "merged", and never equals
// "dev".
std::string lowercasedField(const FrontMatterFields& fields, std::string_view key) {
    return text::lowercased(textField(fields, key).value_or(""));
}

bool isOneOf(std::string_view value, const auto& set) { return std::find(set.begin(), set.end(), value) != set.end(); }

// Profile rules answer true (dev), false (coordinator) or nothing (undecided).
std::optional<bool> profileOfKind(const FrontMatterFields& fields) {
    const std::string kind = lowercasedField(fields, "handoff_kind");
    if (isOneOf(kind, kDevKinds)) return true;
    if (isOneOf(kind, kCoordinatorKinds)) return false;
    return std::nullopt;
}

// Every tag is checked against the dev tests before any coordinator test, so ["build",
// "pmio-dev-x"] is dev. "pmio-dev" and "packaging" match inside a tag, while "phase-1", "build"
// and "phase-2" must be the whole tag.
std::optional<bool> profileOfTagList(const std::vector<std::string>& tags) {
    std::vector<std::string> lowered;
    for (const auto& tag : tags) lowered.push_back(text::lowercased(tag));
    const auto any = [&](auto test) { return std::any_of(lowered.begin(), lowered.end(), test); };
    if (any([](const std::string& tag) { return text::contains(tag, "pmio-dev") || tag == "phase-1"; })) return true;
    if (any([](const std::string& tag) {
            return tag == "build" || text::contains(tag, "packaging") || tag == "phase-2";
        })) {
        return false;
    }
    return std::nullopt;
}

// In the single-text form every test is a substring test. So "rebuild" counts as coordinator here,
// although in a list it would not.
std::optional<bool> profileOfTagText(const std::string& tags) {
    if (text::contains(tags, "pmio-dev") || text::contains(tags, "phase-1")) return true;
    if (text::contains(tags, "build") || text::contains(tags, "packaging") || text::contains(tags, "phase-2")) {
        return false;
    }
    return std::nullopt;
}

std::optional<bool> profileOfTags(const FrontMatterFields& fields) {
    const auto found = fields.find("tags");
    if (found == fields.end()) return std::nullopt;
    // A list takes the list rules. Any other value that textField cannot read as text comes back
    // empty and leaves the rule undecided.
    if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) return profileOfTagList(*list);
    const std::string tags = lowercasedField(fields, "tags");
    return tags.empty() ? std::nullopt : profileOfTagText(tags);
}

}  // namespace

HandoffTaskStatus parseStatus(const FrontMatterFields& fields) {
    // `written` keeps the raw value for the log line, while `value` is the trimmed, lower-cased
    // form used for matching. Whitespace alone counts as absent and gives queued.
    const std::string* written = frontMatterText(fields, "handoff_status");
    const std::string value = lowercasedField(fields, "handoff_status");
    if (!written || value.empty()) return HandoffTaskStatus::queued;
    if (const auto status = fromRawValue<HandoffTaskStatus>(value)) return *status;
    // An unknown status is logged with its raw text and denied, so a mistyped value keeps the file
    // out of the queue instead of running it.
    handoffLog().error("[Handoff] 未知 handoff_status=" + *written + "，按 deny 处理，不进入自动执行队列");
    return HandoffTaskStatus::deny;
}

bool isDevProfile(const FrontMatterFields& fields, std::string_view fileName) {
    if (const auto kind = profileOfKind(fields)) return *kind;
    if (const auto tags = profileOfTags(fields)) return *tags;
    const std::string name = text::lowercased(fileName);
    // For example, "Task-DEV.md" lower-cases to "task-dev.md" and is dev. "dev.md" has no "-dev."
    // and falls to coordinator.
    return text::contains(name, "-dev.");  // which "…-dev.md" names contain too
}

bool isAutoRunEligible(const FrontMatterFields& fields, std::string_view fileName) {
    switch (parseStatus(fields)) {
        case HandoffTaskStatus::queued:
        // A failed file is eligible again, so the scan retries it.
        case HandoffTaskStatus::failed: return true;
        case HandoffTaskStatus::client_accepted:
            // For example, a dev file at client_accepted with phase "review" and feature_branch
            // "fix-x" runs. With phase "Merged", or with a blank or missing feature_branch, it
            // does not.
            return isDevProfile(fields, fileName) && lowercasedField(fields, "phase") != "merged" &&
                   textField(fields, "feature_branch").has_value();
        case HandoffTaskStatus::client_rejected:
            // A rejected file goes back to the queue only as a dev file whose phase is exactly
            // "dev" after lower-casing.
            return isDevProfile(fields, fileName) && lowercasedField(fields, "phase") == "dev";
        default: return false;
    }
}

}  // namespace pimo::handoff_file
