#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/automation/handoff/HandoffLastRunRecord.h"

namespace corvane {
class Clock;
}

namespace pimo {
class CoordinatedFileIO;
}

// The scan half of a handoff cycle: which handoff files need an automatic run now. It reads files and
// may wait for downloads, so it runs on a worker thread; it touches no state of the scheduler.
namespace pimo::handoff_file {

// A failed run is retried once its record is this old, if the file has not changed.
inline constexpr double kFailedRetrySeconds = 120;

// The Markdown files (extension "md" in any case) below the folder "handoff" of the workspace root,
// in byte order of their paths; hidden entries and everything below "handoff/archive/" are left
// out, and links to folders are not entered. Empty when there is no such folder, or when "handoff"
// is a link that leads out of the workspace.
std::vector<std::filesystem::path> listFiles(const std::filesystem::path& root);

struct ScanInput {
    std::filesystem::path root;
    std::set<std::string> runningFilePaths;  // standardized paths whose run is going; skipped
    HandoffLastRuns records;
};

struct ScanProgress {
    std::function<void(std::size_t fileCount)> listed;
    std::function<void(const std::string& fileName)> readFailed;
};

struct ScanResult {
    std::size_t fileCount = 0;
    std::vector<std::filesystem::path> queue;  // in listing order
};

// Lists the files and queues, in listing order, each eligible file that has no record, has changed
// since its record, or failed with a record at least kFailedRetrySeconds old. The files are read on
// a few threads at once; a file that cannot be read is skipped, and logged and reported in listing
// order once all are read.
ScanResult scan(const ScanInput& input, CoordinatedFileIO& io, const corvane::Clock& clock,
                const ScanProgress& progress);

}  // namespace pimo::handoff_file
