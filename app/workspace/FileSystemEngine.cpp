#include "app/workspace/FileSystemEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "corvane/base/Text.h"
#include "platform/CloudStatusProvider.h"
#include "platform/ConfinedFolder.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"
#include "platform/ProcessorCount.h"
#include "platform/SharedInstance.h"

namespace pimo {

namespace text = corvane::text;

namespace {

// One directory entry as listed, with what the tree needs of it.
struct Entry {
    std::filesystem::path url;
    std::string name;
    bool isDirectory = false;
    std::string sortKey;
};

// Names sort by their Unicode scalar values in composed form, so a name synced in decomposed form
// sorts like the same name typed here. UTF-8 keeps scalar order under byte comparison.
std::string composedSortKey(const std::string& name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) return name;
    if (!text::isValidUtf8(name)) return name;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed);
    if (U_SUCCESS(status)) nfc->normalizeUTF8(0, name, sink, nullptr, status);
    return U_SUCCESS(status) ? composed : name;
}

bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// The extension as the platform splits it off a name: after the last ".", unless that is the first
// character. Compared in lower case, so Notes.MD is Markdown too.
bool hasMarkdownExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && text::asciiLowercased(name.substr(dot)) == ".md";
}

double secondsOf(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::optional<double> contentModificationTime(const corvane::ConfinedRoot& root, const std::filesystem::path& url) {
    std::optional<struct stat> info;
    try {
        info = root.status(url);
    } catch (const std::system_error&) {
    }
    if (!info) return std::nullopt;
    return secondsOf(info->st_mtim);
}

// A file open for reading, links inside the workspace followed, with its status.
struct OpenedFile {
    corvane::FileDescriptor descriptor;
    struct stat status;
};

// Nothing when the file cannot be opened or its status not read: not there, outside, not allowed.
std::optional<OpenedFile> openedFile(const corvane::ConfinedRoot& root, const std::filesystem::path& url) {
    try {
        OpenedFile file{root.openItem(url, O_RDONLY | O_NONBLOCK | O_NOCTTY), {}};
        if (::fstat(file.descriptor.get(), &file.status) != 0) return std::nullopt;
        return file;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

WorkspaceDownloadStatus statusOf(const std::optional<platform::CloudItemValues>& values) {
    if (!values) return WorkspaceDownloadStatus::local;
    if (values->isDownloading.value_or(false)) return WorkspaceDownloadStatus::downloading;
    if (values->downloadingStatus == platform::UbiquitousItemDownloadingStatus::notDownloaded) {
        return WorkspaceDownloadStatus::notDownloaded;
    }
    return values->isUbiquitousItem ? WorkspaceDownloadStatus::synced : WorkspaceDownloadStatus::local;
}

// The folder's entries, folders first and then by name (a stable sort keeps the listing's order
// among equal names); none when the folder cannot be listed.
std::vector<Entry> sortedEntries(const corvane::ConfinedRoot& root, const std::filesystem::path& folder) {
    std::vector<Entry> entries;
    try {
        const std::string folderPath = folder.native().back() == '/' ? folder.native() : folder.native() + '/';
        for (const corvane::FolderEntry& entry : root.list(folder)) {
            entries.push_back(Entry{std::filesystem::path(folderPath + entry.name), entry.name, entry.isDirectory,
                                    composedSortKey(entry.name)});
        }
    } catch (const std::system_error&) {
        return {};
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return a.sortKey < b.sortKey;
    });
    return entries;
}

// The standardised paths of the visible Markdown files that exist, which a placeholder of the same
// name must not shadow.
std::unordered_set<std::string> markdownPathsOf(const corvane::ConfinedRoot& root, const std::vector<Entry>& entries) {
    std::unordered_set<std::string> paths;
    for (const auto& entry : entries) {
        if (!isHidden(entry.name) && hasMarkdownExtension(entry.name) &&
            root.presence(entry.url) != corvane::ConfinedRoot::Presence::absent) {
            paths.insert(platform::standardizedPath(entry.url).string());
        }
    }
    return paths;
}

}  // namespace

FileSystemEngine::FileSystemEngine(FileIndexer& indexer, CoordinatedFileIO& io, DocumentCache& cache,
                                   platform::MainThreadExecutor& main, QObject* parent)
    : QObject(parent),
      indexer_(indexer),
      io_(io),
      cache_(cache),
      main_(main),
      rootItems_(std::make_shared<const std::vector<FileSystemItem>>()) {}

FileSystemEngine::~FileSystemEngine() { pool_.waitForDone(); }

FileSystemEngine& FileSystemEngine::shared() { return platform::SharedInstance<FileSystemEngine>::get(); }

void FileSystemEngine::setRootURL(std::filesystem::path url) {
    // Another root's tree never stands for this one: until the load publishes, the tree of a new
    // root is what has been loaded of it so far, which is nothing.
    if (rootURL_ && *rootURL_ != url && !rootItems_->empty()) {
        replaceTree(std::make_shared<const std::vector<FileSystemItem>>());
    }
    rootURL_ = std::move(url);
    loadWorkspace();
}

void FileSystemEngine::replaceTree(Items items) {
    // The tree it replaces goes on the listing's pool: taking a large tree apart would hold the main
    // thread.
    pool_.start([previous = std::exchange(rootItems_, std::move(items))]() mutable { previous.reset(); });
    Q_EMIT rootItemsChanged();
}

void FileSystemEngine::loadWorkspace() {
    if (!rootURL_) return;
    const std::filesystem::path root = *rootURL_;
    const std::uint64_t generation = ++loadGeneration_;
    setIsLoading(true);
    pool_.start([this, root, generation, alive = std::weak_ptr<int>(lifetime_)] {
        auto items = std::make_shared<const std::vector<FileSystemItem>>(listFolder(root));
        // Flattened here, so that the main thread only publishes.
        auto documents = std::make_shared<const DocumentList>(FileIndexer::flattenDocuments(*items));
        main_.post(
            [this, root, generation, alive, items = std::move(items), documents = std::move(documents)]() mutable {
                if (!alive.expired()) finishLoad(generation, root, std::move(items), std::move(documents));
            });
    });
}

void FileSystemEngine::finishLoad(std::uint64_t generation, const std::filesystem::path& root, Items items,
                                  std::shared_ptr<const DocumentList> documents) {
    if (generation != loadGeneration_) return;  // a newer load will publish
    replaceTree(std::move(items));
    indexer_.rebuild(std::move(documents), root);
    if (!hasLoadedWorkspaceOnce_) {
        hasLoadedWorkspaceOnce_ = true;
        Q_EMIT hasLoadedWorkspaceOnceChanged();
    }
    setIsLoading(false);
    ++folderListingEpoch_;
    Q_EMIT folderListingEpochChanged();
}

void FileSystemEngine::setIsLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
}

