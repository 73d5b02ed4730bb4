/*
 * Tests CloudSyncManager's folder selection, bookmark restore, adoption scaffolding and lifetime
 * against a temporary directory, a fake cloud status provider and a main-thread executor that only
 * runs work when the test pumps it. Each operation is started with a completion callback, and the
 * test pumps the executor until that callback fires. Adoption scaffolding runs in the background,
 * so tests poll for its files or wait for the manager to go idle before they change the folders.
 * One test reruns this same binary as a child process, with both processes sharing a config
 * directory, so the stored bookmark is restored across processes. Another test fills Qt's global
 * thread pool to show that background steps end with the manager.
 */
#include "app/workspace/CloudSyncManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/Clock.h"
#include "platform/DefaultsStore.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

using namespace pimo;
using namespace std::chrono_literals;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

// The message a restore reports when the stored bookmark leads to a folder that was replaced at
// the same path; it is compared verbatim.
constexpr const char* kStale = "目录授权已失效，请重新选择。";
// The parent test passes the expected root and its config directory to the child through these two
// variables, and the child test skips unless both are set.
constexpr const char* kChildRootVariable = "PIMO_TEST_EXPECTED_ROOT";
constexpr const char* kChildConfigVariable = "PIMO_TEST_CONFIG_HOME";

