#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/automation/handoff/HandoffLastRunRecord.h"
#include "corvane/base/FileDescriptor.h"

namespace pimo {

// The run records a handoff cycle has made since the record store last took them in: one line of
// JSON per record, appended as each run ends. A record is thus on disk before the cycle's next run
// starts, so an application that dies during that run keeps it, and each record costs the same
// however many the store holds. The scheduler folds the lines into the store when the cycle ends
// and at start-up, and then empties the journal; a journal that a crash left behind is folded in
// again, which changes nothing that was folded already.
//
// The file-backed journal keeps its lines in a file of mode 0600 whose folder is made on the first
// record, open from then until the journal is emptied; a line cut short by a crash is skipped when
// read. The in-memory journal is for tests. Used on one thread (the main thread in the application).
class HandoffRunJournal {
public:
    // An in-memory journal.
    HandoffRunJournal();
    // A journal kept in `file`.
    explicit HandoffRunJournal(std::filesystem::path file);

    // Where the application keeps its journal: beside its settings file.
    static std::filesystem::path standardFilePath();

    // Appends the record of `fileId`; false when it could not be written.
    bool append(const std::string& fileId, const HandoffLastRunRecord& record);
    // The records appended since the journal was last emptied; a later record of a file replaces an
    // earlier one.
    HandoffLastRuns records() const;
    void clear();

private:
    bool appendLine(const std::string& line);
    bool open();
    std::string lines() const;

    const std::optional<std::filesystem::path> file_;
    corvane::FileDescriptor appending_;  // the file, open since its first record
    std::string memory_;                 // the in-memory journal's lines
};

}  // namespace pimo
