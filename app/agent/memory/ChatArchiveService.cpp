/*
 * Files chat messages that left the model's context into per-day Markdown files inside the
 * workspace. archive copies the current root under rootMutex_ and queues a job on the serial
 * queue. On the worker, write stamps the entry with the formatter it makes on first use,
 * ChatArchiveFormat builds the entry, and appendEntry either appends it to the day file or creates
 * that file with its header. applyRetention runs ChatRetention and sends each removal through
 * archive, so retention and direct submissions share one ordered queue.
 */
#include "app/agent/memory/ChatArchiveService.h"

#include "app/agent/memory/ChatArchiveFormat.h"
#include "app/agent/memory/ChatRetention.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "platform/DateFormatter.h"

namespace pimo {

using corvane::LLMMessage;

ChatArchiveService::ChatArchiveService(CoordinatedFileIO& io, const corvane::Clock& clock) : io_(io), clock_(clock) {}

ChatArchiveService::~ChatArchiveService() = default;

void ChatArchiveService::setRootURL(std::optional<std::filesystem::path> root) {
    std::lock_guard lock(rootMutex_);
    root_ = std::move(root);
}

void ChatArchiveService::archive(std::vector<LLMMessage> messages, ChatArchiveReason reason,
                                 std::optional<ChatArchiveSource> source) {
    // An empty list returns before the root is read or anything is queued.
    if (messages.empty()) return;
    std::optional<std::filesystem::path> root;
    {
        // The root is copied under the lock and captured by value. A later setRootURL then cannot
        // redirect a submission that is already queued.
        std::lock_guard lock(rootMutex_);
        root = root_;
    }
    if (!root) return;  // nowhere to keep it
    // Root, messages and the resolved source are moved into the job. The job never reads root_
    // again, and a missing source becomes macMenubar here.
    queue_.async([this, root = std::move(*root), messages = std::move(messages), reason,
                  source = source.value_or(ChatArchiveSource::macMenubar)] { write(root, messages, reason, source); });
}

std::vector<LLMMessage> ChatArchiveService::applyRetention(const std::vector<LLMMessage>& messages, corvane::Date now) {
    auto outcome = ChatRetention::apply(messages, now);
    // Removals are submitted without a source, so they are written as macMenubar. They arrive as
    // separate jobs in the order day window, rounds window, sanitising, and the serial queue keeps
    // that order.
    for (auto& removal : outcome.removals) archive(std::move(removal.messages), removal.reason);
    return std::move(outcome.kept);
}

bool ChatArchiveService::waitUntilIdle(std::chrono::milliseconds limit) const { return queue_.waitUntilIdle(limit); }

void ChatArchiveService::write(const std::filesystem::path& root, const std::vector<LLMMessage>& messages,
                               ChatArchiveReason reason, ChatArchiveSource source) {
    const auto now = clock_.now();
    // Only the worker thread reaches this line, so timestamps_ needs no lock.
    if (!timestamps_) timestamps_.emplace();
    const auto entry = ChatArchiveFormat::makeEntry(messages, reason, source, timestamps_->format(now));
    // makeEntry can yield nothing, and then no file is touched.
    if (entry) appendEntry(root, *entry, now);
}

void ChatArchiveService::appendEntry(const std::filesystem::path& rootFolder, const std::string& entry,
                                     corvane::Date now) {
    // Failures drop the entry: the archive must never disturb the chat. Nothing outside the
    // workspace is read or written, also where a link in it leads out.
    const auto root = platform::openConfinedRoot(rootFolder);
    if (!root) return;
    // The day comes from the clock at write time, not at submission. A job queued just before
    // midnight and run just after therefore lands in the new day's file.
    const platform::DateFormatter days("yyyy-MM-dd");  // made per write: it follows time-zone changes
    const auto day = days.format(now);
    const auto file = root.value().path() / ".planner" / "agent" / "archive" / "chat" / (day + ".md");

    // A read error, such as a file that does not exist yet, skips the cap check. A first entry is
    // never refused for size.
    const TextRead existing = CoordinatedFileIO::readTextWithEncodingFallback(root.value(), file, false);
    if (!existing.isError) {
        // Characters are counted rather than bytes. When the existing text plus the new entry
        // would pass kDayFileCap, the entry is dropped whole, not cut.
        const auto total = corvane::text::characterCount(existing.text) + corvane::text::characterCount(entry);
        if (total > ChatArchiveFormat::kDayFileCap) return;
    }
    // An existing file that cannot be read is left as it is rather than rewritten without its
    // earlier entries.
    if (root.value().presence(file, corvane::ConfinedRoot::FinalLink::actOnLink) !=
        corvane::ConfinedRoot::Presence::absent) {
        (void)io_.appendTextToFile(root.value(), file, entry);
    } else {
        (void)io_.writeTextCoordinated(root.value(), file, ChatArchiveFormat::dayFileHeader(day) + entry);
    }
}

}  // namespace pimo
