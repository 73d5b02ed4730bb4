#include "app/workspace/FileSystemEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FrontMatter.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/FolderEntries.h"
#include "corvane/base/Text.h"
#include "platform/CloudStatusProvider.h"
#include "platform/ConfinedFolder.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"
#include "platform/ProcessorCount.h"

namespace pimo {

namespace text = corvane::text;

namespace {

using CachedFolder = DocumentCache::Folder;
using EntryKind = DocumentCache::Entry::Kind;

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

bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// The extension as the platform splits it off a name: after the last ".", unless that is the first
// character. Compared in lower case, so Notes.MD is Markdown too.
bool hasMarkdownExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && text::asciiLowercased(name.substr(dot)) == ".md";
}

double secondsOf(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::int64_t nanosecondsOf(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

DocumentCache::FolderStamp stampOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            nanosecondsOf(status.st_mtim), nanosecondsOf(status.st_ctim)};
}

double secondsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return secondsOf(now);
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

// The entries of the folder open at `folder` that the tree shows or maps (hidden ones are left out,
// cloud placeholders kept), folders first and then by name (a stable sort keeps the listing's order
// among equal names); none when the folder cannot be listed.
std::vector<DocumentCache::Entry> sortedEntries(int folder) {
    struct Listed {
        DocumentCache::Entry entry;
        bool isDirectory;
        std::string sortKey;
    };
    std::vector<Listed> listed;
    try {
        for (corvane::FolderEntry& entry : corvane::folderEntries(folder)) {
            EntryKind kind = EntryKind::auxiliary;
            if (isICloudPlaceholderName(entry.name)) {
                kind = EntryKind::placeholder;
            } else if (isHidden(entry.name)) {
                continue;
            } else if (entry.isDirectory) {
                kind = EntryKind::folder;
            } else if (hasMarkdownExtension(entry.name)) {
                kind = EntryKind::markdown;
            }
            std::string sortKey = composedSortKey(entry.name);
            listed.push_back({{std::move(entry.name), kind}, entry.isDirectory, std::move(sortKey)});
        }
    } catch (const std::system_error&) {
        return {};
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return a.sortKey < b.sortKey;
    });
    std::vector<DocumentCache::Entry> entries;
    entries.reserve(listed.size());
    for (Listed& item : listed) entries.push_back(std::move(item.entry));
    return entries;
}

