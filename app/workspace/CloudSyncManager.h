#pragma once

#include <QObject>
#include <QThreadPool>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/Clock.h"
#include "platform/Data.h"
#include "platform/Expected.h"

namespace pimo::platform {
class DefaultsStore;
class MainThreadExecutor;
}  // namespace pimo::platform

namespace pimo {

class CoordinatedFileIO;

// Owns the workspace root: the folder the user picks in the settings window, which every other part
// of the application reads and writes. The root is kept across launches as a bookmark in the user
// defaults ("Pimo.FolderBookmark"); a failure to restore or adopt a folder becomes a message for the
// settings window. Each adopted root gets its missing scaffold written in the background (the
// adoption does not wait for it) and is announced through rootAdopted from a separate main-thread
// task.
//
// Lives on the main thread: call it and read its properties there. The bookmark work and the
// scaffold run on worker threads of the manager's own; completions and signals arrive on the main
// thread through the executor. That work uses the defaults, file access and executor the manager
// was given, so the manager's end waits for it: none of it outlives the manager.
class CloudSyncManager final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kFolderBookmarkKey = "Pimo.FolderBookmark";

    // `clock` dates the scaffold's templates.
    CloudSyncManager(platform::DefaultsStore& defaults, CoordinatedFileIO& io, platform::MainThreadExecutor& main,
                     const corvane::Clock& clock, QObject* parent = nullptr);
    ~CloudSyncManager() override;

    const std::optional<std::filesystem::path>& rootURL() const { return rootURL_; }
    // The same root as a copy that any thread may read, for agent tools that run off the main thread.
    std::optional<std::filesystem::path> currentRootURL() const;
    // True once a restore has finished, whatever its outcome; never false again.
    bool setupComplete() const { return setupComplete_; }
    // The last failure of a restore or a selection; cleared when either starts.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // Restores the root from the stored bookmark. A bookmark whose folder is gone is dropped
    // silently; one whose path now holds another folder is dropped with "目录授权已失效，请重新选择。"
    // and the current root stays. `completion` runs on the main thread when done.
    void restoreFromBookmark(std::function<void()> completion = {});
    // Adopts `url` and stores its bookmark. When no bookmark can be made the root is cleared (also a
    // root set before) and the stored bookmark is kept, so the next restore brings that one back.
    void selectFolder(std::filesystem::path url, std::function<void()> completion = {});

    // Waits until the bookmark work and the scaffolds started so far have ended, or `limit` has
    // passed. True when they have; what they hand to the main thread may still wait there.
    bool waitUntilIdle(std::chrono::milliseconds limit);

Q_SIGNALS:
    void rootURLChanged();
    void setupCompleteChanged();
    void errorMessageChanged();
    // Each adopted root, for the chat archive.
    void rootAdopted(const std::filesystem::path& root);

private:
    struct BookmarkResolution {
        std::optional<std::filesystem::path> url;
        std::optional<std::string> staleMessage;
    };
    static BookmarkResolution resolveBookmark(platform::DefaultsStore& defaults, std::string_view key);
    static platform::Expected<platform::Data> makeBookmarkData(const std::filesystem::path& url);
    static std::string selectionFailureMessage(const platform::Error& error);

    // Runs `work` on a worker thread, then `apply` with its result on the main thread unless this
    // manager is gone by then.
    template <class Work, class Apply>
    void runInBackground(Work work, Apply apply);

    void adopt(const std::filesystem::path& url);
    void setRootURL(std::optional<std::filesystem::path> url);
    void setErrorMessage(std::optional<std::string> message);

    platform::DefaultsStore& defaults_;
    CoordinatedFileIO& io_;
    platform::MainThreadExecutor& main_;
    const corvane::Clock& clock_;
    std::optional<std::filesystem::path> rootURL_;
    mutable std::mutex rootMutex_;  // guards writes of rootURL_ against currentRootURL()
    bool setupComplete_ = false;
    std::optional<std::string> errorMessage_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    QThreadPool pool_;  // runs the background work, which the manager's end waits for
};

}  // namespace pimo
