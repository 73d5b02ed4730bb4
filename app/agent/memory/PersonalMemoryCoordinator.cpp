/*
 * Distils the chat archive day files and the recent behaviour log into memory bullets and profile
 * proposals through one LLM request, then deletes old archive days once they are consolidated.
 * scheduleConsolidation fetches a client on the calling thread and runs runConsolidation detached.
 * That run is throttled by a last-run date kept in defaults. It reads the pending days, the log
 * excerpt and the memory file, sends the oldest days, writes the parsed answer through
 * PersonalMemoryFiles, records the days in the JSON state file, and prunes. prepareForQuit cancels
 * the shared requests_ context, which stops a request in flight.
 */
#include "app/agent/memory/PersonalMemoryCoordinator.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/agent/memory/BehaviourLog.h"
#include "app/agent/memory/ConsolidationAnswer.h"
#include "app/agent/memory/PersonalMemoryFiles.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/PlannerDocument.h"
#include "corvane/base/BoundedJson.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Logger.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/Error.h"
#include "platform/ConfinedFolder.h"
#include "platform/DateFormatter.h"
#include "platform/DefaultsStore.h"

namespace pimo {
namespace {

constexpr std::string_view kStateName = "consolidation-state";

const corvane::Logger& log() {
    // The logger is made once on first use and kept for the life of the process.
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "memory-consolidator");
    return *logger;
}

// Characters are counted, not bytes, and the ellipsis is added beyond the cap.
std::string cappedWithEllipsis(std::string_view text, std::size_t cap) {
    if (corvane::text::characterCount(text) <= cap) return std::string(text);
    return corvane::text::prefix(text, cap) + "…";
}

// A missing or unreadable file reads as empty text, so an absent memory file behaves like an empty
// one.
std::string readTextOrEmpty(const corvane::ConfinedRoot& root, const std::filesystem::path& file) {
    const TextRead read = CoordinatedFileIO::readTextWithEncodingFallback(root, file, false);
    return read.isError ? std::string() : read.text;
}

std::filesystem::path stateFile(const std::filesystem::path& root) {
    return PersonalMemoryCoordinator::archiveFolder(root) / (std::string(kStateName) + ".json");
}

// The same time of day `days` calendar days before `now`, in the local time zone.
std::optional<corvane::Date> daysBefore(corvane::Date now, int days) {
    const auto seconds = static_cast<std::time_t>(now.unixSeconds());
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
    // mktime normalises an out-of-range day across month and year boundaries. tm_isdst = -1 lets
    // it choose daylight saving for the target day, so the wall-clock time of day is kept.
    parts.tm_mday -= days;
    parts.tm_isdst = -1;
    const std::time_t moved = std::mktime(&parts);
    if (moved == static_cast<std::time_t>(-1)) return std::nullopt;
    return corvane::Date::fromUnixSeconds(static_cast<double>(moved));
}

// The day of a date-named archive file, or nothing for other names.
std::optional<corvane::Date> dayStart(std::string_view day) { return PlannerDocument::dateOnlyFormatter().parse(day); }

// The ".md" entries of the folder; nothing when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> markdownFiles(const corvane::ConfinedRoot& root,
                                                                const std::filesystem::path& folder) {
    // Returning nothing for a listing failure, rather than an empty list, lets callers tell
    // "cannot list" apart from "no files".
    std::vector<std::filesystem::path> files;
    try {
        for (const corvane::FolderEntry& entry : root.list(folder)) {
            const std::filesystem::path file = folder / entry.name;
            if (file.extension() == ".md") files.push_back(file);
        }
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return files;
}

}  // namespace

PersonalMemoryCoordinator::PersonalMemoryCoordinator(CoordinatedFileIO& io, platform::DefaultsStore& defaults,
                                                     LLMConfigurationStore& store, ClientSource clientSource,
                                                     const corvane::Clock& clock)
    : io_(io),
      defaults_(defaults),
      store_(store),
      clientSource_(std::move(clientSource)),
      clock_(clock),
      requests_(std::make_shared<corvane::AgentContext>()) {}