// The standardised paths of the visible Markdown files of the folder that exist, which a
// placeholder of the same name must not shadow.
std::unordered_set<std::string> markdownPathsOf(const corvane::ConfinedRoot& root, const std::string& folderPath,
                                                const std::vector<DocumentCache::Entry>& entries) {
    std::unordered_set<std::string> paths;
    for (const auto& entry : entries) {
        const std::filesystem::path url = folderPath + entry.name;
        if (entry.kind != EntryKind::placeholder && hasMarkdownExtension(entry.name) &&
            root.presence(url) != corvane::ConfinedRoot::Presence::absent) {
            paths.insert(platform::standardizedPath(url).string());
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

// What the tasks of one folder share while its Markdown files are read: the open folder, when it
// was listed, what the document cache held of it and the record of this listing, which the tasks
// fill in.
class FileSystemEngine::FolderReading {
public:
    FolderReading(const corvane::ConfinedRoot& root, std::string path,
                  std::shared_ptr<const corvane::FileDescriptor> folder, double listedAt,
                  std::shared_ptr<const CachedFolder> previous, std::shared_ptr<CachedFolder> record)
        : root_(root),
          path_(std::move(path)),
          folder_(std::move(folder)),
          listedAt_(listedAt),
          previous_(std::move(previous)),
          record_(std::move(record)) {
        // Entries listed again may stand at other places than before: they are found by name.
        if (previous_ && previous_->entries != record_->entries) {
            for (std::size_t index = 0; index < previous_->entries->size(); ++index) {
                if (previous_->documents[index].document) {
                    previousIndexes_.emplace((*previous_->entries)[index].name, index);
                }
            }
        }
    }

    // The workspace the folder is in.
    const corvane::ConfinedRoot& root() const { return root_; }
    // The folder's path, ending in "/".
    const std::string& path() const { return path_; }
    int folder() const { return folder_->get(); }
    const std::string& name(std::size_t index) const { return (*record_->entries)[index].name; }
    // What the cache held for the entry at `index`.
    DocumentCache::Stored previous(std::size_t index) const {
        if (!previous_) return {};
        if (previous_->entries == record_->entries) return previous_->documents[index];
        const auto found = previousIndexes_.find(name(index));
        return found == previousIndexes_.end() ? DocumentCache::Stored{} : previous_->documents[found->second];
    }
    // What this listing stores for the entry at `index`.
    DocumentCache::Stored& stored(std::size_t index) { return record_->documents[index]; }
    // What the cache is to hold of a file of the folder read now, modified at `modificationTime`:
    // read after the folder was listed, it is settled when it was before then.
    DocumentCache::Stored storedRead(SharedDocument document, double modificationTime) const {
        return {std::move(document), modificationTime, DocumentCache::isSettled(modificationTime, listedAt_)};
    }

    // Stores the record once every task is done, unless it says what the cache holds already.
    void store(DocumentCache& cache) const {
        const auto same = [](const DocumentCache::Stored& a, const DocumentCache::Stored& b) {
            return a.document == b.document && a.modificationTime == b.modificationTime;
        };
        if (previous_ && previous_->entries == record_->entries && previous_->settled == record_->settled &&
            std::equal(previous_->documents.begin(), previous_->documents.end(), record_->documents.begin(), same)) {
            return;
        }
        cache.store(path_, record_);
    }

private:
    const corvane::ConfinedRoot& root_;
    const std::string path_;
    const std::shared_ptr<const corvane::FileDescriptor> folder_;
    const double listedAt_;  // seconds since 1970, taken before any of its files was looked at
    const std::shared_ptr<const CachedFolder> previous_;  // null when the cache held nothing
    const std::shared_ptr<CachedFolder> record_;
    std::unordered_map<std::string_view, std::size_t> previousIndexes_;
};

// The Markdown files one task reads. Each file is read straight into a block after the bodies read
// before it, and its body moved down over its front matter; the block is cut to the bodies it holds
// once the task ends or the next file does not fit, and the documents of those files are made then,
// together, sharing the block for their bodies and one allocation for themselves.
class FileSystemEngine::DocumentBatch {
public:
    explicit DocumentBatch(FolderReading& reading) : reading_(reading) { read_.reserve(kDocumentsPerTask); }
    ~DocumentBatch() {
        makeDocuments();
        std::free(block_);
    }
    DocumentBatch(const DocumentBatch&) = delete;
    DocumentBatch& operator=(const DocumentBatch&) = delete;

    // Room for a file of `size` bytes and one byte more, after the bodies kept so far.
    char* room(std::size_t size) {
        if (capacity_ - used_ < size + 1) {
            makeDocuments();
            std::free(block_);
            capacity_ = std::max(kBodyBytesPerBlock, size + 1);
            block_ = static_cast<char*>(std::malloc(capacity_));
            if (!block_) throw std::bad_alloc();
        }
        return block_ + used_;
    }

    // The document of the file at entry `index`, whose text of `size` bytes was read into the room,
    // goes to `slot` once its block is complete.
    void add(FileSystemItem* slot, std::size_t index, std::string url, std::size_t size, WorkspaceDownloadStatus status,
             double modificationTime) {
        FrontMatterParts parts = splitFrontMatter(std::string_view(block_ + used_, size));
        std::memmove(block_ + used_, parts.body.data(), parts.body.size());
        read_.push_back(
            {slot, index, std::move(url), std::move(parts.fields), used_, parts.body.size(), status, modificationTime});
        used_ += parts.body.size();
    }

private:
    struct Read {
        FileSystemItem* slot;
        std::size_t index;
        std::string url;
        FrontMatterFields fields;
        std::size_t bodyStart;
        std::size_t bodySize;
        WorkspaceDownloadStatus status;
        double modificationTime;
    };

    // Makes the documents of the bodies in the block, which they keep; the next file goes to a new one.
    void makeDocuments() {
        if (read_.empty()) return;
        std::shared_ptr<char> block;
        if (used_ > 0) {
            // Cut to the bodies: what is left over goes back to the heap. (A cut that fails leaves
            // the block as it was.)
            char* bodies = static_cast<char*>(std::realloc(block_, used_));
            block.reset(bodies ? bodies : block_, std::free);
        } else {
            std::free(block_);
        }
        block_ = nullptr;
        capacity_ = used_ = 0;
        auto documents = std::make_shared<std::vector<PlannerDocument>>();
        documents->reserve(read_.size());
        for (Read& read : read_) {
            const SharedText body(std::string_view(block.get() + read.bodyStart, read.bodySize), block);
            documents->push_back(PlannerDocument::make(std::move(read.url), read.fields, body, read.status));
        }
        for (std::size_t i = 0; i < read_.size(); ++i) {
            SharedDocument document(documents, &(*documents)[i]);
            reading_.stored(read_[i].index) = reading_.storedRead(document, read_[i].modificationTime);
            *read_[i].slot = std::move(document);
        }
        read_.clear();
    }

    FolderReading& reading_;
    char* block_ = nullptr;  // malloc'ed
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;  // by the bodies kept
    std::vector<Read> read_;
};

// Lists the folders of a workspace and reads its Markdown files into their places in the tree, on
// the listing's own thread and on helper threads that start as work waits (a small folder needs
// none). Each subfolder is one task, and the Markdown files of a folder are tasks of up to 64 files,
// so that waking a helper costs little next to its work. The places must stay where they are until
// finish() returns.
class FileSystemEngine::Listing {
public:
    Listing(const FileSystemEngine& engine, const corvane::ConfinedRoot& root) : engine_(engine), root_(root) {}
    ~Listing() { finish(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    const FileSystemEngine& engine() const { return engine_; }
    // The workspace the files are read from.
    const corvane::ConfinedRoot& root() const { return root_; }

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

    // Keeps a folder read by this listing, for its record to be stored once every task is done.
    void keep(std::shared_ptr<const FolderReading> folder) {
        std::lock_guard guard(mutex_);
        folders_.push_back(std::move(folder));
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

    // The folders kept, once finished.
    const std::vector<std::shared_ptr<const FolderReading>>& folders() const { return folders_; }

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
    // One helper less than the processors this listing may use (its own thread works too), so that
    // a process kept to fewer processors does not crowd them.
    const std::size_t maximumHelpers_ = std::clamp<std::size_t>(platform::usableProcessorCount(), 1, 8) - 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::size_t unfinished_ = 0;  // posted and not yet run to the end
    bool finished_ = false;
    std::vector<std::jthread> helpers_;
    std::vector<std::shared_ptr<const FolderReading>> folders_;
};

std::vector<FileSystemItem> FileSystemEngine::listFolder(const std::filesystem::path& folder) const {
    auto root = platform::openConfinedRoot(folder);
    if (!root) return {};
    std::shared_ptr<const corvane::FileDescriptor> opened;
    try {
        opened = std::make_shared<const corvane::FileDescriptor>(root.value().openItem(folder, O_RDONLY | O_DIRECTORY));
    } catch (const std::system_error&) {
        return {};
    }
    Listing listing(*this, root.value());
    const std::string& path = folder.native();
    std::vector<FileSystemItem> items =
        listEntries(!path.empty() && path.back() == '/' ? path : path + '/', std::move(opened), listing);
    listing.finish();
    for (const auto& reading : listing.folders()) reading->store(cache_);
    return items;
}

std::vector<FileSystemItem> FileSystemEngine::listEntries(std::string folderPath,
                                                          std::shared_ptr<const corvane::FileDescriptor> folder,
                                                          Listing& listing) const {
    struct stat status {};
    if (::fstat(folder->get(), &status) != 0) return {};
    // An unchanged folder is not listed again: its entries are what it held when it was.
    auto previous = cache_.folder(folderPath);
    const DocumentCache::FolderStamp stamp = stampOf(status);
    const double listedAt = secondsNow();
    const bool settled = DocumentCache::isSettled(secondsOf(status.st_ctim), listedAt);
    DocumentCache::Entries entries =
        previous && previous->settled && previous->stamp == stamp
            ? previous->entries
            : std::make_shared<const std::vector<DocumentCache::Entry>>(sortedEntries(folder->get()));
    auto record = std::make_shared<CachedFolder>(
        CachedFolder{stamp, settled, entries, std::vector<DocumentCache::Stored>(entries->size())});
    auto reading = std::make_shared<FolderReading>(listing.root(), folderPath, folder, listedAt, std::move(previous),
                                                   std::move(record));
    listing.keep(reading);

    // Only a placeholder needs the set, and most folders hold none.
    const bool hasPlaceholders = std::any_of(entries->begin(), entries->end(), [](const DocumentCache::Entry& entry) {
        return entry.kind == EntryKind::placeholder;
    });
    const auto markdownPaths =
        hasPlaceholders ? markdownPathsOf(listing.root(), folderPath, *entries) : std::unordered_set<std::string>{};

    std::vector<FileSystemItem> items;
    items.reserve(entries->size());                                  // tasks write into it: it must never grow
    std::vector<std::pair<FileSystemItem*, std::size_t>> documents;  // places and entries of Markdown files
    const auto readLater = [&] {
        listing.post([this, reading, documents = std::exchange(documents, {})] {
            DocumentBatch batch(*reading);
            for (const auto& [slot, index] : documents) readMarkdownItem(*reading, batch, slot, index);
        });
    };
    for (std::size_t index = 0; index < entries->size(); ++index) {
        const DocumentCache::Entry& entry = (*entries)[index];
        switch (entry.kind) {
            case EntryKind::placeholder:
                if (auto item = makePlaceholderItem(folderPath + entry.name, markdownPaths)) {
                    items.push_back(std::move(*item));
                }
                break;
            case EntryKind::folder:
                items.push_back(SharedDocument());  // replaced by the folder once it is listed
                listing.post([this, &listing, reading, slot = &items.back(), &name = entry.name] {
                    const std::filesystem::path url = reading->path() + name;
                    // By its name on the open folder, never through a link: it cannot lead out of it.
                    const int opened =
                        ::openat(reading->folder(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    std::vector<FileSystemItem> children;
                    if (opened >= 0) {
                        children = listEntries(url.native() + '/',
                                               std::make_shared<const corvane::FileDescriptor>(opened), listing);
                    }
                    *slot = FolderItem{url, name, std::move(children), downloadStatus(url)};
                });
                break;
            case EntryKind::auxiliary: {
                std::filesystem::path url = folderPath + entry.name;
                WorkspaceDownloadStatus status = downloadStatus(url);
                items.push_back(WorkspaceAuxiliaryFile{std::move(url), entry.name, status});
                break;
            }
            case EntryKind::markdown:
                items.push_back(SharedDocument());  // filled in once read
                documents.emplace_back(&items.back(), index);
                if (documents.size() == kDocumentsPerTask) readLater();
                break;
        }
    }
    if (!documents.empty()) readLater();
    return items;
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

void FileSystemEngine::readMarkdownItem(FolderReading& reading, DocumentBatch& batch, FileSystemItem* slot,
                                        std::size_t index) const {
    // A regular file is looked at by its name in its folder, held open: a name alone, its links not
    // followed, cannot lead out of the folder. A file the cache holds a document of costs one status
    // call and no open while unchanged; any other file is opened straight away and costs one status
    // call on its descriptor. A link, anything else, or a file replaced meanwhile takes the way
    // through the workspace.
    const std::string& name = reading.name(index);
    std::string url = reading.path() + name;
    const std::filesystem::path path = url;  // made once for the calls that ask for one
    const DocumentCache::Stored previous = reading.previous(index);
    DocumentCache::Stored& stored = reading.stored(index);
    WorkspaceDownloadStatus status = WorkspaceDownloadStatus::local;
    if (previous.document) {
        struct stat seen {};
        if (::fstatat(reading.folder(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) {
            *slot = makeMarkdownItemThroughRoot(reading, url, previous, stored);
            return;
        }
        const bool current = previous.isCurrentAt(secondsOf(seen.st_mtim));
        if (current) stored = previous;
        if (auto item = itemWithoutReading(path, current ? previous.document : nullptr, status)) {
            *slot = std::move(*item);
            return;
        }
    }
    const corvane::FileDescriptor file(
        ::openat(reading.folder(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *slot = makeMarkdownItemThroughRoot(reading, url, previous, stored);
        return;
    }
    const bool current = previous.document && previous.isCurrentAt(secondsOf(opened.st_mtim));
    if (current) stored = previous;
    if (auto item = itemWithoutReading(path, current ? previous.document : nullptr, status)) {
        *slot = std::move(*item);
        return;
    }
    const auto size = static_cast<std::size_t>(opened.st_size);
    if (auto read = io_.readOpenedUtf8Into(path, file.get(), opened, batch.room(size))) {
        batch.add(slot, index, std::move(url), *read, status, secondsOf(opened.st_mtim));
        return;
    }
    // Not UTF-8, grown meanwhile or unreadable: read as any other way does, Latin-1 allowed.
    std::string buffer;
    const std::optional<std::string_view> text =
        io_.readOpenedText(path, file.get(), opened, /*latin1Fallback=*/true, buffer);
    if (!text) {
        *slot = PlannerDocument::make(std::move(url), kUnreadableNote, status);
        return;
    }
    const double modified = secondsOf(opened.st_mtim);
    auto document = std::make_shared<const PlannerDocument>(PlannerDocument::make(std::move(url), *text, status));
    stored = reading.storedRead(document, modified);
    *slot = std::move(document);
}

FileSystemItem FileSystemEngine::makeMarkdownItemThroughRoot(const FolderReading& reading, const std::string& url,
                                                             const DocumentCache::Stored& previous,
                                                             DocumentCache::Stored& stored) const {
    // Opened through the workspace, links inside it followed, with one status call on the open
    // file. Whatever cannot be opened takes the way by path.
    std::optional<OpenedFile> file = openedFile(reading.root(), url);
    if (!file) return makeMarkdownItemByPath(reading, url, previous, stored);
    const double modified = secondsOf(file->status.st_mtim);
    const bool current = previous.document && previous.isCurrentAt(modified);
    if (current) stored = previous;
    WorkspaceDownloadStatus status = WorkspaceDownloadStatus::local;
    if (auto item = itemWithoutReading(url, current ? previous.document : nullptr, status)) return std::move(*item);
    std::string buffer;
    const std::optional<std::string_view> text =
        io_.readOpenedText(url, file->descriptor.get(), file->status, /*latin1Fallback=*/true, buffer);
    if (!text) return PlannerDocument::make(url, kUnreadableNote, status);
    auto document = std::make_shared<const PlannerDocument>(PlannerDocument::make(url, *text, status));
    stored = reading.storedRead(document, modified);
    return document;
}

FileSystemItem FileSystemEngine::makeMarkdownItemByPath(const FolderReading& reading, const std::string& url,
                                                        const DocumentCache::Stored& previous,
                                                        DocumentCache::Stored& stored) const {
    const corvane::ConfinedRoot& root = reading.root();
    if (io_.needsICloudDownload(root, url)) {
        io_.provider().startDownloading(url);
        return PlannerDocument::make(url, kNotDownloadedNote, downloadStatus(url));
    }
    const std::optional<double> modified = contentModificationTime(root, url);
    if (modified && previous.document && previous.isCurrentAt(*modified)) {
        stored = previous;
        return previous.document;
    }
    const std::optional<std::string> text = io_.readLocalTextIfDownloaded(root, url, /*latin1Fallback=*/true);
    const WorkspaceDownloadStatus status = downloadStatus(url);
    if (!text) return PlannerDocument::make(url, kUnreadableNote, status);
    auto document = std::make_shared<const PlannerDocument>(PlannerDocument::make(url, *text, status));
    if (modified) stored = reading.storedRead(document, *modified);
    return document;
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

WorkspaceDownloadStatus FileSystemEngine::downloadStatus(const std::filesystem::path& url) const {
    return statusOf(io_.provider().values(resolvedICloudPlaceholderURL(url)));
}

}  // namespace pimo
