/*
 * Watches one path through a nonblocking inotify descriptor whose readiness Qt's socket notifier
 * reports. readChanges then drains every queued event and calls back at most once if any was for
 * the current watch. If the descriptor cannot be opened, nothing is ever watched.
 */
#include "app/workspace/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace pimo {

namespace {

// Both ends of a rename count, as does the watched item itself being deleted or moved.
constexpr uint32_t kChanges =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FileWatcher::FileWatcher(std::filesystem::path presentedItemURL) : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_.isOpen()) {
        notifier_ = std::make_unique<QSocketNotifier>(inotify_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readChanges(); });
    }
    setPresentedItemURL(std::move(presentedItemURL));
}

FileWatcher::~FileWatcher() { notifier_.reset(); }  // closing the descriptor then ends every watch

void FileWatcher::setPresentedItemURL(std::optional<std::filesystem::path> url) {
    // The old watch goes before the new one is added, so events still queued for it carry a
    // descriptor that no longer matches.
    if (watch_ >= 0) ::inotify_rm_watch(inotify_.get(), watch_);
    watch_ = -1;
    presentedItemURL_ = std::move(url);
    if (presentedItemURL_ && inotify_.isOpen())
        watch_ = ::inotify_add_watch(inotify_.get(), presentedItemURL_->c_str(), kChanges);
}

void FileWatcher::readChanges() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        // Zero, or an error such as EAGAIN once the queue is empty, ends the loop; the descriptor
        // never blocks.
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events of an earlier item, and the end of a watch, are no change of this one.
            if (event->wd == watch_ && (event->mask & kChanges)) changed = true;
            // Each record is the fixed header followed by len bytes of name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (changed && onChange_) onChange_();
}

}  // namespace pimo
