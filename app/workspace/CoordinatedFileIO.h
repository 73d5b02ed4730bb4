#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/workspace/DownloadRequestThrottle.h"
#include "corvane/base/ConfinedRoot.h"
#include "platform/CloudStatusProvider.h"
#include "platform/Expected.h"
#include "platform/FileCoordinator.h"

namespace pimo {

// The result of a read that reports failures as text for the agent's tools to show.
struct TextRead {
    std::string text;
    bool isError = false;
};

// How the rest of the application reads, writes, appends to and deletes workspace files. Every
// access takes the file coordinator's lock for its file, every path first maps an iCloud
// placeholder name to the file it stands for, reads can wait for a cloud download, and writes are
// atomic. Reads never fail (an error is text with the flag set); writes and deletes return the error.
//
// Every access goes through the confined workspace folder `root` that the caller opened
// (platform::openConfinedRoot): a path is absolute within it or relative to it, and neither the
// path, nor a placeholder's mapping, nor a symbolic link on the way (also one swapped in meanwhile)
// reaches a file outside it; such an access fails with an Error for which isOutsideWorkspace() holds.
// Links that stay inside are followed.
//
// Everything runs on the caller's thread and may block it: on the coordinator, and in
// readTextWaitingForDownload for up to its time-out. Call from a worker thread, not the UI thread.
class CoordinatedFileIO {
public:
    using Root = corvane::ConfinedRoot;

    // `uptime`: a monotonic clock in seconds, for the download-request throttle.
    CoordinatedFileIO(platform::CloudStatusProvider& provider, platform::FileCoordinator& coordinator,
                      std::function<double()> uptime = systemUptime);

    static double systemUptime();

    // The cloud state of files, as this instance sees it.
    platform::CloudStatusProvider& provider() const { return provider_; }

    // Writes `text` atomically, creating missing parent folders, then asks for a cloud upload check.
    platform::Expected<void> writeTextCoordinated(const Root& root, const std::filesystem::path& url,
                                                  std::string_view text);

    // Adds `text` at the end of the file (creating it when nothing is there) under one exclusive
    // access, so appends from several threads all land. An existing file that cannot be read as
    // UTF-8 now (unreadable, not valid UTF-8, or still only in the cloud) is left untouched and the
    // failure returned: rewriting it from an empty start would destroy what it holds.
    platform::Expected<void> appendTextToFile(const Root& root, const std::filesystem::path& url,
                                              std::string_view text);

    // Removes the file, or the folder with everything in it; a symbolic link itself, not its target.
    platform::Expected<void> deleteFileCoordinated(const Root& root, const std::filesystem::path& url);

    // Moves the item at `source` to `target` under exclusive access to both, never replacing an
    // item at `target` (that fails with EEXIST); a symbolic link moves as itself. The target's
    // folder must exist.
    platform::Expected<void> moveItemCoordinated(const Root& root, const std::filesystem::path& source,
                                                 const std::filesystem::path& target);

    // Reads the file, first waiting up to `timeoutSeconds` for a cloud download when it is not on
    // this machine yet. A missing file fails at once. A stop request ends the wait early. A file of
    // more than `maximumBytes` fails without being read whole. A text read from a descriptor that was
    // open already, as a local file's is, puts that descriptor's fstat in `status` when given.
    TextRead readTextWaitingForDownload(const Root& root, const std::filesystem::path& url, bool latin1Fallback,
                                        double timeoutSeconds, std::stop_token stop = {},
                                        std::size_t maximumBytes = std::numeric_limits<std::size_t>::max(),
                                        std::optional<struct stat>* status = nullptr);
    // Requests the download and waits until the file exists and is available; false at the time-out.
    bool waitForDownload(const Root& root, const std::filesystem::path& url, double timeoutSeconds,
                         std::stop_token stop = {});

    // UTF-8, else ISO Latin-1 when allowed; without coordination. The error names the UTF-8 failure.
    static TextRead readTextWithEncodingFallback(const Root& root, const std::filesystem::path& url,
                                                 bool latin1Fallback,
                                                 std::size_t maximumBytes = std::numeric_limits<std::size_t>::max());
    // The text of the file at `url` that the caller opened for reading at `descriptor` (`status` is
    // its fstat), read under the coordinator's read access into `buffer`, whose storage is reused
    // (regular_file::readOpenedInto): UTF-8, else ISO Latin-1 when allowed. Nothing when it is not a
    // regular file or cannot be read. For a caller that knows the file is here and downloaded, and
    // has it open already. The text lives in `buffer` until it is used again.
    std::optional<std::string_view> readOpenedText(const std::filesystem::path& url, int descriptor,
                                                   const struct stat& status, bool latin1Fallback, std::string& buffer);
    // The text of the open file as readOpenedText reads it, read into `room` instead, which has space
    // for `status.st_size` bytes and one more: its size when it is UTF-8 and no longer than the status
    // said. Nothing otherwise (not a regular file, unreadable, not UTF-8, grown meanwhile), for
    // readOpenedText to read it then: this read starts at the file's beginning and leaves its offset.
    std::optional<std::size_t> readOpenedUtf8Into(const std::filesystem::path& url, int descriptor,
                                                  const struct stat& status, char* room);
    // The text when the file is here and downloaded; never waits and never requests a download.
    std::optional<std::string> readLocalTextIfDownloaded(const Root& root, const std::filesystem::path& url,
                                                         bool latin1Fallback);

    // True when nothing is at the (mapped) path or its contents are still in the cloud. An item
    // that leads out of the workspace is there, but nothing to download.
    bool needsICloudDownload(const Root& root, const std::filesystem::path& url) const;
    bool isDownloadedOrLocal(const std::filesystem::path& url) const;
    static bool isDownloadedStatus(std::optional<platform::UbiquitousItemDownloadingStatus> status);

    void requestICloudDownloadThrottled(const std::filesystem::path& url);
    void requestDownloadIfUbiquitous(const std::filesystem::path& url);

private:
    // The text of a file that opens and whose contents are on this machine, read from the descriptor
    // that shows it is there, so a local file costs no look-up by path; nothing for a file that does
    // not open or is still in the cloud, which the read by path then waits for or reports.
    std::optional<TextRead> readIfOpenAndLocal(const Root& root, const std::filesystem::path& target,
                                               bool latin1Fallback, std::size_t maximumBytes,
                                               std::optional<struct stat>* status);
    // Whether an item with these values has its contents here: no values, not a cloud item, or downloaded.
    static bool isLocal(const std::optional<platform::CloudItemValues>& values);
    platform::Expected<void> writeTextLocked(const Root& root, const std::filesystem::path& target,
                                             std::string_view text);
    platform::Expected<std::string> readExistingTextLocked(const Root& root, const std::filesystem::path& target) const;

    platform::CloudStatusProvider& provider_;
    platform::FileCoordinator& coordinator_;
    DownloadRequestThrottle throttle_;
};

}  // namespace pimo
