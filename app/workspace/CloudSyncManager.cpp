/*
 * Restores and adopts the workspace root, doing the bookmark work off the main thread and applying
 * its results back on that thread. restoreFromBookmark and selectFolder both clear the error and
 * run their bookmark work through runInBackground; then, on the main thread, they either adopt the
 * folder or record a message. adopt sets the root, starts the scaffold on the pool and posts
 * rootAdopted. A weak pointer to lifetime_ lets posted tasks find out that the manager is gone,
 * and the destructor waits for the pool.
 */
#include "app/workspace/CloudSyncManager.h"

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/WorkspaceScaffold.h"
#include "platform/Bookmark.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThreadExecutor.h"

namespace pimo {

namespace {

constexpr const char* kStaleBookmarkMessage = "目录授权已失效，请重新选择。";
constexpr const char* kSelectionFailurePrefix = "保存授权失败：";
constexpr const char* kPlaceholderFolderHint =
    "该目录可能是「未落盘/占位」的 File Provider 目录。请在「文件」App 中确认目录已可离线访问/已下载后重试，"
    "或换一个本机可用目录。";

}  // namespace

CloudSyncManager::CloudSyncManager(platform::DefaultsStore& defaults, CoordinatedFileIO& io,
                                   platform::MainThreadExecutor& main, const corvane::Clock& clock, QObject* parent)
    : QObject(parent), defaults_(defaults), io_(io), main_(main), clock_(clock) {}

// Waiting for every pool task ensures that no worker still uses defaults_, io_, main_ or clock_
// once the manager is gone. Tasks already posted to the main thread are dropped later by the
// lifetime_ check.
CloudSyncManager::~CloudSyncManager() { pool_.waitForDone(); }

bool CloudSyncManager::waitUntilIdle(std::chrono::milliseconds limit) {
    return pool_.waitForDone(static_cast<int>(limit.count()));
}

template <class Work, class Apply>
void CloudSyncManager::runInBackground(Work work, Apply apply) {
    pool_.start(
        [work = std::move(work), apply = std::move(apply), &main = main_, alive = std::weak_ptr<int>(lifetime_)] {
            auto result = work();
            // The expiry check and apply both run on the main thread, where the manager lives and
            // is destroyed, so it cannot vanish between the check and the call.
            main.post([apply, alive, result = std::move(result)]() mutable {
                if (!alive.expired()) apply(std::move(result));
            });
        });
}

void CloudSyncManager::restoreFromBookmark(std::function<void()> completion) {
    // Clearing first means that a message from an earlier attempt never stays beside the result of
    // this one.
    setErrorMessage(std::nullopt);
    // Only the defaults store is captured, so the worker touches none of the manager's other
    // state.
    runInBackground([&defaults = defaults_] { return resolveBookmark(defaults, kFolderBookmarkKey); },
                    [this, completion = std::move(completion)](BookmarkResolution resolution) {
                        // A stale bookmark sets its message and leaves the current root as it was;
                        // a missing or unresolvable bookmark changes nothing visible.
                        if (resolution.staleMessage) {
                            setErrorMessage(resolution.staleMessage);
                        } else if (resolution.url) {
                            adopt(*resolution.url);
                        }
                        // The flag turns true after the first restore, whatever its outcome, and
                        // the signal fires only that once.
                        if (!setupComplete_) {
                            setupComplete_ = true;
                            Q_EMIT setupCompleteChanged();
                        }
                        if (completion) completion();
                    });
}

void CloudSyncManager::selectFolder(std::filesystem::path url, std::function<void()> completion) {
    setErrorMessage(std::nullopt);
    runInBackground([url] { return makeBookmarkData(url); },
                    [this, url, completion = std::move(completion)](platform::Expected<platform::Data>&& bookmark) {
                        // On success the new bookmark replaces the stored one before the folder is
                        // adopted; on failure the root is cleared while the stored bookmark stays.
                        if (bookmark) {
                            defaults_.set(kFolderBookmarkKey, bookmark.value());
                            adopt(url);
                        } else {
                            setRootURL(std::nullopt);
                            setErrorMessage(selectionFailureMessage(bookmark.error()));
                        }
                        if (completion) completion();
                    });
}

CloudSyncManager::BookmarkResolution CloudSyncManager::resolveBookmark(platform::DefaultsStore& defaults,
                                                                       std::string_view key) {
    // No stored data gives an empty result. Data that does not resolve is removed silently. Stale
    // data is removed and reported. Otherwise the resolved path comes back.
    const auto data = defaults.dataValue(key);
    if (!data) return {};
    const auto resolved = platform::Bookmark::resolve(*data);
    if (!resolved) {
        defaults.remove(key);
        return {};
    }
    if (resolved->isStale) {
        defaults.remove(key);
        return {std::nullopt, kStaleBookmarkMessage};
    }
    return {resolved->path, std::nullopt};
}

platform::Expected<platform::Data> CloudSyncManager::makeBookmarkData(const std::filesystem::path& url) {
    return platform::Bookmark::create(url);
}

std::string CloudSyncManager::selectionFailureMessage(const platform::Error& error) {
    // A failure with domain D and code 4 reads: the prefix and the description, then a new line
    // with "(D 4)".
    std::string message = std::string(kSelectionFailurePrefix) + error.localizedDescription + "\n(" + error.domain +
                          " " + std::to_string(error.code) + ")";
    // A folder that is not there is most often a cloud folder not yet on this machine.
    if (error.isFileNotFound()) message += std::string("\n\n") + kPlaceholderFolderHint;
    return message;
}

void CloudSyncManager::adopt(const std::filesystem::path& url) {
    setRootURL(url);
    // The scaffold is started without waiting for it. rootAdopted is posted rather than emitted,
    // so listeners get it after the current main-thread work, possibly before the scaffold is
    // finished.
    pool_.start([&io = io_, &clock = clock_, url] { ensureWorkspaceScaffold(io, url, clock); });
    main_.post([this, url, alive = std::weak_ptr<int>(lifetime_)] {
        if (!alive.expired()) Q_EMIT rootAdopted(url);
    });
}

std::optional<std::filesystem::path> CloudSyncManager::currentRootURL() const {
    // The copy is made under the lock, so a worker thread never reads the path while setRootURL
    // replaces it.
    std::lock_guard guard(rootMutex_);
    return rootURL_;
}

void CloudSyncManager::setRootURL(std::optional<std::filesystem::path> url) {
    // This comparison reads without the lock: only the main thread writes rootURL_, so its own
    // read cannot race with a write.
    if (rootURL_ == url) return;
    {
        std::lock_guard guard(rootMutex_);
        rootURL_ = std::move(url);
    }
    Q_EMIT rootURLChanged();
}

void CloudSyncManager::setErrorMessage(std::optional<std::string> message) {
    // An equal message emits nothing, so clearing an error that is already empty stays quiet.
    if (errorMessage_ == message) return;
    errorMessage_ = std::move(message);
    Q_EMIT errorMessageChanged();
}

}  // namespace pimo
