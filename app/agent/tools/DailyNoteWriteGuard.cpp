/*
 * Decides whether a write to a Daily note is refused: the path must lie under a "Daily" component,
 * end in ".md", have a date-shaped name that parses as "yyyy-MM-dd", and format to a different day
 * than `now`. A path failing any of these checks is let through, and only a refusal carries text,
 * naming the note path for today.
 */
#include "app/agent/tools/DailyNoteWriteGuard.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/workspace/PlanMarkdown.h"
#include "platform/DateFormatter.h"

namespace pimo {
namespace {

// One optional sign, then at least one ASCII digit; a lone "+" or "-" fails.
bool isInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Three integer fields of 4, 2 and 2 characters between "-" signs (empty fields do not count).
bool hasDateShape(std::string_view name) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The `<=` takes the field after the last "-"; leading, trailing or doubled dashes give empty
    // fields that are skipped, so "2026--05-11" still has the shape.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('-', start), name.size());
        if (end > start) fields.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    const std::size_t lengths[] = {4, 2, 2};
    if (fields.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (fields[i].size() != lengths[i] || !isInteger(fields[i])) return false;
    }
    return true;
}

bool isInDailyFolder(const std::filesystem::path& path) {
    return std::any_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == "Daily"; });
}

}  // namespace

std::optional<std::string> DailyNoteWriteGuard::refusal(const std::filesystem::path& path, corvane::Date now) {
    // The folder name must equal "Daily" exactly, case included.
    if (!isInDailyFolder(path) || path.extension() != ".md") return std::nullopt;
    const std::string name = path.stem().string();
    if (!hasDateShape(name)) return std::nullopt;
    const platform::DateFormatter formatter("yyyy-MM-dd");
    const auto date = formatter.parse(name);
    if (!date) return std::nullopt;
    const std::string today = formatter.format(now);
    // Comparing the formatted days, not the dates, ignores the time of day in `now`.
    if (formatter.format(*date) == today) return std::nullopt;
    return "拒绝写入：Daily 文件日期（" + name + "）与今日（" + today + "）不符。\n今日新待办/bug 必须写入 `" +
           PlanMarkdown::dailyNoteRelativePath(now) +
           "`。\n若用户明确要求修改历史某天的日志，须在其消息中写明该日期（如「改 5 月 18 日的 daily」）后再操作对应路径。";
}

}  // namespace pimo
