#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/automation/devtasks/DevTask.h"
#include "corvane/base/ConfinedRoot.h"
#include "corvane/base/Date.h"
#include "platform/Expected.h"

// The dated archive files of a development task list: "<archive folder>/<yyyy-MM-dd>.md", headed
// "# 开发任务归档 · <date>", with one entry per archived task, entries apart by a line "---".
namespace pimo::dev_task_archive {

// The day of `now` as "yyyy-MM-dd" in the current time zone.
std::string archiveDateString(corvane::Date now);

// The field lines of an entry: the status, the review comment (also when empty) and, when the task
// has one, the creation date, joined by line feeds.
std::string archiveFieldsText(const DevTask& task);

// Writes an entry for `task` into the archive file of `date` in `archiveDir`, making the folder
// and the file as needed, atomically, all within the confined `files`. An existing archive file
// that cannot be read as UTF-8 is left as it is and the failure returned, so that its entries are
// never lost to a rewrite.
platform::Expected<void> appendTaskToArchive(const corvane::ConfinedRoot& files, const DevTask& task,
                                             const std::filesystem::path& archiveDir, std::string_view date);

}  // namespace pimo::dev_task_archive
