#include "app/automation/HandoffScan.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "app/automation/HandoffFileRead.h"
#include "app/automation/HandoffFileRules.h"
#include "app/automation/HandoffFileSignature.h"
#include "app/automation/HandoffLog.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/FrontMatter.h"
#include "corvane/base/Clock.h"
#include "corvane/base/ExceptionText.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"

namespace pimo::handoff_file {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxScanThreads = 4;

// The last component of a path the listing made (a folder and a name), as text.
std::string_view listedName(const fs::path& entry) {
    const std::string_view path = entry.native();
    return path.substr(path.rfind('/') + 1);
}

// `entry` was found below `folder`, the workspace's "handoff", so its path from the workspace root is
// "handoff" and the rest of its path after `folder`.
// Both are read off the path's text: taking the path apart into components costs more than the rest
// of the listing.
bool isListed(const fs::path& entry, const fs::path& folder) {
    const std::string_view name = listedName(entry);
    if (name.size() <= 3 || corvane::text::asciiLowercased(name.substr(name.size() - 3)) != ".md") return false;
    const std::string fromRoot = "/handoff" + entry.native().substr(folder.native().size());
    return !corvane::text::contains(fromRoot, "/handoff/archive/");
}

// Whether its record lets the file be: unchanged since a successful run, or since a failed one that
// is too recent to retry.
bool isSettled(const HandoffLastRunRecord& record, const std::string& id, const std::string& signature,
               corvane::Date now) {
    if (record.signature != signature) return false;
    if (!record.failed) {
        handoffLog().debug("[Handoff] skip unchanged_ok id=" + id);
        return true;
    }
    return now.secondsSince(record.date) < kFailedRetrySeconds;
}

// One thread per processor this process may use, up to four.
std::size_t scanThreadCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(processors), 1, kMaxScanThreads);
}

// What the scan makes of one file.
struct Examined {
    bool queued = false;
    std::optional<std::string> readFailure;  // the reader's text
};

Examined examine(const fs::path& file, const ScanInput& input, const Reader& reader, CoordinatedFileIO& io,
                 const corvane::Clock& clock) {
    const std::string path = corvane::standardizedPath(file.string());
    if (input.runningFilePaths.contains(path)) return {};
    const TextRead text = reader.read(file);
    if (text.isError) return {false, text.text};
    if (!isAutoRunEligible(parseFrontMatterFieldsOf(text.text), listedName(file))) return {};
    io.requestICloudDownloadThrottled(file);
    // Only a record has a signature to compare: a file without one runs, and is not hashed.
    const std::string id = fileId(path);
    const auto record = input.records.find(id);
    if (record == input.records.end()) return {true, std::nullopt};
    const std::string signature = changeSignature(path, text.text, attributes(file));
    return {!isSettled(record->second, id, signature, clock.now()), std::nullopt};
}

// Examines the files on a few threads at once: reading, decoding and hashing are most of a scan,
// and the files are independent of each other. The results keep the order of the files.
std::vector<Examined> examineAll(const std::vector<fs::path>& files,
                                 const std::function<Examined(const fs::path&)>& examineOne) {
    std::vector<Examined> results(files.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            try {
                results[i] = examineOne(files[i]);
            } catch (...) {
                results[i] = {false, "读取失败: " + corvane::exceptionText(std::current_exception())};
            }
        }
    };
    const std::size_t threads = std::min(scanThreadCount(), std::max<std::size_t>(files.size(), 1));
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < threads; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    work();
    helpers.clear();  // joins
    return results;
}

}  // namespace

std::vector<fs::path> listFiles(const fs::path& root) {
    const fs::path folder = root / "handoff";
    std::error_code ec;
    std::vector<fs::path> files;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && entry != fs::recursive_directory_iterator(); entry.increment(ec)) {
        if (listedName(entry->path()).starts_with('.')) {
            entry.disable_recursion_pending();
            continue;
        }
        if (isListed(entry->path(), folder)) files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

ScanResult scan(const ScanInput& input, CoordinatedFileIO& io, const corvane::Clock& clock,
                const ScanProgress& progress) {
    ScanResult result;
    const std::vector<fs::path> files = listFiles(input.root);
    result.fileCount = files.size();
    progress.listed(files.size());
    const Reader reader(io, input.root);
    const std::vector<Examined> examined =
        examineAll(files, [&](const fs::path& file) { return examine(file, input, reader, io, clock); });
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (examined[i].readFailure) {
            const std::string name = files[i].filename().string();
            handoffLog().error("[Handoff] read fail " + name + ": " + *examined[i].readFailure);
            progress.readFailed(name);
        } else if (examined[i].queued) {
            result.queue.push_back(files[i]);
        }
    }
    return result;
}

}  // namespace pimo::handoff_file
