#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/agent/memory/ChatArchiveReason.h"
#include "app/agent/memory/ChatArchiveSource.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/LLMMessage.h"
#include "platform/InternetDateTimeFormatter.h"
#include "platform/SerialQueue.h"

namespace pimo {

class CoordinatedFileIO;

// Keeps, per calendar day, a Markdown file of what the user said in chat messages that left the
// model's context: `.planner/agent/archive/chat/yyyy-MM-dd.md` in the workspace, named after the day
// of writing. Writing happens on the archive's own worker thread; callers never wait and never learn
// of failures (a missing root, an oversized day file or a failed write drop the entry).
//
// Each submission is filed under the workspace root that is set when it is submitted, so messages of
// one workspace never land in another after a switch. Safe to use from any thread.
class ChatArchiveService {
public:
    // `clock` stamps entries and picks the day file when a submission is written.
    ChatArchiveService(CoordinatedFileIO& io, const corvane::Clock& clock);
    // Writes what is still queued first.
    ~ChatArchiveService();
    ChatArchiveService(const ChatArchiveService&) = delete;
    ChatArchiveService& operator=(const ChatArchiveService&) = delete;

    // The workspace whose archive later submissions go to; nothing stops archiving.
    void setRootURL(std::optional<std::filesystem::path> root);

    // Queues the messages for the current root and returns; an empty list does nothing. Without a
    // source the entry says "mac_menubar".
    void archive(std::vector<corvane::LLMMessage> messages, ChatArchiveReason reason,
                 std::optional<ChatArchiveSource> source = std::nullopt);

    // The chat history cut back at `now` (see ChatRetention::apply); what it drops or changes is
    // archived with its reason. Returns at once.
    std::vector<corvane::LLMMessage> applyRetention(const std::vector<corvane::LLMMessage>& messages,
                                                    corvane::Date now);

    // Waits until every submission made before the call is written or dropped, or `limit` has
    // passed; true when done in time. For shutdown and tests.
    bool waitUntilIdle(std::chrono::milliseconds limit) const;

private:
    void write(const std::filesystem::path& root, const std::vector<corvane::LLMMessage>& messages,
               ChatArchiveReason reason, ChatArchiveSource source);
    void appendEntry(const std::filesystem::path& root, const std::string& entry, corvane::Date now);

    CoordinatedFileIO& io_;
    const corvane::Clock& clock_;
    // Made by the first write, on the worker, which alone uses it: loading the time zone is left
    // until there is something to stamp.
    std::optional<platform::InternetDateTimeFormatter> timestamps_;
    mutable std::mutex rootMutex_;
    std::optional<std::filesystem::path> root_;
    platform::SerialQueue queue_{"chat-archive"};  // last: its items use everything above
};

}  // namespace pimo
