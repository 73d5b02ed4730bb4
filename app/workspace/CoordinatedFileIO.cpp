/*
 * Reads, writes, moves and deletes workspace files inside a confined root, while coordinating with
 * other file users and with iCloud downloads. Most operations first map the path through
 * resolvedICloudPlaceholderURL and hold a coordinator access for the whole file operation. They
 * turn std::system_error into a platform Error or an error text. Reads accept UTF-8, or Latin-1
 * when allowed; a read of a file that is not yet local can wait for its download, which the status
 * provider reports, up to a bounded time-out. Download requests go through the throttle, which is
 * driven by the uptime function.
 */
#include "app/workspace/CoordinatedFileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

#include "app/workspace/ICloudPlaceholder.h"
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/RegularFile.h"
#include "corvane/base/Text.h"
#include "platform/FileContents.h"

namespace pimo {

using platform::Error;
using platform::Expected;

namespace {

// Each Latin-1 byte is a code point below 256, so it becomes one or two UTF-8 bytes: 0xE9 gives
// 0xC3 then 0xA9.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    // No input byte yields more than two output bytes, so one reservation covers the whole
    // conversion.
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

constexpr const char* kErrorDomain = "PimoWorkspace";
enum ErrorCode { kNotUtf8 = 1, kNotDownloaded = 2 };

Error notUtf8(const std::filesystem::path& path) {
    return Error{kErrorDomain, kNotUtf8, "文件“" + platform::displayName(path) + "”不是有效的 UTF-8 文本。"};
}

Error stillInCloud(const std::filesystem::path& path) {
    return Error{kErrorDomain, kNotDownloaded,
                 "文件“" + platform::displayName(path) + "”尚未从 iCloud 下载到本机，暂时无法修改。"};
}

// The text that `read` returns: UTF-8 as it is, else ISO Latin-1 when allowed; a failure of the read
// or of the encoding as the error text.
template <class Read>
TextRead decodedRead(const std::filesystem::path& url, bool latin1Fallback, const Read& read) {
    std::string bytes;
    try {
        // Only std::system_error becomes an error text; any other exception passes on to the
        // caller.
        bytes = read();
    } catch (const std::system_error& failure) {
        return {"读取失败: " + platform::readFailure(failure.code(), url).localizedDescription, true};
    }
    // Valid UTF-8 is kept even when Latin-1 is allowed; pure ASCII is valid in both and stays
    // unchanged.
    if (corvane::text::isValidUtf8(bytes)) return {std::move(bytes), false};
    if (latin1Fallback) return {latin1ToUtf8(bytes), false};
    return {"读取失败: " + notUtf8(url).localizedDescription, true};
}

using FinalLink = corvane::ConfinedRoot::FinalLink;
using Presence = corvane::ConfinedRoot::Presence;

// Runs an operation of the confined folder; its failure as the Error of an operation on `path`.
template <class Operation>
Expected<void> attempt(const std::filesystem::path& path, Operation operation) {
    try {
        operation();
        return {};
    } catch (const std::system_error& failure) {
        return Error::of(failure.code(), path);
    }
}

// Cut toward zero, as the time-out is shown.
std::string wholeSeconds(double seconds) {
    // A non-finite value shows as 0, and the clamp keeps the cast to long long defined: 2.9 shows
    // as 2 and -2.9 as -2.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, -1e15, 1e15) : 0.0;
    return std::to_string(static_cast<long long>(bounded));
}

}  // namespace

CoordinatedFileIO::CoordinatedFileIO(platform::CloudStatusProvider& provider, platform::FileCoordinator& coordinator,
                                     std::function<double()> uptime)
    : provider_(provider), coordinator_(coordinator), throttle_(std::move(uptime)) {}

double CoordinatedFileIO::systemUptime() {
    // Seconds on the steady clock, which never goes back, so the difference between two readings
    // is never negative.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Expected<void> CoordinatedFileIO::writeTextCoordinated(const Root& root, const std::filesystem::path& url,
                                                       std::string_view text) {
    // The path is mapped before coordination begins, so the coordinator, the write and the
    // download request all see the same target.
    const std::filesystem::path target = resolvedICloudPlaceholderURL(url);
    {
        auto access = coordinator_.coordinateWriting(target);
        if (auto written = writeTextLocked(root, target, text); !written) return written;
    }
    requestDownloadIfUbiquitous(target);
    return {};
}

Expected<void> CoordinatedFileIO::appendTextToFile(const Root& root, const std::filesystem::path& url,
                                                   std::string_view text) {
    const std::filesystem::path target = resolvedICloudPlaceholderURL(url);
    {
        auto access = coordinator_.coordinateWriting(target);
        // Reading and rewriting happen under one write access, so no other coordinated writer can
        // slip in between; the append is a full rewrite of the existing text followed by the new
        // text.
        auto existing = readExistingTextLocked(root, target);
        // A file still in the cloud, or one that is not valid UTF-8, stops the append, so existing
        // content is never replaced by a partial or re-encoded copy.
        if (!existing) return existing.error();
        if (auto written = writeTextLocked(root, target, existing.value() + std::string(text)); !written) {
            return written;
        }
    }
    requestDownloadIfUbiquitous(target);
    return {};
}

Expected<void> CoordinatedFileIO::deleteFileCoordinated(const Root& root, const std::filesystem::path& url) {
    const std::filesystem::path target = resolvedICloudPlaceholderURL(url);
    auto access = coordinator_.coordinateWriting(target);
    // An absent target fails with ENOENT on the mapped path before any removal is tried.
    if (root.presence(target, FinalLink::actOnLink) == Presence::absent) return Error::posix(ENOENT, target);
    return attempt(target, [&] { root.remove(target); });
}

Expected<void> CoordinatedFileIO::moveItemCoordinated(const Root& root, const std::filesystem::path& source,
                                                      const std::filesystem::path& target) {
    auto access = coordinator_.coordinateMoving(source, target);
    try {
        root.moveWithoutReplacing(source, target);
        return {};
    } catch (const std::system_error& failure) {
        // A name clash is reported on the target, which moveWithoutReplacing refused to overwrite;
        // any other failure is reported on the source.
        return Error::of(failure.code(), failure.code() == std::errc::file_exists ? target : source);
    }
}

TextRead CoordinatedFileIO::readTextWaitingForDownload(const Root& root, const std::filesystem::path& url,
                                                       bool latin1Fallback, double timeoutSeconds, std::stop_token stop,
                                                       std::size_t maximumBytes, std::optional<struct stat>* status) {
    const std::filesystem::path target = resolvedICloudPlaceholderURL(url);
    // A file that opens and is already local is read through its open descriptor, with no waiting
    // and no download request.
    if (auto read = readIfOpenAndLocal(root, target, latin1Fallback, maximumBytes, status)) return std::move(*read);
    // Only a file that is not local waits for its download. A time-out of 30.7 seconds that runs
    // out gives a message with "(30s)" and the file name. A local file that failed to open falls
    // through, and the read below reports the error.
    if (!isDownloadedOrLocal(target) && !waitForDownload(root, target, timeoutSeconds, std::move(stop))) {
        return {"等待 iCloud 文件下载超时（" + wholeSeconds(timeoutSeconds) + "s）：" + target.filename().string(),
                true};
    }
    // The wait runs outside any coordination; the access is taken only for the final read.
    auto access = coordinator_.coordinateReading(target);
    return readTextWithEncodingFallback(root, target, latin1Fallback, maximumBytes);
}

std::optional<TextRead> CoordinatedFileIO::readIfOpenAndLocal(const Root& root, const std::filesystem::path& target,
                                                              bool latin1Fallback, std::size_t maximumBytes,
                                                              std::optional<struct stat>* status) {
    // One read access covers both the open and the read, so the descriptor and its fstat describe
    // the same coordinated file.
    auto access = coordinator_.coordinateReading(target);
    corvane::FileDescriptor descriptor;
    try {
        descriptor = root.openItem(target, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // A file that opened but is not local also takes the waiting path.
    if (!isLocal(provider_.valuesOfExistingItem(target))) return std::nullopt;
    return decodedRead(target, latin1Fallback, [&] {
        // fstat runs on the open descriptor, so it describes exactly the file being read; status
        // is filled in only after a successful read.
        struct stat info {};
        if (::fstat(descriptor.get(), &info) != 0) throw std::system_error(errno, std::generic_category());
        std::string text = corvane::regular_file::readOpened(descriptor.get(), info, maximumBytes);
        if (status) *status = info;
        return text;
    });
}

bool CoordinatedFileIO::waitForDownload(const Root& root, const std::filesystem::path& url, double timeoutSeconds,
                                        std::stop_token stop) {
    // The download is requested before observing starts, and it goes through the throttle, so
    // repeated waits on one path need not ask again each time.
    requestICloudDownloadThrottled(url);

    struct Wait {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool available = false;
    };
    // The state is shared, so the observer callback, which keeps its own copy, can still reach the
    // flag and the condition variable whatever thread it fires on.
    auto wait = std::make_shared<Wait>();
    const auto isAvailable = [this, &root, url] {
        return root.presence(url) == Presence::present && isDownloadedOrLocal(url);
    };
    // Observe before the first check, so that a download finishing in between is not missed. The
    // subscription ends before this call returns, so the observer never outlives `root`.
    platform::Subscription subscription = provider_.observe(url, [wait, isAvailable] {
        // Presence and download status must both hold, so an item that exists but is not yet
        // downloaded does not end the wait.
        if (!isAvailable()) return;
        {
            std::lock_guard guard(wait->mutex);
            wait->available = true;
        }
        wait->changed.notify_all();
    });
    if (isAvailable()) return true;

    // A non-finite or negative time-out counts as zero and large ones stop at 1e7 seconds, which
    // keeps the duration conversion in range; a zero time-out gives up at once unless the file is
    // already available.
    const double boundedSeconds = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 1e7) : 0.0;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(boundedSeconds));
    std::unique_lock lock(wait->mutex);
    // Ends on the flag, the deadline or a stop request. The predicate's value is returned, so a
    // stop or a time-out yields false unless the file arrived meanwhile.
    return wait->changed.wait_until(lock, stop, deadline, [&] { return wait->available; });
}

TextRead CoordinatedFileIO::readTextWithEncodingFallback(const Root& root, const std::filesystem::path& url,
                                                         bool latin1Fallback, std::size_t maximumBytes) {
    // Reads through the confined root, up to maximumBytes; both callers already hold a read
    // access.
    return decodedRead(url, latin1Fallback, [&] { return root.read(url, maximumBytes); });
}

// Fills the caller's buffer and returns a view into it, valid only while the buffer is left
// unchanged; a failed read or encoding gives nothing, without a reason.
std::optional<std::string_view> CoordinatedFileIO::readOpenedText(const std::filesystem::path& url, int descriptor,
                                                                  const struct stat& status, bool latin1Fallback,
                                                                  std::string& buffer) {
    auto access = coordinator_.coordinateReading(url);
    try {
        corvane::regular_file::readOpenedInto(descriptor, status, buffer);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!corvane::text::isValidUtf8(buffer)) {
        if (!latin1Fallback) return std::nullopt;
        // The buffer is replaced by the converted text, so the returned view refers to the UTF-8
        // bytes.
        buffer = latin1ToUtf8(buffer);
    }
    return std::string_view(buffer);
}

std::optional<std::size_t> CoordinatedFileIO::readOpenedUtf8Into(const std::filesystem::path& url, int descriptor,
                                                                 const struct stat& status, char* room) {
    // Only regular files are read; room must hold st_size + 1 bytes.
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    auto access = coordinator_.coordinateReading(url);
    const auto size = static_cast<std::size_t>(status.st_size);
    // The byte beyond the size shows a file that grew meanwhile.
    std::size_t filled = 0;
    for (;;) {
        // Asks for one byte more than the stated size; if that byte arrives the file has grown and
        // the read is refused. With a size of 10, ten bytes followed by a 0 return give 10, while
        // an eleventh byte gives nothing.
        const ssize_t n = ::pread(descriptor, room + filled, size + 1 - filled, static_cast<off_t>(filled));
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
        if (filled > size) return std::nullopt;
    }
    // Only UTF-8 is accepted here; there is no Latin-1 fallback. A file that shrank returns the
    // shorter count.
    if (!corvane::text::isValidUtf8(std::string_view(room, filled))) return std::nullopt;
    return filled;
}

std::optional<std::string> CoordinatedFileIO::readLocalTextIfDownloaded(const Root& root,
                                                                        const std::filesystem::path& url,
                                                                        bool latin1Fallback) {
    const std::filesystem::path target = resolvedICloudPlaceholderURL(url);
    // Returns nothing for a missing file, a cloud item that is not downloaded, or a failed read or
    // encoding, and never waits or requests a download.
    if (root.presence(target) != Presence::present) return std::nullopt;
    const auto values = provider_.values(target);
    // When the provider gives no values, the file counts as local.
    if (values && values->isUbiquitousItem && !isDownloadedStatus(values->downloadingStatus)) return std::nullopt;
    auto access = coordinator_.coordinateReading(target);
    TextRead read = readTextWithEncodingFallback(root, target, latin1Fallback);
    if (read.isError) return std::nullopt;
    return std::move(read.text);
}

bool CoordinatedFileIO::needsICloudDownload(const Root& root, const std::filesystem::path& url) const {
    const std::filesystem::path target = resolvedICloudPlaceholderURL(url);
    const Presence presence = root.presence(target);
    // Of the states other than present, only absent counts as needing a download.
    if (presence != Presence::present) return presence == Presence::absent;
    const auto values = provider_.values(target);
    if (!values || !values->isUbiquitousItem) return false;
    return !isDownloadedStatus(values->downloadingStatus);
}

bool CoordinatedFileIO::isDownloadedOrLocal(const std::filesystem::path& url) const {
    return isLocal(provider_.values(url));
}

bool CoordinatedFileIO::isLocal(const std::optional<platform::CloudItemValues>& values) {
    // Missing values, an item that is not ubiquitous, or an unknown status all count as local.
    if (!values || !values->isUbiquitousItem || !values->downloadingStatus) return true;
    return isDownloadedStatus(values->downloadingStatus);
}

bool CoordinatedFileIO::isDownloadedStatus(std::optional<platform::UbiquitousItemDownloadingStatus> status) {
    using platform::UbiquitousItemDownloadingStatus;
    // Only current and downloaded count; any other status, or none at all, does not.
    return status == UbiquitousItemDownloadingStatus::current || status == UbiquitousItemDownloadingStatus::downloaded;
}

void CoordinatedFileIO::requestICloudDownloadThrottled(const std::filesystem::path& url) {
    throttle_.request(url, [&] { provider_.startDownloading(url); });
}

void CoordinatedFileIO::requestDownloadIfUbiquitous(const std::filesystem::path& url) {
    const auto values = provider_.values(url);
    // Items that are not ubiquitous, or have no values, are never sent to the provider.
    if (values && values->isUbiquitousItem) requestICloudDownloadThrottled(url);
}

Expected<void> CoordinatedFileIO::writeTextLocked(const Root& root, const std::filesystem::path& target,
                                                  std::string_view text) {
    const std::filesystem::path parent = target.parent_path();
    // Missing parent folders are created first. A failure there is reported on the folder, and a
    // failure of the write on the file.
    if (root.presence(parent, FinalLink::actOnLink) == Presence::absent) {
        if (auto made = attempt(parent, [&] { root.createFolders(parent); }); !made) return made;
    }
    return attempt(target, [&] { root.writeAtomically(target, text); });
}

Expected<std::string> CoordinatedFileIO::readExistingTextLocked(const Root& root,
                                                                const std::filesystem::path& target) const {
    if (root.presence(target, FinalLink::actOnLink) == Presence::absent) {
        // When the file is absent but its iCloudPlaceholderURL exists, the file is reported as
        // still in the cloud rather than read as empty; with neither present, the append starts
        // from empty text.
        if (root.presence(iCloudPlaceholderURL(target), FinalLink::actOnLink) != Presence::absent) {
            return stillInCloud(target);
        }
        return std::string();
    }
    // A file that is present but not yet downloaded is refused as well.
    if (!isDownloadedOrLocal(target)) return stillInCloud(target);
    std::string bytes;
    try {
        bytes = root.read(target);
    } catch (const std::system_error& failure) {
        return platform::readFailure(failure.code(), target);
    }
    // Unlike reads, an append never falls back to Latin-1: a file that is not UTF-8 is refused
    // rather than rewritten.
    if (!corvane::text::isValidUtf8(bytes)) return notUtf8(target);
    return bytes;
}

}  // namespace pimo
