#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/handoff/HandoffLastRunRecord.h"
#include "app/automation/handoff/HandoffRunOutcome.h"

namespace corvane {
class Clock;
}
namespace pimo::platform {
class DefaultsStore;
class MainThreadExecutor;
class WakeMonitor;
}  // namespace pimo::platform

namespace pimo {

class AutomationAgent;
class CloudSyncManager;
class CoordinatedFileIO;
class HandoffFileExecutor;
class HandoffRunJournal;

// Watches the workspace's handoff folder without the user: once a minute and after every wake it
// lists the handoff files, decides by status, profile and change signature which need an automatic
// run, and hands those to the executor one after another. A file is marked running from the moment
// it is handed over until its run's outcome is recorded. It never edits a handoff file.
//
// A run's record is on disk before the next run starts: during a cycle the records go to the
// journal, one line each, and the store (decoded once per cycle) takes them in when the cycle ends;
// a journal left by an application that died is taken in when the next one starts. The journal is
// emptied only once the store has its records on disk, and a record the journal cannot take is
// stored at once. A run that the quit stops records nothing (its file runs again at the next
// start), one that ended by itself is recorded also when its end comes after the quit, and no run
// starts after the quit.
//
// Lives on the main thread, where its state is published. Listing, reading and hashing happen on a
// worker thread, so a cycle never blocks the main thread on the file system; a cycle asked for while
// one is going (timer, wake, configure) is dropped, not queued. Log lines go to "com.kestrow.pimo" /
// "handoff-scheduler".
class HandoffFolderScheduler final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kRecordsKey = "pimo_handoff_last_run_v1";
    static constexpr int kCheckIntervalMilliseconds = 60'000;

    // Takes in the records that `journal` holds from an earlier application.
    HandoffFolderScheduler(platform::DefaultsStore& defaults, HandoffRunJournal& journal, AutomationAgent& agent,
                           CoordinatedFileIO& io, HandoffFileExecutor& executor, platform::MainThreadExecutor& main,
                           const corvane::Clock& clock, platform::WakeMonitor& wake, QObject* parent = nullptr);
    ~HandoffFolderScheduler() override;

    // Published state.
    std::size_t discoveredHandoffFileCount() const { return discoveredHandoffFileCount_; }
    const std::set<std::string>& runningFilePaths() const { return runningFilePaths_; }
    const HandoffLastRuns& lastRuns() const { return lastRuns_; }
    const std::optional<std::string>& lastScanSummary() const { return lastScanSummary_; }
    bool isRunCycleActive() const { return isRunCycleActive_; }
    const QTimer& checkTimer() const { return checkTimer_; }

    // Takes the workspace from `cloudManager` (which must outlive this scheduler), reloads the
    // records, follows the wakes, and restarts the timer with a cycle at once. Called whenever the
    // planner agent is configured.
    void configure(CloudSyncManager& cloudManager);
    void startTimer();
    // One scan and the runs it queues; returns at once, the cycle goes on in the background.
    void runCycle();
    // The run of one file, as a cycle runs each file of its queue: marks the file running and
    // hands it to the executor; when the run ends, records its outcome, logs the end of an agent
    // run, clears the mark and calls `done`. An executor that throws is logged and ends the run
    // without a record.
    void runFile(const std::filesystem::path& file, const std::filesystem::path& root, std::function<void()> done);

    // Marks a file (by standardized path) running or no longer running; the scan skips it while
    // it runs.
    void setFileRunning(const std::string& standardizedPath, bool running);

    // The stored records; empty when none are stored or they do not decode.
    HandoffLastRuns loadLastRuns() const;
    // Records the run of the file, stamped now, in lastRuns at once and on disk: outside a cycle in
    // the store, over a fresh load of it; during a cycle in the journal, and in the store when the
    // cycle ends. A record that cannot be encoded changes nothing.
    void recordLastRun(const std::string& fileId, const std::string& signature, bool failed);

    // The application quits: no other run or cycle starts, and the records of the cycle are stored;
    // the run going now is recorded only if it ends by itself (see above).
    void prepareForQuit();

Q_SIGNALS:
    void discoveredHandoffFileCountChanged();
    void runningFilePathsChanged();
    void lastRunsChanged();
    void lastScanSummaryChanged();

private:
    using Queue = std::shared_ptr<const std::vector<std::filesystem::path>>;

    static HandoffLastRuns loadLastRuns(const platform::DefaultsStore& defaults);
    void startScan(std::filesystem::path root);
    void scanEnded(const std::filesystem::path& root, std::size_t fileCount, Queue queue);
    void runQueue(const std::filesystem::path& root, Queue queue, std::size_t next);
    void runEnded(const std::string& path, const std::string& fileName, const HandoffRunOutcome& outcome);
    void finishCycle();
    void setDiscoveredHandoffFileCount(std::size_t count);
    void setLastScanSummary(std::string summary);
    void setLastRuns(HandoffLastRuns records);
    void publishLastRun(const std::string& fileId, const HandoffLastRunRecord& record);
    // Stores the records held for the cycle, and those of the journal, and empties the journal once
    // they are on disk.
    void storeHeldRecords();
    // Runs `task` on the main thread later, unless this scheduler is gone by then.
    void postToMain(std::function<void()> task);

    platform::DefaultsStore& defaults_;
    HandoffRunJournal& journal_;
    AutomationAgent& agent_;
    CoordinatedFileIO& io_;
    HandoffFileExecutor& executor_;
    platform::MainThreadExecutor& main_;
    const corvane::Clock& clock_;
    platform::WakeMonitor& wake_;
    CloudSyncManager* cloudManager_ = nullptr;
    bool followsWakes_ = false;

    std::size_t discoveredHandoffFileCount_ = 0;
    std::set<std::string> runningFilePaths_;
    HandoffLastRuns lastRuns_;
    std::optional<HandoffLastRuns> heldRecords_;  // the store, decoded, while a cycle records its runs
    std::optional<std::string> lastScanSummary_;
    bool isRunCycleActive_ = false;
    bool quitting_ = false;
    QTimer checkTimer_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pimo
