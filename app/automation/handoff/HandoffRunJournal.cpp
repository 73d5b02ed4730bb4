#include "app/automation/handoff/HandoffRunJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "corvane/base/RegularFile.h"
#include "platform/ConfigFolder.h"

namespace pimo {

namespace {

// Far more than any number of handoff files makes; a larger file is not read.
constexpr std::size_t kMostJournalBytes = 64 * 1024 * 1024;

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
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
    return open() && writeAll(appending_.get(), line);
}

bool HandoffRunJournal::open() {
    if (appending_.isOpen()) return true;
    const auto openFile = [this] {
        return ::open(file_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    appending_ = corvane::FileDescriptor(openFile());
    if (!appending_.isOpen() && errno == ENOENT) {
        std::error_code ignored;
        std::filesystem::create_directories(file_->parent_path(), ignored);
        appending_ = corvane::FileDescriptor(openFile());
    }
    return appending_.isOpen();
}

HandoffLastRuns HandoffRunJournal::records() const {
    HandoffLastRuns records;
    const std::string text = lines();
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) break;  // cut short by a crash
        if (const auto line = decodeHandoffLastRuns(std::string_view(text).substr(start, end - start))) {
            for (const auto& [id, record] : *line) records[id] = record;
        }
    }
    return records;
}

std::string HandoffRunJournal::lines() const {
    if (!file_) return memory_;
    try {
        return corvane::regular_file::read(*file_, kMostJournalBytes);
    } catch (const std::system_error&) {
        return {};  // none yet, or unreadable: nothing to fold in
    }
}

void HandoffRunJournal::clear() {
    memory_.clear();
    appending_.close();
    if (file_) {
        std::error_code ignored;
        std::filesystem::remove(*file_, ignored);
    }
}

}  // namespace pimo
