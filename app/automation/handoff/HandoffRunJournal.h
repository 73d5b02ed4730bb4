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
// The file-backed journal keeps its lines in a regular file of this user's, mode 0600, in a private
// folder (0700) made on the first record, and keeps it open from then until the journal is emptied.
// It never follows a link and never waits on a pipe. Anything else at its path (a link, pipe,
// socket, folder or another user's file) is not its own: it is never read, written, moved or
// removed, the log says once that the journal cannot be used, and each append fails, so the caller
// stores each record at once instead. A line cut short by a crash, a full disk or a failed write is
// skipped when read, and ended before the next record is appended, so it never swallows that
// record. Of a journal larger than kMostBytes, the records in the lines that lie whole in its last
// kMostBytes are read (the latest ones, which keep finished runs from running again), and the
// journal is rewritten at once to hold only those, said in the log; one that cannot be rewritten
// takes no more records until it is emptied, so the ones read stay in it. A journal of this user's
// that cannot be read at all is set aside under a name of its own (".unreadable-<time>" appended),
// said in the log, and a fresh one begins. The in-memory journal is for tests. Used on one thread
// (the main thread in the application).
class HandoffRunJournal {
public:
    // Far more than a cycle's records make; of a larger journal only its end is read.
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
    // Ends a last line that a torn write left without its line break.
    bool endTornTail();
    std::string lines();
    // Why nothing at the path could be opened for reading (`error`): sets the journal aside when it
    // is its own file, else leaves what stands there alone.
    void unopened(int error);
    // Rewrites a journal past its bound to the records of `text`, the lines read from its end, and
    // returns the journal's lines.
    std::string cutDown(const std::string& text);
    void setAside(const std::string& reason);
    void refuse(const std::string& reason);

    const std::optional<std::filesystem::path> file_;
    corvane::FileDescriptor appending_;  // the file, open since its first record
    std::string memory_;                 // the in-memory journal's lines
    bool saidRefused_ = false;           // the log told that the journal cannot be used
};

}  // namespace pimo