// Lists the folders of a workspace and reads its Markdown files into their places in the tree, on
// the listing's own thread and on helper threads that start as work waits (a small folder needs
// none). Each subfolder is one task, and the Markdown files of a folder are tasks of up to 64 files,
// so that waking a helper costs little next to its work. The places must stay where they are until
// finish() returns.
class FileSystemEngine::Listing {
public:
    // `cacheWasEmpty`: the document cache held nothing when the listing started.
    Listing(const FileSystemEngine& engine, const corvane::ConfinedRoot& root, bool cacheWasEmpty)
        : engine_(engine), root_(root), cacheWasEmpty_(cacheWasEmpty) {}
    ~Listing() { finish(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    const FileSystemEngine& engine() const { return engine_; }
    // The workspace the files are read from.
    const corvane::ConfinedRoot& root() const { return root_; }
    // Whether the document cache may hold documents of the files listed: not when it held nothing
    // at the start, as in the first load. (A listing running at the same time may store some
    // meanwhile; at worst they are read once more.)
    bool cacheMayHold() const { return !cacheWasEmpty_; }

    // Runs `task` on one of the listing's threads before finish() returns.
    void post(std::function<void()> task) {
        {
            std::lock_guard guard(mutex_);
            tasks_.push_back(std::move(task));
            ++unfinished_;
            if (tasks_.size() > 1 && helpers_.size() < maximumHelpers_) {
                helpers_.emplace_back([this] { work(/*untilAllDone=*/false); });
            }
        }
        changed_.notify_one();
    }

    // Works with the helpers and returns when every task has run.
    void finish() {
        work(/*untilAllDone=*/true);
        std::vector<std::jthread> helpers;
        {
            std::lock_guard guard(mutex_);
            finished_ = true;
            helpers.swap(helpers_);
        }
        changed_.notify_all();
        helpers.clear();  // joins them
    }

private:
    // Runs tasks as they come: until every task has run (the listing's thread), or until the
    // listing is finished (a helper).
    void work(bool untilAllDone) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !tasks_.empty() || finished_ || (untilAllDone && unfinished_ == 0); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            if (--unfinished_ == 0) changed_.notify_all();
        }
    }

