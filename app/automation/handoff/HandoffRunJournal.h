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
// and at start-up, and empties the journal once the store holds them; a journal that a crash left
// behind is folded in again, which changes nothing that was folded already.
//
// The file-backed journal keeps its lines in a regular file of its own, mode 0600, in a private
// folder (0700) made on the first record, and keeps it open from then until the journal is emptied.
// It never follows a link and never waits on a pipe: where something else stands at its path, it
// says so once in the log and appends nothing, and the caller stores each record at once instead. A
// line cut short by a crash or a full disk is skipped when read, and ended before the next record
// is appended, so it never swallows that record. A journal too large to read, or one that cannot be
// read, is set aside under a name of its own (".unreadable-<time>" appended), said once in the log,
// and a fresh one begins. The in-memory journal is for tests. Used on one thread (the main thread in
// the application).
class HandoffRunJournal {
public:
    // Far more than any number of handoff files makes; a larger journal is set aside, not read.
    static constexpr std::size_t kMostBytes = 64 * 1024 * 1024;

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
    HandoffLastRuns records();
    // Empties the journal; a file at its path that is not the journal's own is left where it is.
    void clear();

private:
    bool appendLine(const std::string& line);
    bool open();
    // Whether the file open at `descriptor` is a regular file of this user's.
    static bool isOwnFile(int descriptor);
    // Ends a last line that a torn write left without its line break.
    bool endTornTail();
    std::string lines();
    void setAside(const std::string& reason);
    void refuse(const std::string& reason);

    const std::optional<std::filesystem::path> file_;
    corvane::FileDescriptor appending_;  // the file, open since its first record
    std::string memory_;                 // the in-memory journal's lines
    bool saidRefused_ = false;           // the log told that the journal cannot be used
};

}  // namespace pimo