// Waits, bounded, for a file the background scaffold writes.
bool appears(const std::filesystem::path& path) {
    // Polls every 10 ms for up to 10 s, so a scaffold that never writes the file fails the check
    // instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Keeps every thread of the application's shared pool busy while it lives: work queued there waits
// until it is gone, and has run by then.
class BusySharedPool {
public:
    // Queues one task for each thread the pool may run, and each task counts itself held and then
    // blocks until released_; with every thread taken, later work only queues.
    BusySharedPool() {
        for (int thread = 0; thread < threads_; ++thread) {
            // The task captures this, which is sound only because the destructor's waitForDone
            // does not return while any of these tasks still runs.
            QThreadPool::globalInstance()->start([this] {
                std::unique_lock lock(mutex_);
                ++held_;
                // Wakes holdsEveryThread, which waits on the same condition variable for held_ to
                // reach threads_.
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        }
    }
    // The flag is set under the mutex before notifying, so a task that has not reached its wait
    // yet still sees released_ and does not block; waitForDone then also drains the work that
    // queued behind the blockers.
    ~BusySharedPool() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        QThreadPool::globalInstance()->waitForDone();
    }
    BusySharedPool(const BusySharedPool&) = delete;
    BusySharedPool& operator=(const BusySharedPool&) = delete;

    // Once every thread has started, whether all are held.
    bool holdsEveryThread() {
        std::unique_lock lock(mutex_);
        // Returns false after 10 s, for example when fewer tasks than threads_ got a thread.
        return changed_.wait_for(lock, 10s, [this] { return held_ == threads_; });
    }

private:
    // All members are initialized before the constructor body queues the tasks, so each task finds
    // a ready mutex, a count of zero and an unset flag.
    const int threads_ = QThreadPool::globalInstance()->maxThreadCount();
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

// Members are built in declaration order and destroyed in reverse, so manager_ ends before the
// executor, file access, defaults and directory it was given, and the time zone is set before any
// of them.
class CloudSyncManagerTest : public ::testing::Test {
protected:
    // Lets the background scaffold of the managers' adoptions finish before the test changes the
    // folders.
    static void settle(std::initializer_list<CloudSyncManager*> managers) {
        for (CloudSyncManager* manager : managers) ASSERT_TRUE(manager->waitUntilIdle(10s));
    }

    // Runs one operation to its completion on the test's main thread.
    void run(const std::function<void(std::function<void()>)>& operation) {
        // The completion is run through main_, which does nothing until runUntil pumps it; the 10
        // s limit turns a completion that never arrives into a failure.
        bool done = false;
        operation([&] { done = true; });
        ASSERT_TRUE(main_.runUntil([&] { return done; }, 10000ms)) << "the operation never completed";
    }
    void restore(CloudSyncManager& manager) {
        run([&](auto done) { manager.restoreFromBookmark(done); });
    }
    void select(CloudSyncManager& manager, const std::filesystem::path& url) {
        run([&](auto done) { manager.selectFolder(url, done); });
    }

    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    TemporaryDirectory dir_;
    platform::DefaultsStore defaults_;
    platform::FakeCloudStatusProvider cloud_;
    platform::FileCoordinator coordinator_;
    CoordinatedFileIO io_{cloud_, coordinator_};
    platform::ManualMainThreadExecutor main_;
    CloudSyncManager manager_{defaults_, io_, main_, corvane::SystemClock::shared()};
};

TEST_F(CloudSyncManagerTest, FirstLaunchCompletesSetupWithoutRootOrMessage) {
    // The signal count shows that completing setup is announced once, even when a second restore
    // runs.
    int setupSignals = 0;
    QObject::connect(&manager_, &CloudSyncManager::setupCompleteChanged, [&] { ++setupSignals; });
    restore(manager_);
    // With no stored bookmark, a restore still completes setup; it leaves no root and no message.
    EXPECT_TRUE(manager_.setupComplete());
    EXPECT_FALSE(manager_.rootURL());
    EXPECT_FALSE(manager_.errorMessage());
    restore(manager_);
    EXPECT_EQ(setupSignals, 1);
}

TEST_F(CloudSyncManagerTest, SelectionAdoptsTheFolderScaffoldsItAndAnnouncesIt) {
    const auto folder = dir_ / "Workspace";
    std::filesystem::create_directory(folder);
    std::vector<std::filesystem::path> adopted;
    QObject::connect(&manager_, &CloudSyncManager::rootAdopted, [&](const auto& root) { adopted.push_back(root); });

    // A selection sets the root and stores the bookmark, but rootAdopted comes later through the
    // main thread and the scaffold files later from the background, so each is awaited separately.
    select(manager_, folder);
    EXPECT_EQ(manager_.rootURL(), folder);
    EXPECT_FALSE(manager_.errorMessage());
    EXPECT_FALSE(manager_.setupComplete()) << "only a restore completes the setup";
    EXPECT_TRUE(defaults_.dataValue(CloudSyncManager::kFolderBookmarkKey));
    ASSERT_TRUE(main_.runUntil([&] { return !adopted.empty(); }, 10000ms));
    EXPECT_EQ(adopted, std::vector<std::filesystem::path>{folder});
    EXPECT_TRUE(appears(folder / "AGENTS.md"));
    EXPECT_TRUE(appears(folder / ".planner" / "agent" / "profile.md"));
}

TEST_F(CloudSyncManagerTest, ReplacedFolderIsStaleAndMissingFolderIsDroppedSilently) {
    const auto folder = dir_ / "Workspace";
    std::filesystem::create_directory(folder);
    select(manager_, folder);

    // A second manager on the same defaults stands for a relaunch and restores the folder the
    // first one stored.
    CloudSyncManager relaunched(defaults_, io_, main_, corvane::SystemClock::shared());
    restore(relaunched);
    EXPECT_EQ(relaunched.rootURL(), folder);

    // Lets both managers' background scaffolds finish, so none writes into the folder while it is
    // renamed and replaced.
    settle({&manager_, &relaunched});
    std::filesystem::rename(folder, dir_ / "Moved away");
    // The new folder has the old path but is a different folder, which the stored bookmark detects
    // as stale.
    std::filesystem::create_directory(folder);
    restore(relaunched);
    EXPECT_EQ(relaunched.errorMessage(), kStale);
    EXPECT_EQ(relaunched.rootURL(), folder) << "a stale bookmark leaves the current root as it was";
    // The stale bookmark is removed from the defaults entirely, so the next restore finds nothing.
    EXPECT_FALSE(defaults_.value(CloudSyncManager::kFolderBookmarkKey));
    // Without a bookmark, this restore clears the earlier stale message and reports nothing.
    restore(relaunched);
    EXPECT_FALSE(relaunched.errorMessage());

    // Stores a fresh bookmark for the recreated folder, so the deletion below tests a bookmark
    // whose folder is gone.
    select(manager_, folder);
    settle({&manager_, &relaunched});
    std::filesystem::remove_all(folder);
    CloudSyncManager another(defaults_, io_, main_, corvane::SystemClock::shared());
    // A missing folder is dropped without a message, unlike a replaced one, and its bookmark is
    // removed as well.
    restore(another);
    EXPECT_FALSE(another.rootURL());
    EXPECT_FALSE(another.errorMessage());
    EXPECT_FALSE(defaults_.value(CloudSyncManager::kFolderBookmarkKey));
}

TEST_F(CloudSyncManagerTest, FailedSelectionClearsTheRootButKeepsTheStoredBookmark) {
    const auto good = dir_ / "Good";
    std::filesystem::create_directory(good);
    select(manager_, good);
    EXPECT_EQ(manager_.currentRootURL(), good);
    const auto stored = defaults_.dataValue(CloudSyncManager::kFolderBookmarkKey);

    // A failed selection clears both the root and the current root, and its message names the
    // missing entry.
    select(manager_, dir_ / "Not here");
    EXPECT_FALSE(manager_.rootURL());
    EXPECT_FALSE(manager_.currentRootURL());
    EXPECT_EQ(manager_.errorMessage(),
              "保存授权失败：文件“Not here”不存在。\n(POSIX 2)\n\n"
              "该目录可能是「未落盘/占位」的 File Provider 目录。请在「文件」App 中确认目录已可离线访问/已下载后重试，"
              "或换一个本机可用目录。");
    // The bookmark stored for the good folder survives the failed selection.
    EXPECT_EQ(defaults_.dataValue(CloudSyncManager::kFolderBookmarkKey), stored);

    writeFile(dir_ / "plain-file", "x");
    // The parent is a regular file, so the path fails as not being a folder; the message names the
    // last component, "sub".
    select(manager_, dir_ / "plain-file" / "sub");
    EXPECT_EQ(manager_.errorMessage(), "保存授权失败：“sub”的路径中有一项不是文件夹。\n(POSIX 20)");

    // The restore uses the bookmark kept from the good selection and clears the error.
    restore(manager_);
    EXPECT_EQ(manager_.rootURL(), good);
    EXPECT_FALSE(manager_.errorMessage());
}

// The background steps use the defaults, file access and main thread the manager was given, which
// its owner takes down right after it, at the quit: each step has ended by the time the manager
// has, also when the application's shared pool is too busy to start any of them.
TEST_F(CloudSyncManagerTest, EachBackgroundStepEndsBeforeTheManagerDoes) {
    using Main = platform::ManualMainThreadExecutor;
    struct Case {
        const char* step;
        std::function<void(CloudSyncManager&, const std::filesystem::path& folder, Main&)> start;
        // Once the manager has ended.
        std::function<bool(const std::filesystem::path& folder, Main&)> ended;
    };
    // The step's result reached the main thread, where it finds the manager gone and does nothing.
    const auto handedOver = [](const std::filesystem::path&, Main& main) { return main.runPending() == 1; };
    // The first two steps are started without a completion; the third waits for the adoption on
    // the main thread and then leaves only the scaffold running.
    const Case cases[] = {
        {"a chosen folder's bookmark", [](auto& manager, const auto& folder, auto&) { manager.selectFolder(folder); },
         handedOver},
        {"the stored bookmark's resolution", [](auto& manager, const auto&, auto&) { manager.restoreFromBookmark(); },
         handedOver},
        {"an adopted folder's scaffold",
         [](auto& manager, const auto& folder, auto& main) {
             bool adopted = false;
             manager.selectFolder(folder, [&] { adopted = true; });
             ASSERT_TRUE(main.runUntil([&] { return adopted; }, 10000ms));
         },
         [](const auto& folder, auto&) { return std::filesystem::exists(folder / "AGENTS.md"); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.step);
        // Each case gets its own folder, named after its step.
        const auto folder = dir_ / row.step;
        std::filesystem::create_directory(folder);
        // Each case has its own executor, so runPending counts only this case's work; it is
        // declared before busy so that it outlives the pool's release.
        Main main;
        BusySharedPool busy;
        ASSERT_TRUE(busy.holdsEveryThread());
        {
            // The inner scope ends the manager before the check, while busy still holds every pool
            // thread, so a step that ended did so without the pool.
            CloudSyncManager manager(defaults_, io_, main, corvane::SystemClock::shared());
            row.start(manager, folder, main);
        }
        EXPECT_TRUE(row.ended(folder, main)) << "the step outlived the manager";
    }
}

TEST_F(CloudSyncManagerTest, FolderSelectedInOneProcessIsRestoredByAnother) {
    const auto config = dir_ / "config";
    // A non-ASCII folder name passes through the stored bookmark and the child's environment.
    const auto folder = dir_ / "工作区";
    std::filesystem::create_directory(folder);
    {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        platform::DefaultsStore onDisk(platform::DefaultsStore::standardFilePath());
        CloudSyncManager first(onDisk, io_, main_, corvane::SystemClock::shared());
        select(first, folder);
        ASSERT_EQ(first.rootURL(), folder);
    }

    QProcess child;
    // The child gets the config directory through its own variable and sets XDG_CONFIG_HOME
    // itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildConfigVariable, QString::fromStdString(config.string()));
    environment.insert(kChildRootVariable, QString::fromStdString(folder.string()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this binary limited to the child test; without --gtest_also_run_disabled_tests the
    // DISABLED_ prefix would keep that test from running.
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=CloudSyncManagerTest.DISABLED_RestoresInChildProcess"});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the second process did not finish";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // A skipped child also exits with 0, so only this summary line shows that the child test ran
    // and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The second process of the test above; it runs only when that test starts it.
TEST_F(CloudSyncManagerTest, DISABLED_RestoresInChildProcess) {
    const char* expected = std::getenv(kChildRootVariable);
    const char* config = std::getenv(kChildConfigVariable);
    // Run on its own, as in a plain test run, this test finds neither variable and skips.
    if (!expected || !config) GTEST_SKIP() << "started only by FolderSelectedInOneProcessIsRestoredByAnother";
    ::setenv("XDG_CONFIG_HOME", config, 1);  // never the user's own settings
    platform::DefaultsStore onDisk(platform::DefaultsStore::standardFilePath());
    // Only the defaults file is shared with the parent; the file access and main thread are this
    // process's own.
    CloudSyncManager relaunched(onDisk, io_, main_, corvane::SystemClock::shared());
    restore(relaunched);
    EXPECT_EQ(relaunched.rootURL(), std::filesystem::path(expected));
    EXPECT_FALSE(relaunched.errorMessage());
}

}  // namespace
