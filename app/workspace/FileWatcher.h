#pragma once

#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "corvane/base/FileDescriptor.h"

namespace pimo {

// Calls back when a file or folder changes on disk, or one of a folder's entries is created,
// deleted, renamed, written or has its attributes changed (one level: what lies deeper is not
// watched). Nothing in the application creates one: the workspace is listed again only when its
// root is set. Lives on the thread that makes it, whose Qt event loop delivers the changes.
class FileWatcher {
public:
    explicit FileWatcher(std::filesystem::path presentedItemURL);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    const std::optional<std::filesystem::path>& presentedItemURL() const { return presentedItemURL_; }
    // Watches another item from now on (nothing: stops watching).
    void setPresentedItemURL(std::optional<std::filesystem::path> url);
    // Called once per batch of changes; changes without a callback are ignored.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void readChanges();

    corvane::FileDescriptor inotify_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int watch_ = -1;
    std::optional<std::filesystem::path> presentedItemURL_;
    std::function<void()> onChange_;
};

}  // namespace pimo