void PersonalMemoryCoordinator::scheduleConsolidation(const std::optional<std::filesystem::path>& root) {
    if (!root) return;
    // The client is fetched here on the caller's thread. A null client makes the detached run
    // return at once.
    auto client = clientSource_ ? clientSource_() : nullptr;
    corvane::spawnDetached("memory-consolidation",
                           [this, root = *root, client = std::move(client)] { runConsolidation(root, client); });
}

void PersonalMemoryCoordinator::runConsolidation(const std::filesystem::path& rootFolder,
                                                 const std::shared_ptr<corvane::LLMClient>& client) {
    if (!client || ranRecently()) return;
    const auto confined = platform::openConfinedRoot(rootFolder);
    if (!confined) return;
    const corvane::ConfinedRoot& workspace = confined.value();
    const std::filesystem::path& root = workspace.path();
    const auto state = loadConsolidationState(root);
    // When there is no archive folder, the run is still recorded, so the throttle applies before
    // the next try.
    if (!workspace.isFolder(archiveFolder(root))) {
        recordRun();
        return;
    }
    const auto pending = pendingDays(workspace, state);
    // A folder that cannot be listed returns without recording the run, so the next schedule tries
    // again.
    if (!pending) return;
    const std::string excerpt = corvane::text::trimWhitespaceAndNewlines(BehaviourLog::behaviourLogExcerpt(
        readTextOrEmpty(workspace, root / ".planner" / "agent" / "log.md"), kBehaviourLogDays, clock_));
    const std::string memory = readTextOrEmpty(workspace, PersonalMemoryFiles::memoryFile(root));
    // With nothing to send, old consolidated days are still pruned and the run is recorded.
    if (pending->empty() && excerpt.empty()) {
        pruneChatArchive(workspace, state.consolidatedDays);
        recordRun();
        return;
    }
    // pendingDays sorts by name, so the oldest days go first. Days past kArchiveDaysPerRequest
    // wait for later runs.
    const std::vector<ArchiveDay> sent(pending->begin(),
                                       pending->begin() + std::min(pending->size(), kArchiveDaysPerRequest));
    const std::string answer = consolidationRequest(*client, consolidationPrompt(memory, excerpt, sent));
    // An empty answer, from an error or from cancellation, leaves the run unrecorded and the days
    // pending. Only a non-cancelled failure is logged.
    if (answer.empty()) {
        if (!requests_->isCancelled()) log().error("consolidation LLM returned empty");
        return;
    }
    std::size_t bulletCount = 0;
    // Both writes must succeed. When only one does, the sent days still stay pending.
    if (!writeAnswer(root, answer, bulletCount)) {
        log().error("consolidation write failed: archive days stay pending");
        return;
    }
    markConsolidated(root, sent);
    // The state is reloaded so that pruning sees the days just marked.
    pruneChatArchive(workspace, loadConsolidationState(root).consolidatedDays);
    recordRun();
    log().info("consolidation done bullets=" + std::to_string(bulletCount));
}

bool PersonalMemoryCoordinator::ranRecently() const {
    // With no stored date the run is never throttled.
    const auto last = defaults_.dateValue(kLastConsolidationKey);
    return last && clock_.now().secondsSince(*last) < kMinimumSecondsBetweenRuns;
}

void PersonalMemoryCoordinator::recordRun() { defaults_.set(kLastConsolidationKey, clock_.now()); }