    const FileSystemEngine& engine_;
    const corvane::ConfinedRoot& root_;
    const bool cacheWasEmpty_;
    // One helper less than the processors this listing may use (its own thread works too), so that
    // a process kept to fewer processors does not crowd them.
    const std::size_t maximumHelpers_ = std::clamp<std::size_t>(platform::usableProcessorCount(), 1, 8) - 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::size_t unfinished_ = 0;  // posted and not yet run to the end
    bool finished_ = false;
    std::vector<std::jthread> helpers_;
};

std::vector<FileSystemItem> FileSystemEngine::listFolder(const std::filesystem::path& folder) const {
    auto root = platform::openConfinedRoot(folder);
    if (!root) return {};
    Listing listing(*this, root.value(), cache_.count() == 0);
    std::vector<FileSystemItem> items = listEntries(folder, listing);
    listing.finish();
    return items;
}

std::vector<FileSystemItem> FileSystemEngine::listEntries(const std::filesystem::path& folder, Listing& listing) const {
    std::vector<Entry> entries = sortedEntries(listing.root(), folder);
    // Only a placeholder needs the set, and most folders hold none.
    const bool hasPlaceholders = std::any_of(entries.begin(), entries.end(),
                                             [](const Entry& entry) { return isICloudPlaceholderName(entry.name); });
    const auto markdownPaths =
        hasPlaceholders ? markdownPathsOf(listing.root(), entries) : std::unordered_set<std::string>{};

    std::vector<FileSystemItem> items;
    items.reserve(entries.size());  // tasks write into it: it must never grow
    std::vector<PendingDocument> documents;
    for (Entry& entry : entries) {
        if (isICloudPlaceholderName(entry.name)) {
            if (auto item = makePlaceholderItem(entry.url, markdownPaths)) items.push_back(std::move(*item));
        } else if (isHidden(entry.name)) {
            continue;
        } else if (entry.isDirectory) {
            items.push_back(SharedDocument());  // replaced by the folder once it is listed
            listing.post([&listing, slot = &items.back(), url = std::move(entry.url), name = std::move(entry.name)] {
                const FileSystemEngine& engine = listing.engine();
                *slot = FolderItem{url, name, engine.listEntries(url, listing), engine.downloadStatus(url)};
            });
        } else if (!hasMarkdownExtension(entry.name)) {
            items.push_back(WorkspaceAuxiliaryFile{entry.url, entry.name, downloadStatus(entry.url)});
        } else {
            items.push_back(SharedDocument());  // filled in once read
            documents.push_back({&items.back(), std::move(entry.url), std::move(entry.name)});
            if (documents.size() == kDocumentsPerTask) readLater(folder, std::exchange(documents, {}), listing);
        }
    }
    if (!documents.empty()) readLater(folder, std::move(documents), listing);
    return items;
}

void FileSystemEngine::readLater(const std::filesystem::path& folder, std::vector<PendingDocument> documents,
                                 Listing& listing) const {
    listing.post([this, &listing, folder, documents = std::move(documents)] {
        // The folder, opened through the workspace once for these files.
        corvane::FileDescriptor opened;
        try {
            opened = listing.root().openItem(folder, O_PATH | O_DIRECTORY);
        } catch (const std::system_error&) {
        }
        FolderReading reading{opened.isOpen() ? opened.get() : -1, listing.cacheMayHold(), {}};
        for (const PendingDocument& document : documents) {
            *document.slot = makeMarkdownItem(listing.root(), reading, document);
        }
    });
}

std::optional<FileSystemItem> FileSystemEngine::makePlaceholderItem(
    const std::filesystem::path& placeholder, const std::unordered_set<std::string>& markdownPaths) const {
    const std::filesystem::path file = resolvedICloudPlaceholderURL(placeholder);
    if (!hasMarkdownExtension(file.filename().string())) {
        io_.provider().startDownloading(file);
        return WorkspaceAuxiliaryFile{file, file.filename().string(), WorkspaceDownloadStatus::notDownloaded};
    }
    if (markdownPaths.count(platform::standardizedPath(file).string())) return std::nullopt;
    io_.provider().startDownloading(file);
    return PlannerDocument::make(file, kNotDownloadedNote, WorkspaceDownloadStatus::notDownloaded);
}

