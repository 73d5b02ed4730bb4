#include "app/automation/handoff/HandoffScan.h"

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "app/automation/handoff/HandoffFileRead.h"
#include "app/automation/handoff/HandoffFileRules.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffLog.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/FrontMatter.h"
#include "corvane/base/Clock.h"
#include "corvane/base/ConfinedRoot.h"
#include "corvane/base/ExceptionText.h"
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/FolderEntries.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"

namespace pimo::handoff_file {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxScanThreads = 4;
// Files a scan thread takes at once; about a third of them are hashed.
constexpr std::size_t kBatch = 32;

// Whether the entry at `inFolder`, its path below "handoff" ("a/b.md"), is a handoff file: a
// Markdown name, and not below any "handoff/archive/".
bool isListed(std::string_view name, const std::string& inFolder) {
    if (name.size() <= 3 || corvane::text::asciiLowercased(name.substr(name.size() - 3)) != ".md") return false;
    return !corvane::text::contains("/handoff/" + inFolder, "/handoff/archive/");
}

// What a listing gathers, and the bounds it keeps: a folder nested deeper than kMaxDepth below
// "handoff", or whose path would be longer than a path can be, is left out with everything in it
// (and said once in the log), and the rest of the tree is still listed. Without the bounds a deep
// tree would hold a descriptor per level, and memory growing with the square of its depth.
struct Listing {
    static constexpr std::size_t kMaxDepth = 64;
    std::size_t pathBytesLeft;  // for the path below "handoff"
    std::vector<std::string> found;
    bool skippedDeepFolder = false;
};

void collectFiles(int folder, const std::string& inFolder, std::size_t depth, Listing& listing);

// Lists the folder `name` in the folder open at `parent`, as collectFiles does; a folder that may not
// be read is left out.
void collectFolder(int parent, const std::string& name, const std::string& inFolder, std::size_t depth,
                   Listing& listing) {
    if (depth > Listing::kMaxDepth || inFolder.size() > listing.pathBytesLeft) {
        if (!std::exchange(listing.skippedDeepFolder, true))
            handoffLog().error("[Handoff] skip deep folder " + privateInHandoffLog(inFolder));
        return;
    }
    const corvane::FileDescriptor folder(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) throw std::system_error(errno, std::generic_category());
    try {
        collectFiles(folder.get(), inFolder, depth, listing);
    } catch (const std::system_error& failure) {
        if (failure.code() != std::errc::permission_denied) throw;
    }
}

// Adds the paths below "handoff" of the handoff files in the folder open at `folder` and below it;
// `inFolder` is the folder's own ("" for "handoff", else ending in "/") and `depth` the number of
// folders it lies below "handoff". Hidden entries are left out, and links are never entered. Each
// folder is listed by descriptor, so paths are only put together as text, never taken apart.
void collectFiles(int folder, const std::string& inFolder, std::size_t depth, Listing& listing) {
    for (const corvane::FolderEntry& entry : corvane::folderEntries(folder)) {
        if (entry.name.starts_with('.')) continue;
        const std::string path = inFolder + entry.name;
        if (isListed(entry.name, path) && path.size() <= listing.pathBytesLeft) listing.found.push_back(path);
        if (entry.isDirectory) collectFolder(folder, entry.name, path + "/", depth + 1, listing);
    }
}

// The name of a listed file, read off its text (listFiles puts "/" before every name).
std::string_view listedName(const fs::path& file) {
    const std::string_view path = file.native();
    return path.substr(path.rfind('/') + 1);
}

// Whether its record lets the file be: unchanged since a successful run, or since a failed one that
// is too recent to retry.
bool isSettled(const HandoffLastRunRecord& record, const std::string& id, const std::string& signature,
               corvane::Date now) {
    if (record.signature != signature) return false;
    if (!record.failed) {
        handoffLog().debug("[Handoff] skip unchanged_ok id=" + privateInHandoffLog(id));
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

// A file whose record holds a signature to compare with its own: what that signature is made of.
struct ToCompare {
    std::string path;  // standardized
    std::string id;
    std::string text;
    Attributes attributes;
    const HandoffLastRunRecord* record = nullptr;
};

// What the scan makes of one file.
struct Examined {
    bool queued = false;
    std::optional<std::string> readFailure;  // the reader's text
    std::optional<ToCompare> toCompare;      // until its signature is compared with its record
};

Examined examine(const fs::path& file, const ScanInput& input, const Reader& reader, CoordinatedFileIO& io) {
    std::string path = corvane::standardizedPath(file.string());
    if (input.runningFilePaths.contains(path)) return {};
    std::optional<struct stat> status;  // the read's own, which spares a second look-up by path
    TextRead text = reader.read(file, &status);
    if (text.isError) return {false, std::move(text.text), std::nullopt};
    if (!isAutoRunEligible(parseFrontMatterFieldsOf(text.text), listedName(file))) return {};
    io.requestICloudDownloadThrottled(file);
    // Only a record has a signature to compare: a file without one runs, and is not hashed.
    std::string id = fileId(path);
    const auto record = input.records.find(id);
    if (record == input.records.end()) return {true, std::nullopt, std::nullopt};
    return {false, std::nullopt,
            ToCompare{std::move(path), std::move(id), std::move(text.text),
                      status ? attributes(*status) : attributes(file), &record->second}};
}

// Settles the files of `batch` that wait for their signatures, the texts hashed side by side.
void compareWithRecords(std::span<Examined> batch, const corvane::Clock& clock) {
    std::vector<Examined*> waiting;
    std::vector<SignedFile> files;
    for (Examined& examined : batch) {
        if (!examined.toCompare) continue;
        waiting.push_back(&examined);
        files.push_back({examined.toCompare->path, examined.toCompare->text, examined.toCompare->attributes});
    }
    if (waiting.empty()) return;
    const std::vector<std::string> signatures = changeSignatures(files);
    const corvane::Date now = clock.now();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const ToCompare& file = *waiting[i]->toCompare;
        waiting[i]->queued = !isSettled(*file.record, file.id, signatures[i], now);
        waiting[i]->toCompare.reset();
    }
}

// Examines the files on a few threads at once: reading, decoding and hashing are most of a scan,
// and the files are independent of each other. Each thread takes kBatch files at a time, enough for
// a few of them to be hashed side by side. The results keep the order of the files.
std::vector<Examined> examineAll(const std::vector<fs::path>& files,
                                 const std::function<Examined(const fs::path&)>& examineOne,
                                 const corvane::Clock& clock) {
    std::vector<Examined> results(files.size());
    const auto failed = [](Examined& examined) {
        examined = {false, "读取失败: " + corvane::exceptionText(std::current_exception()), std::nullopt};
    };
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t first; (first = next.fetch_add(kBatch)) < files.size();) {
            const std::span<Examined> batch = std::span(results).subspan(first, std::min(kBatch, files.size() - first));
            for (std::size_t i = 0; i < batch.size(); ++i) {
                try {
                    batch[i] = examineOne(files[first + i]);
                } catch (...) {
                    failed(batch[i]);
                }
            }
            try {
                compareWithRecords(batch, clock);
            } catch (...) {
                for (Examined& examined : batch) {
                    if (examined.toCompare) failed(examined);
                }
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
    // A listed file is read by its path later, so the whole of it must fit in one.
    const std::size_t prefix = folder.native().size() + 1;
    Listing listing{prefix < PATH_MAX ? PATH_MAX - 1 - prefix : 0, {}};
    std::vector<std::string>& found = listing.found;
    try {
        // Opened beneath the workspace like any of its folders: a "handoff" that links out is not
        // entered, so nothing outside is listed, read or named in the log.
        const corvane::ConfinedRoot workspace = corvane::ConfinedRoot::open(root);
        const corvane::FileDescriptor handoff = workspace.openItem("handoff", O_PATH | O_DIRECTORY);
        collectFiles(handoff.get(), "", 0, listing);
    } catch (const std::system_error&) {
        // No such folder, one that leads out, or a listing cut short (which keeps the files found before).
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> files;
    files.reserve(found.size());
    for (const std::string& path : found) files.emplace_back(folder.native() + "/" + path);
    return files;
}

ScanResult scan(const ScanInput& input, CoordinatedFileIO& io, const corvane::Clock& clock,
                const ScanProgress& progress) {
    ScanResult result;
    const std::vector<fs::path> files = listFiles(input.root);
    result.fileCount = files.size();
    progress.listed(files.size());
    const Reader reader(io, input.root);
    const std::vector<Examined> examined = examineAll(
        files, [&](const fs::path& file) { return examine(file, input, reader, io); }, clock);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (examined[i].readFailure) {
            const std::string name = files[i].filename().string();
            handoffLog().error("[Handoff] read fail " + privateInHandoffLog(name) + ": " +
                               privateInHandoffLog(*examined[i].readFailure));
            progress.readFailed(name);
        } else if (examined[i].queued) {
            result.queue.push_back(files[i]);
        }
    }
    return result;
}

}  // namespace pimo::handoff_file
