#include "app/automation/handoff/HandoffFolderScheduler.h"

#include "app/automation/AutomationAgent.h"
#include "app/automation/handoff/HandoffFileExecutor.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffLog.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/automation/handoff/HandoffScan.h"
#include "app/workspace/CloudSyncManager.h"
#include "corvane/base/Clock.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/ExceptionText.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"
#include "platform/WakeMonitor.h"

namespace pimo {

namespace fs = std::filesystem;

HandoffFolderScheduler::HandoffFolderScheduler(platform::DefaultsStore& defaults, HandoffRunJournal& journal,
                                               AutomationAgent& agent, CoordinatedFileIO& io,
                                               HandoffFileExecutor& executor, platform::MainThreadExecutor& main,
                                               const corvane::Clock& clock, platform::WakeMonitor& wake,
                                               QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      journal_(journal),
      agent_(agent),
      io_(io),
      executor_(executor),
      main_(main),
      clock_(clock),
      wake_(wake) {
    checkTimer_.setTimerType(Qt::VeryCoarseTimer);
    checkTimer_.setInterval(kCheckIntervalMilliseconds);
    connect(&checkTimer_, &QTimer::timeout, this, [this] { postToMain([this] { runCycle(); }); });
    storeHeldRecords();  // what an application that ended mid-cycle left in the journal
}

// A cycle cut short by the end of the application still keeps the records of the runs it finished.
HandoffFolderScheduler::~HandoffFolderScheduler() { storeHeldRecords(); }

void HandoffFolderScheduler::configure(CloudSyncManager& cloudManager) {
    cloudManager_ = &cloudManager;
    // During a cycle the records it holds are the store to be.
    setLastRuns(heldRecords_ ? *heldRecords_ : loadLastRuns());
    if (!followsWakes_) {
        followsWakes_ = true;
        connect(&wake_, &platform::WakeMonitor::didWake, this, [this] { postToMain([this] { runCycle(); }); });
    }
    const auto& root = cloudManager.rootURL();
    handoffLog().info("[Handoff] configure root=" + (root ? privateInHandoffLog(root->string()) : std::string("nil")));
    startTimer();
}

void HandoffFolderScheduler::startTimer() {
    checkTimer_.start();
    postToMain([this] { runCycle(); });
}

void HandoffFolderScheduler::runCycle() {
    if (quitting_ || isRunCycleActive_ || !cloudManager_ || !cloudManager_->rootURL()) return;
    if (!agent_.hasLLMClient()) {
        setLastScanSummary("未配置 LLM");
        return;
    }
    isRunCycleActive_ = true;
    startScan(*cloudManager_->rootURL());
}

void HandoffFolderScheduler::startScan(fs::path root) {
    handoff_file::ScanInput input{std::move(root), runningFilePaths_, {}};
    corvane::spawnDetached("handoff-scan", [this, input = std::move(input), &defaults = defaults_, &io = io_,
                                            &clock = clock_, &main = main_,
                                            alive = std::weak_ptr<const void>(lifetime_)]() mutable {
        const auto post = [&main, alive](std::function<void()> task) { main.postWhileAlive(alive, std::move(task)); };
        const handoff_file::ScanProgress progress{
            [this, post](std::size_t count) { post([this, count] { setDiscoveredHandoffFileCount(count); }); },
            [this, post](const std::string& name) { post([this, name] { setLastScanSummary("读取失败：" + name); }); },
        };
        try {
            input.records = loadLastRuns(defaults);
            auto result = handoff_file::scan(input, io, clock, progress);
            auto queue = std::make_shared<const std::vector<fs::path>>(std::move(result.queue));
            post([this, root = input.root, count = result.fileCount, queue] { scanEnded(root, count, queue); });
        } catch (...) {
            handoffLog().error("[Handoff] scan failed: " +
                               privateInHandoffLog(corvane::exceptionText(std::current_exception())));
            post([this] { finishCycle(); });
        }
    });
}

void HandoffFolderScheduler::scanEnded(const fs::path& root, std::size_t fileCount, Queue queue) {
    if (queue->empty()) {
        setLastScanSummary("已扫描 " + std::to_string(fileCount) + " 个文件，无待执行队列");
    } else {
        setLastScanSummary("将执行 " + std::to_string(queue->size()) + " 个 handoff 文件");
    }
    runQueue(root, std::move(queue), 0);
}

void HandoffFolderScheduler::runQueue(const fs::path& root, Queue queue, std::size_t next) {
    if (quitting_ || next >= queue->size()) {
        finishCycle();
        return;
    }
    runFile((*queue)[next], root,
            [this, root, queue, next] { postToMain([this, root, queue, next] { runQueue(root, queue, next + 1); }); });
}

void HandoffFolderScheduler::runFile(const fs::path& file, const fs::path& root, std::function<void()> done) {
    const std::string path = platform::standardizedPath(file).string();
    // The run ends once, however often the executor says it ended; the next file starts in a later
    // main-thread task.
    auto ended = std::make_shared<bool>(false);
    setFileRunning(path, true);
    try {
        executor_.executeFile(file, root,
                              [this, path, fileName = file.filename().string(), done, ended,
                               alive = std::weak_ptr<const void>(lifetime_)](const HandoffRunOutcome& outcome) {
                                  if (alive.expired() || std::exchange(*ended, true)) return;
                                  runEnded(path, fileName, outcome);
                                  done();
                              });
    } catch (...) {
        handoffLog().error("[Handoff] execute failed " + privateInHandoffLog(file.filename().string()) + ": " +
                           privateInHandoffLog(corvane::exceptionText(std::current_exception())));
        if (std::exchange(*ended, true)) return;
        setFileRunning(path, false);
        done();
    }
}

void HandoffFolderScheduler::runEnded(const std::string& path, const std::string& fileName,
                                      const HandoffRunOutcome& outcome) {
    // Only the quit stops a handoff run, and quitting is no verdict on the file: it runs again at the
    // next start. A run that ended by itself is recorded, also when its end comes after the quit.
    if (outcome.stopped) {
        setFileRunning(path, false);
        return;
    }
    recordLastRun(handoff_file::fileId(path), outcome.signature, outcome.failed);
    if (outcome.agentRan)
        handoffLog().info("[Handoff] run done " + privateInHandoffLog(fileName) +
                          " failed=" + (outcome.failed ? "true" : "false"));
    setFileRunning(path, false);
}

void HandoffFolderScheduler::finishCycle() {
    isRunCycleActive_ = false;
    storeHeldRecords();
}

void HandoffFolderScheduler::setFileRunning(const std::string& standardizedPath, bool running) {
    const bool changed =
        running ? runningFilePaths_.insert(standardizedPath).second : runningFilePaths_.erase(standardizedPath) > 0;
    if (changed) Q_EMIT runningFilePathsChanged();
}

HandoffLastRuns HandoffFolderScheduler::loadLastRuns() const { return loadLastRuns(defaults_); }

HandoffLastRuns HandoffFolderScheduler::loadLastRuns(const platform::DefaultsStore& defaults) {
    const auto data = defaults.dataValue(kRecordsKey);
    if (!data) return {};
    return decodeHandoffLastRuns(platform::bytesOf(*data)).value_or(HandoffLastRuns{});
}

// During a cycle the store is decoded once and written once, when the cycle ends, and each record
// is one line appended to the journal: recording the runs of a long queue costs the same for each,
// and an application that dies mid-queue has every finished run's record on disk, so its finished
// runs are not started again.
void HandoffFolderScheduler::recordLastRun(const std::string& fileId, const std::string& signature, bool failed) {
    const HandoffLastRunRecord record{signature, failed, clock_.now()};
    // A record the store could not hold as JSON changes nothing, as a failed write would.
    if (!encodeHandoffLastRuns({{fileId, record}})) return;
    if (heldRecords_) {
        (*heldRecords_)[fileId] = record;
        publishLastRun(fileId, record);
    } else {
        heldRecords_ = loadLastRuns();
        (*heldRecords_)[fileId] = record;
        setLastRuns(*heldRecords_);
    }
    if (!isRunCycleActive_ || quitting_ || !journal_.append(fileId, record)) storeHeldRecords();
}

void HandoffFolderScheduler::prepareForQuit() {
    quitting_ = true;
    checkTimer_.stop();
    storeHeldRecords();
}

void HandoffFolderScheduler::storeHeldRecords() {
    auto journaled = journal_.records();
    if (!heldRecords_ && journaled.empty()) return;
    HandoffLastRuns records = heldRecords_ ? std::move(*heldRecords_) : loadLastRuns();
    for (auto& [id, record] : journaled) records.insert_or_assign(id, std::move(record));
    heldRecords_.reset();  // the next record loads the store afresh
    const auto encoded = encodeHandoffLastRuns(records);
    // The journal holds the records until the store has them on disk: after a failed write (a full
    // disk) the next start still folds them in, and the files they record do not run again.
    if (!encoded || !defaults_.set(kRecordsKey, platform::dataOf(*encoded))) {
        handoffLog().error("[Handoff] run records not stored; the journal keeps them");
        return;
    }
    journal_.clear();
}

void HandoffFolderScheduler::setDiscoveredHandoffFileCount(std::size_t count) {
    if (discoveredHandoffFileCount_ == count) return;
    discoveredHandoffFileCount_ = count;
    Q_EMIT discoveredHandoffFileCountChanged();
}

void HandoffFolderScheduler::setLastScanSummary(std::string summary) {
    if (lastScanSummary_ == summary) return;
    lastScanSummary_ = std::move(summary);
    Q_EMIT lastScanSummaryChanged();
}

void HandoffFolderScheduler::setLastRuns(HandoffLastRuns records) {
    if (lastRuns_ == records) return;
    lastRuns_ = std::move(records);
    Q_EMIT lastRunsChanged();
}

void HandoffFolderScheduler::publishLastRun(const std::string& fileId, const HandoffLastRunRecord& record) {
    const auto [published, added] = lastRuns_.try_emplace(fileId, record);
    if (!added) {
        if (published->second == record) return;
        published->second = record;
    }
    Q_EMIT lastRunsChanged();
}

void HandoffFolderScheduler::postToMain(std::function<void()> task) {
    main_.postWhileAlive(lifetime_, std::move(task));
}

}  // namespace pimo