FileSystemItem FileSystemEngine::makeMarkdownItem(const corvane::ConfinedRoot& root, FolderReading& reading,
                                                  const PendingDocument& pending) const {
    // A regular file is looked at by its name in its folder, held open: a name alone, its links not
    // followed, cannot lead out of the folder. A file the cache holds a document of costs one status
    // call and no open while unchanged; any other file is opened straight away and costs one status
    // call on its descriptor. A link, anything else, or a file replaced meanwhile takes the way
    // through the workspace.
    const int folder = reading.folder;
    std::string& buffer = reading.buffer;
    if (folder < 0) return makeMarkdownItemThroughRoot(root, pending.url, buffer);
    WorkspaceDownloadStatus status = WorkspaceDownloadStatus::local;
    const DocumentCache::Stored stored = reading.cacheMayHold ? cache_.stored(pending.url) : DocumentCache::Stored{};
    if (stored.document) {
        struct stat seen {};
        if (::fstatat(folder, pending.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) {
            return makeMarkdownItemThroughRoot(root, pending.url, buffer);
        }
        const bool current = stored.isCurrentAt(secondsOf(seen.st_mtim));
        if (auto item = itemWithoutReading(pending.url, current ? stored.document : nullptr, status)) {
            return std::move(*item);
        }
    }
    const corvane::FileDescriptor file(
        ::openat(folder, pending.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return makeMarkdownItemThroughRoot(root, pending.url, buffer);
    }
    // A file the cache held nothing for is not looked up again: at worst a listing running at the
    // same time stored it meanwhile, and it is read once more.
    SharedDocument cached = stored.document ? cache_.document(pending.url, secondsOf(opened.st_mtim)) : nullptr;
    if (auto item = itemWithoutReading(pending.url, std::move(cached), status)) return std::move(*item);
    return readItem(pending.url, file.get(), opened, status, buffer);
}

FileSystemItem FileSystemEngine::makeMarkdownItemThroughRoot(const corvane::ConfinedRoot& root,
                                                             const std::filesystem::path& url,
                                                             std::string& buffer) const {
    // Opened through the workspace, links inside it followed, with one status call on the open
    // file. Whatever cannot be opened takes the way by path.
    std::optional<OpenedFile> file = openedFile(root, url);
    if (!file) return makeMarkdownItemByPath(root, url);
    WorkspaceDownloadStatus status = WorkspaceDownloadStatus::local;
    if (auto item = itemWithoutReading(url, cache_.document(url, secondsOf(file->status.st_mtim)), status)) {
        return std::move(*item);
    }
    return readItem(url, file->descriptor.get(), file->status, status, buffer);
}

std::optional<FileSystemItem> FileSystemEngine::itemWithoutReading(const std::filesystem::path& url,
                                                                   SharedDocument cached,
                                                                   WorkspaceDownloadStatus& status) const {
    const std::optional<platform::CloudItemValues> values = io_.provider().valuesOfExistingItem(url);
    status = statusOf(values);
    if (values && values->isUbiquitousItem && !CoordinatedFileIO::isDownloadedStatus(values->downloadingStatus)) {
        io_.provider().startDownloading(url);
        return PlannerDocument::make(url, kNotDownloadedNote, status);
    }
    if (cached) return cached;
    return std::nullopt;
}

FileSystemItem FileSystemEngine::readItem(const std::filesystem::path& url, int file, const struct stat& opened,
                                          WorkspaceDownloadStatus status, std::string& buffer) const {
    const std::optional<std::string_view> text = io_.readOpenedText(url, file, opened, /*latin1Fallback=*/true, buffer);
    if (!text) return PlannerDocument::make(url, kUnreadableNote, status);
    auto document = std::make_shared<const PlannerDocument>(PlannerDocument::make(url, *text, status));
    cache_.store(document, secondsOf(opened.st_mtim));
    return document;
}

FileSystemItem FileSystemEngine::makeMarkdownItemByPath(const corvane::ConfinedRoot& root,
                                                        const std::filesystem::path& url) const {
    if (io_.needsICloudDownload(root, url)) {
        io_.provider().startDownloading(url);
        return PlannerDocument::make(url, kNotDownloadedNote, downloadStatus(url));
    }
    const std::optional<double> modified = contentModificationTime(root, url);
    if (modified) {
        if (SharedDocument cached = cache_.document(url, *modified)) return cached;
    }
    const std::optional<std::string> text = io_.readLocalTextIfDownloaded(root, url, /*latin1Fallback=*/true);
    const WorkspaceDownloadStatus status = downloadStatus(url);
    if (!text) return PlannerDocument::make(url, kUnreadableNote, status);
    auto document = std::make_shared<const PlannerDocument>(PlannerDocument::make(url, *text, status));
    if (modified) cache_.store(document, *modified);
    return document;
}

WorkspaceDownloadStatus FileSystemEngine::downloadStatus(const std::filesystem::path& url) const {
    return statusOf(io_.provider().values(resolvedICloudPlaceholderURL(url)));
}

}  // namespace pimo
