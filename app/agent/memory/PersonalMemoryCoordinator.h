#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/agent/memory/ChatArchiveConsolidationState.h"
#include "corvane/base/Clock.h"
#include "platform/Expected.h"

namespace corvane {
class AgentContext;
class ConfinedRoot;
class LLMClient;
}  // namespace corvane
namespace pimo::platform {
class DefaultsStore;
}

namespace pimo {

class CoordinatedFileIO;
class LLMConfigurationStore;

// Distils the chat archive and the user's behaviour log into the workspace's long-term memory, at
// most once a day, at launch: one model request with the current memory.md, the log lines of the
// last three days and up to five archive days not sent before; its answer is appended to memory.md
// and its profile proposals go to profile.pending.json. Sent days are recorded, and day files that
// are consolidated and older than ten days are deleted.
//
// Only days before today are sent: today's file is still growing, and a day once sent is never
// sent again. Days are recorded only when everything the answer asked to write is on disk;
// otherwise they stay pending, the run is not recorded, and the next launch tries again.
//
// The quit stops a request that still waits for the model: its answer is dropped like a failed
// one, so its days stay pending and the next launch asks again.
//
// Nothing is reported to the user; failures are logged ("com.kestrow.pimo" / "memory-consolidator").
class PersonalMemoryCoordinator {
public:
    static constexpr std::string_view kLastConsolidationKey = "pimo.lastMemoryConsolidation";
    static constexpr double kMinimumSecondsBetweenRuns = 86400;
    static constexpr std::size_t kBehaviourLogDays = 3;
    static constexpr std::size_t kMemoryCap = 2000;
    static constexpr std::size_t kBehaviourLogCap = 3000;
    static constexpr std::size_t kArchiveDayCap = 4000;
    static constexpr std::size_t kArchiveDaysPerRequest = 5;
    static constexpr int kOutputLimit = 2400;
    static constexpr std::int64_t kMaxRequestTokens = 8192;
    static constexpr int kPruneAgeDays = 10;

    // Where scheduled runs take their model client from, read when the run is scheduled.
    using ClientSource = std::function<std::shared_ptr<corvane::LLMClient>()>;

    PersonalMemoryCoordinator(CoordinatedFileIO& io, platform::DefaultsStore& defaults, LLMConfigurationStore& store,
                              ClientSource clientSource, const corvane::Clock& clock);

    // Called on the main thread by the start-up task: takes the current client and runs a
    // consolidation of `root` on a worker thread. Does nothing without a root.
    void scheduleConsolidation(const std::optional<std::filesystem::path>& root);

    // One consolidation, on the calling thread (it blocks on files and the model request).
    void runConsolidation(const std::filesystem::path& root, const std::shared_ptr<corvane::LLMClient>& client);

    // The model's answer, trimmed; empty when the request failed, was stopped or gave nothing.
    std::string consolidationRequest(corvane::LLMClient& client, std::string prompt);

    // The application quits (any thread): a request that still waits for the model ends at once,
    // and one asked for afterwards never leaves; the run of either writes and records nothing.
    void prepareForQuit();

    // The request's text for the current memory, the behaviour-log excerpt and the archive days
    // (name, text) to send.
    static std::string consolidationPrompt(std::string_view memory, std::string_view behaviourLog,
                                           const std::vector<std::pair<std::string, std::string>>& days);

    static std::filesystem::path archiveFolder(const std::filesystem::path& root);
    // A missing, unreadable or undecodable state reads as empty.
    static ChatArchiveConsolidationState loadConsolidationState(const std::filesystem::path& root);
    static platform::Expected<void> saveConsolidationState(const ChatArchiveConsolidationState& state,
                                                           const std::filesystem::path& root);

    // Deletes the date-named day files that started more than ten days before now and are listed
    // as consolidated; older files not listed stay and are logged.
    void pruneChatArchive(const corvane::ConfinedRoot& root, const std::vector<std::string>& consolidatedDays);

private:
    using ArchiveDay = std::pair<std::string, std::string>;

    bool ranRecently() const;
    void recordRun();
    // The days not yet sent, oldest name first; nothing when the folder cannot be listed.
    std::optional<std::vector<ArchiveDay>> pendingDays(const corvane::ConfinedRoot& root,
                                                       const ChatArchiveConsolidationState& state) const;
    // Appends the bullets and writes the proposals of the answer; false when a write failed.
    bool writeAnswer(const std::filesystem::path& root, std::string_view answer, std::size_t& bulletCount);
    static void markConsolidated(const std::filesystem::path& root, const std::vector<ArchiveDay>& sent);

    CoordinatedFileIO& io_;
    platform::DefaultsStore& defaults_;
    LLMConfigurationStore& store_;
    ClientSource clientSource_;
    const corvane::Clock& clock_;
    // What every consolidation request observes; the quit cancels it.
    const std::shared_ptr<corvane::AgentContext> requests_;
};

}  // namespace pimo