std::optional<std::vector<PersonalMemoryCoordinator::ArchiveDay>> PersonalMemoryCoordinator::pendingDays(
    const corvane::ConfinedRoot& root, const ChatArchiveConsolidationState& state) const {
    auto files = markdownFiles(root, archiveFolder(root.path()));
    if (!files) return std::nullopt;
    std::sort(files->begin(), files->end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    const std::string today = PlannerDocument::dateOnlyFormatter().format(clock_.now());
    const auto& done = state.consolidatedDays;
    std::vector<ArchiveDay> pending;
    for (const auto& file : *files) {
        const std::string day = file.stem().string();
        // Days already in the state file, and a file named like the state, are skipped.
        if (day == kStateName || std::find(done.begin(), done.end(), day) != done.end()) continue;
        // Today's file still grows; it is sent once the day is over.
        if (dayStart(day) && day >= today) continue;
        std::string text = readTextOrEmpty(root, file);
        // Blank files are skipped without being marked, so they never count as consolidated, and
        // pruning keeps deferring them.
        if (corvane::text::trimWhitespaceAndNewlines(text).empty()) continue;
        pending.emplace_back(day, std::move(text));
    }
    return pending;
}

bool PersonalMemoryCoordinator::writeAnswer(const std::filesystem::path& root, std::string_view answer,
                                            std::size_t& bulletCount) {
    const auto bullets = ConsolidationAnswer::parseMemoryBullets(answer);
    bulletCount = bullets.size();
    // Both writes run even when the first fails, because the results are combined only afterwards.
    const bool memoryWritten = PersonalMemoryFiles::appendMemoryBullets(io_, root, bullets);
    const bool proposalsWritten = PersonalMemoryFiles::writeProfilePending(
        ConsolidationAnswer::parseProfileCandidates(answer), root, clock_.now());
    return memoryWritten && proposalsWritten;
}

void PersonalMemoryCoordinator::markConsolidated(const std::filesystem::path& root,
                                                 const std::vector<ArchiveDay>& sent) {
    for (const auto& [day, text] : sent) {
        // The state is reloaded and saved once per day. Duplicates are not added, the list is kept
        // sorted, and a failed save is ignored.
        auto state = loadConsolidationState(root);
        auto& days = state.consolidatedDays;
        if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
        std::sort(days.begin(), days.end());
        (void)saveConsolidationState(state, root);
    }
}

std::string PersonalMemoryCoordinator::consolidationRequest(corvane::LLMClient& client, std::string prompt) {
    corvane::LLMConfig config = LLMConfigurationStore::llmConfig(store_.currentDraft());
    config.temperature = 0.2;
    // The token limit is clamped. An unset limit, or one at or above kMaxRequestTokens, becomes
    // kMaxRequestTokens, and a smaller configured limit stays.
    if (!config.maxTokens || *config.maxTokens >= kMaxRequestTokens) config.maxTokens = kMaxRequestTokens;
    config.topP = std::nullopt;
    config.thinkingEnabled = false;
    config.thinkingEffort = std::nullopt;
    bool stopped = false;
    std::string answer = LLMConfigurationStore::completeSingleTurn(
        client, std::move(prompt), config, clock_,
        [&stopped](const corvane::Error& error) {
            // Cancellation through requests_ is told apart from other errors, so a quit is logged
            // as a stop rather than as a failure.
            stopped = error.isAgentCancelled();
            if (!stopped) log().error("consolidation LLM error: " + error.description());
        },
        requests_);
    if (stopped) {
        log().info("consolidation request stopped by the quit; the archive days stay pending");
    } else if (answer.empty()) {
        log().error("consolidation empty response (maxTokens=" + std::to_string(*config.maxTokens) + ")");
    }
    return answer;
}

void PersonalMemoryCoordinator::prepareForQuit() { requests_->cancel(); }

// The instructions ask for the format that ConsolidationAnswer parses: a "## memory" section of
// dated bullets and an optional "## profile_candidates" section. After them come the capped
// current memory, the capped log section when non-empty, and one capped section per archive day.
std::string PersonalMemoryCoordinator::consolidationPrompt(std::string_view memory, std::string_view behaviourLog,
                                                           const std::vector<ArchiveDay>& days) {
    std::string prompt =
        "你是个人记忆整理器。根据对话归档与用户行为日志，提取**用户**相关的偏好、习惯、目标与上下文要点。\n"
        "规则：\n"
        "- **只从 `**user**:` 行提炼记忆**；`assistant（语境）` 行仅供理解指代，不得把助手说法当作用户偏好\n"
        "- 行为日志中的 `focus_*` / `doc_*` / `todo_*` 用于推断用户**最近在关注的文档路径、项目目录、任务主题**（如某 Daily、某 plan 文件）\n"
        "- 只写能从材料推断的事实；禁止编造\n"
        "- 输出总字数不超过 " +
        std::to_string(kOutputLimit) +
        " 字\n"
        "- 第一段落以 `## memory` 开头，下列 3-8 条 `- [YYYY-MM-DD] ...` 要点\n"
        "- 若有明确稳定的姓名/长期目标/职业，追加 `## profile_candidates`，每行 `- field:值 | reason:...`\n"
        "- 不要重复「当前 memory」里已有要点\n"
        "\n"
        "## 当前 memory\n";
    prompt += cappedWithEllipsis(memory, kMemoryCap) + "\n";
    if (!behaviourLog.empty()) {
        prompt += "\n## 用户行为日志（最近几天）\n" + cappedWithEllipsis(behaviourLog, kBehaviourLogCap) + "\n";
    }
    for (const auto& [day, text] : days) {
        prompt += "\n## 对话归档 · " + day + "\n" + cappedWithEllipsis(text, kArchiveDayCap) + "\n";
    }
    return prompt;
}

// This is the same folder ChatArchiveService writes its day files to.
std::filesystem::path PersonalMemoryCoordinator::archiveFolder(const std::filesystem::path& root) {
    return root / ".planner" / "agent" / "archive" / "chat";
}

// Any failure (no root, an unreadable file, a wrong shape, a non-string entry) yields an empty
// state, so every archive day then looks pending.
ChatArchiveConsolidationState PersonalMemoryCoordinator::loadConsolidationState(const std::filesystem::path& root) {
    const auto workspace = platform::openConfinedRoot(root);
    if (!workspace) return {};
    std::string bytes;
    try {
        bytes = workspace.value().read(stateFile(workspace.value().path()));
    } catch (const std::system_error&) {
        return {};
    }
    const auto json = corvane::bounded_json::parse(bytes);
    if (!json.is_object() || !json.contains("consolidatedDays") || !json["consolidatedDays"].is_array()) return {};
    ChatArchiveConsolidationState state;
    for (const auto& day : json["consolidatedDays"]) {
        if (!day.is_string()) return {};
        state.consolidatedDays.push_back(day.get<std::string>());
    }
    return state;
}

platform::Expected<void> PersonalMemoryCoordinator::saveConsolidationState(const ChatArchiveConsolidationState& state,
                                                                           const std::filesystem::path& root) {
    auto workspace = platform::openConfinedRoot(root);
    if (!workspace) return workspace.error();
    const auto file = stateFile(workspace.value().path());
    // Folders are created before the atomic write. A filesystem error is returned as a platform
    // error naming the file, not thrown.
    try {
        workspace.value().createFolders(file.parent_path());
        workspace.value().writeAtomically(file, nlohmann::json{{"consolidatedDays", state.consolidatedDays}}.dump());
        return {};
    } catch (const std::system_error& failure) {
        return platform::Error::of(failure.code(), file);
    }
}

void PersonalMemoryCoordinator::pruneChatArchive(const corvane::ConfinedRoot& root,
                                                 const std::vector<std::string>& consolidatedDays) {
    const auto cutoff = daysBefore(clock_.now(), kPruneAgeDays);
    if (!cutoff) return;
    const auto files = markdownFiles(root, archiveFolder(root.path()));
    if (!files) return;
    for (const auto& file : *files) {
        const std::string day = file.stem().string();
        const auto start = dayStart(day);
        // Files with names that are not dates are never pruned, and neither are days at or after
        // the cutoff of kPruneAgeDays before now.
        if (!start || start->secondsSinceReferenceDate >= cutoff->secondsSinceReferenceDate) continue;
        // Only consolidated days are deleted, and a failed delete is ignored. An unconsolidated
        // old day is logged and kept for a later run.
        if (std::find(consolidatedDays.begin(), consolidatedDays.end(), day) != consolidatedDays.end()) {
            (void)io_.deleteFileCoordinated(root, file);
        } else {
            log().info("defer prune " + day + ": not consolidated");
        }
    }
}

}  // namespace pimo
