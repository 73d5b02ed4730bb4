#include "app/automation/handoff/HandoffRunJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/automation/handoff/HandoffLog.h"
#include "corvane/base/Clock.h"
#include "corvane/base/RegularFile.h"
#include "platform/ConfigFolder.h"

namespace pimo {

namespace {

// Never follows a link, never waits for a pipe's other end, never takes a terminal.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The journal's bound as the log says it.
std::string mostBytesText() { return std::to_string(HandoffRunJournal::kMostBytes >> 20) + " MiB"; }

bool isOwnFile(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_uid == ::geteuid(); }

// The lines that lie whole in the last `most` bytes of the file open at `descriptor`, which holds
// `size` bytes: all of them when the file is no larger.
std::string wholeLinesAtEnd(int descriptor, off_t size, off_t most) {
    // The byte before the part read tells whether its first line is whole.
    const off_t start = size > most ? size - most - 1 : 0;
    std::string text(static_cast<std::size_t>(size - start), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n =
            ::pread(descriptor, text.data() + filled, text.size() - filled, start + static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category());
        if (n == 0) break;  // made shorter meanwhile
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    if (size > most) {
        const auto firstEnd = text.find('\n');
        text.erase(0, firstEnd == std::string::npos ? std::string::npos : firstEnd + 1);
    }
    return text;
}

// The records of the journal's lines `text`; a later record of a file replaces an earlier one.
HandoffLastRuns recordsIn(std::string_view text) {
    HandoffLastRuns records;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) break;  // cut short by a crash
        if (const auto line = decodeHandoffLastRuns(text.substr(start, end - start))) {
            for (const auto& [id, record] : *line) records[id] = record;
        }
    }
    return records;
}

}  // namespace

HandoffRunJournal::HandoffRunJournal() = default;

HandoffRunJournal::HandoffRunJournal(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path HandoffRunJournal::standardFilePath() {
    return platform::pimoConfigFolder() / "handoff-runs.journal";
}

bool HandoffRunJournal::append(const std::string& fileId, const HandoffLastRunRecord& record) {
    const auto line = encodeHandoffLastRuns({{fileId, record}});
    return line && appendLine(*line + '\n');
}

bool HandoffRunJournal::appendLine(const std::string& line) {
    if (!file_) {
        memory_ += line;
        return true;
    }
    if (!open()) return false;
    if (writeAll(appending_.get(), line)) return true;
    appending_.close();  // a part of the line may be there: the next opening ends it first
    return false;
}

bool HandoffRunJournal::open() {
    if (appending_.isOpen()) return true;
    const auto openFile = [this] { return ::open(file_->c_str(), O_RDWR | O_APPEND | O_CREAT | kOpenFlags, 0600); };
    corvane::FileDescriptor opened(openFile());
    if (!opened.isOpen() && errno == ENOENT) {
        std::error_code ignored;
        if (std::filesystem::create_directories(file_->parent_path(), ignored))
            ::chmod(file_->parent_path().c_str(), 0700);
        opened = corvane::FileDescriptor(openFile());
    }
    if (!opened.isOpen()) {
        refuse(std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0 || !isOwnFile(status)) {
        refuse("not a regular file of this user");
        return false;
    }
    if (status.st_size > static_cast<off_t>(kMostBytes)) {
        refuse("larger than " + mostBytesText() + ", and it could not be cut down");
        return false;
    }
    appending_ = std::move(opened);
    if (endTornTail()) return true;
    appending_.close();
    return false;
}

bool HandoffRunJournal::endTornTail() {
    struct stat status {};
    if (::fstat(appending_.get(), &status) != 0) return false;
    if (status.st_size == 0) return true;
    char last = 0;
    if (::pread(appending_.get(), &last, 1, status.st_size - 1) != 1) return false;
    return last == '\n' || writeAll(appending_.get(), "\n");
}

HandoffLastRuns HandoffRunJournal::records() { return recordsIn(lines()); }

std::string HandoffRunJournal::lines() {
    if (!file_) return memory_;
    const corvane::FileDescriptor reading(::open(file_->c_str(), O_RDONLY | kOpenFlags));
    if (!reading.isOpen()) {
        unopened(errno);
        return {};
    }
    struct stat status {};
    if (::fstat(reading.get(), &status) != 0 || !isOwnFile(status)) {
        refuse("not a regular file of this user");
        return {};
    }
    constexpr auto most = static_cast<off_t>(kMostBytes);
    std::string text;
    try {
        text = wholeLinesAtEnd(reading.get(), status.st_size, most);
    } catch (const std::system_error& failure) {
        setAside(failure.code().message());
        return {};
    }
    return status.st_size > most ? cutDown(text) : text;
}

// A record appended to a journal past its bound would move the bound past the first of the records
// read from it, so the journal is rewritten at once to hold only those, one line each. One that
// cannot be rewritten takes no more records (open() refuses it) until it is emptied, so the records
// it holds stay where they are read.
std::string HandoffRunJournal::cutDown(const std::string& text) {
    appending_.close();  // the rewritten journal is another file: the next record goes to that one
    std::string kept;
    for (const auto& [id, record] : recordsIn(text)) {
        if (const auto line = encodeHandoffLastRuns({{id, record}})) kept += *line + '\n';
    }
    const std::string start = "[Handoff] run journal larger than " + mostBytesText() + "; ";
    try {
        corvane::regular_file::writeAtomically(*file_, kept, 0600);
        handoffLog().error(start + "cut down to the records in its last " + mostBytesText());
    } catch (const std::system_error& failure) {
        handoffLog().error(start + "the records in its last " + mostBytesText() +
                           " are read, but it could not be cut down: " + failure.code().message());
    }
    return kept;
}

void HandoffRunJournal::unopened(int error) {
    if (error == ENOENT) return;
    struct stat status {};
    if (::lstat(file_->c_str(), &status) == 0 && isOwnFile(status)) {
        setAside(std::strerror(error));
    } else {
        refuse(error == ELOOP ? "a link stands at its path" : "not a regular file of this user");
    }
}

// What cannot be read would never be folded in nor emptied, so every record appended to it would be
// lost: it goes out of the way, kept for whoever wants to look at it, and the next record begins a
// fresh journal.
void HandoffRunJournal::setAside(const std::string& reason) {
    appending_.close();
    const auto stamp = static_cast<long long>(corvane::SystemClock::shared().now().unixSeconds());
    std::filesystem::path aside;
    std::error_code error;
    for (int n = 0; aside.empty() || std::filesystem::exists(std::filesystem::symlink_status(aside, error)); ++n) {
        aside = *file_;
        aside += ".unreadable-" + std::to_string(stamp) + (n ? "-" + std::to_string(n) : "");
    }
    std::filesystem::rename(*file_, aside, error);
    handoffLog().error("[Handoff] run journal cannot be read (" + reason + "); " +
                       (error ? "it could not be set aside: " + error.message()
                              : "set aside as " + privateInHandoffLog(aside.filename().string())));
}

void HandoffRunJournal::refuse(const std::string& reason) {
    if (std::exchange(saidRefused_, true)) return;
    handoffLog().error("[Handoff] run journal cannot be used (" + reason +
                       "); each run's record goes straight to the store");
}

void HandoffRunJournal::clear() {
    memory_.clear();
    appending_.close();
    if (!file_) return;
    struct stat status {};
    if (::lstat(file_->c_str(), &status) == 0 && isOwnFile(status)) ::unlink(file_->c_str());
}

}  // namespace pimo
