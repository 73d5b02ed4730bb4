/*
 * Builds and writes the dated archive entries of development tasks. appendTaskToArchive makes the
 * folder and has archiveText produce the whole new file text from entryText and any existing file.
 * It then writes that text in one atomic replacement, so the file holds either its old entries or
 * the old ones plus the new. Every file access goes through the confined root, and a caught
 * system_error becomes a platform error that names the path.
 */
#include "app/automation/devtasks/DevTaskArchive.h"

#include <system_error>

#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/Error.h"
#include "platform/FileContents.h"

namespace pimo::dev_task_archive {
namespace {

constexpr const char* kErrorDomain = "PimoDevTaskArchive";
enum ErrorCode { kNotUtf8 = 1 };

// The entry starts with a line feed, so one empty line always separates its heading from the
// file's title line or from the "---" before it.
std::string entryText(const DevTask& task, std::string_view date) {
    return "\n## " + task.title + "\n\n" + archiveFieldsText(task) + "\n- **归档日期**：" + std::string(date) + "\n";
}

// The text of the archive file with the entry added: a new file, or the existing one with a final
// line feed and a separator before the entry.
platform::Expected<std::string> archiveText(const corvane::ConfinedRoot& files, const std::filesystem::path& target,
                                            const std::string& entry, std::string_view date) {
    // Any presence other than absent is read, so an item that cannot be read makes the call fail
    // instead of being overwritten.
    if (files.presence(target) == corvane::ConfinedRoot::Presence::absent) {
        return "# 开发任务归档 · " + std::string(date) + "\n" + entry;
    }
    std::string text;
    try {
        text = files.read(target);
    } catch (const std::system_error& failure) {
        return platform::readFailure(failure.code(), target);
    }
    if (!corvane::text::isValidUtf8(text)) {
        return platform::Error{kErrorDomain, kNotUtf8,
                               "归档文件“" + platform::displayName(target) + "”不是有效的 UTF-8 文本，未改动它。"};
    }
    // Example: an existing text ending "…：x" gains a line feed, then "\n---\n" adds an empty line
    // and the separator, and the entry's own leading line feed adds another empty line before "##
    // title".
    if (!corvane::text::endsWith(text, "\n")) text += '\n';
    return text + "\n---\n" + entry;
}

}  // namespace

std::string archiveDateString(corvane::Date now) {
    // The POSIX locale keeps the digits and the Gregorian calendar fixed, so the file name does
    // not follow the user's locale settings.
    return platform::DateFormatter("yyyy-MM-dd", "en_US_POSIX").format(now);
}

std::string archiveFieldsText(const DevTask& task) {
    std::string fields =
        "- **状态**：" + std::string(rawValue(task.status)) + "\n- **验收意见**：" + task.reviewComment;
    if (!task.createdDate.empty()) fields += "\n- **创建日期**：" + task.createdDate;
    return fields;
}

platform::Expected<void> appendTaskToArchive(const corvane::ConfinedRoot& files, const DevTask& task,
                                             const std::filesystem::path& archiveDir, std::string_view date) {
    try {
        files.createFolders(archiveDir);
    } catch (const std::system_error& failure) {
        return platform::Error::of(failure.code(), archiveDir);
    }
    const std::filesystem::path target = archiveDir / (std::string(date) + ".md");
    auto text = archiveText(files, target, entryText(task, date), date);
    if (!text) return text.error();
    try {
        files.writeAtomically(target, text.value());
        return {};
    } catch (const std::system_error& failure) {
        return platform::Error::of(failure.code(), target);
    }
}

}  // namespace pimo::dev_task_archive
