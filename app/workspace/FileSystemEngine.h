#pragma once

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileSystemItem.h"
#include "app/workspace/WorkspaceDownloadStatus.h"

namespace corvane {
class ConfinedRoot;
class FileDescriptor;
}  // namespace corvane

namespace pimo::platform {
class MainThreadExecutor;
}

namespace pimo {

class CoordinatedFileIO;
class FileIndexer;

// Lists the workspace folder as a tree of folders, Markdown documents and other files, publishes
// it and hands it to the file index. Hidden entries (the .planner folder among them) are left out;
// a cloud placeholder stands for the file it replaces, whose download is requested, and a Markdown
// file that is not here yet gets a short note as its body. Unchanged Markdown files come from the
// document cache instead of being read again, and a folder unchanged since it was last listed keeps
// the entries it had; a file or folder that had changed shortly before it was last read or listed
// is read or listed again, as a change within the same tick of the file system's clock leaves its
// time stamps alike. Nothing watches the disk: the tree is listed again only when a root is set.
//
// Lives on the main thread, where its properties change and its signals arrive. The listing runs
// on a worker thread; a load whose result arrives after a newer load started is dropped, so the
// tree always shows the latest root. Symbolic links are never followed into folders, so a link
// loop cannot make the listing endless. Every file is reached through the listed folder confined
// (corvane::ConfinedRoot): a Markdown file whose link leads out of it is shown with the unreadable
// note, and nothing outside is ever read.
class FileSystemEngine final : public QObject {
    Q_OBJECT

public:
    using Items = std::shared_ptr<const std::vector<FileSystemItem>>;

    // The body of a Markdown document whose contents are not on this machine yet.
    static constexpr std::string_view kNotDownloadedNote =
        "\n\n_此文件尚未从 iCloud 下载到本机，在规划器中打开后将自动拉取。_\n";
    // The body of a Markdown document that is here but could not be read.
    static constexpr std::string_view kUnreadableNote = "\n\n_暂时无法读取文件内容。_\n";

    FileSystemEngine(FileIndexer& indexer, CoordinatedFileIO& io, DocumentCache& cache,
                     platform::MainThreadExecutor& main, QObject* parent = nullptr);
    ~FileSystemEngine() override;

    // The top level of the tree, sorted; empty until the first load.
    const Items& rootItems() const { return rootItems_; }
    bool isLoading() const { return isLoading_; }
    // Set by the first completed load; never cleared.
    bool hasLoadedWorkspaceOnce() const { return hasLoadedWorkspaceOnce_; }
    // Advanced by one after every completed load (wrapping to 0).
    std::uint64_t folderListingEpoch() const { return folderListingEpoch_; }
    const std::optional<std::filesystem::path>& rootURL() const { return rootURL_; }

    // Stores the root and starts loading it; returns at once. A root other than the current one
    // empties the tree at once, so that an index rebuilt before the load ends sees the new root's
    // tree as loaded so far, never the previous root's documents.
    void setRootURL(std::filesystem::path url);
    // Lists the root off the main thread, then publishes the tree, rebuilds the file index and
    // advances the epoch. Without a root nothing happens.
    void loadWorkspace();

    // The sorted items of one folder, folders listed recursively; empty when it cannot be listed.
    // Nothing outside the folder is reached. Callable from any thread; the Markdown files are read
    // on helper threads while the folders are still being listed.
    std::vector<FileSystemItem> listFolder(const std::filesystem::path& folder) const;
    // The cloud state of a file or folder (a placeholder's state is its file's).
    WorkspaceDownloadStatus downloadStatus(const std::filesystem::path& url) const;

Q_SIGNALS:
    void rootItemsChanged();
    void isLoadingChanged();
    void hasLoadedWorkspaceOnceChanged();
    void folderListingEpochChanged();

private:
    class Listing;
    class FolderReading;
    class DocumentBatch;
    // The most Markdown files one task reads: enough that waking a helper costs little next to its
    // work.
    static constexpr std::size_t kDocumentsPerTask = 64;
    // The files a task reads go into blocks of this size (a larger file into one of its own), cut to
    // the bodies they hold: room for the files of a task as they usually are, taken from the heap's
    // free memory rather than from a mapping of its own.
    static constexpr std::size_t kBodyBytesPerBlock = std::size_t{64} << 10;

    // The items of the folder open at `folder`, whose path `folderPath` ends in "/": subfolders are
    // listed and Markdown files read by tasks of the listing.
    std::vector<FileSystemItem> listEntries(std::string folderPath,
                                            std::shared_ptr<const corvane::FileDescriptor> folder,
                                            Listing& listing) const;
    std::optional<FileSystemItem> makePlaceholderItem(const std::filesystem::path& file,
                                                      const std::unordered_set<std::string>& markdownPaths) const;
    // Puts the item of the Markdown file at entry `index` of the folder being read into `slot`, now
    // or once its batch makes its document.
    void readMarkdownItem(FolderReading& reading, DocumentBatch& batch, FileSystemItem* slot, std::size_t index) const;
    // The item of a Markdown file of the folder being read, reached through the workspace, links
    // inside it followed. `previous` is what the cache held for it; what the cache is to hold now goes
    // to `stored`.
    FileSystemItem makeMarkdownItemThroughRoot(const FolderReading& reading, const std::string& url,
                                               const DocumentCache::Stored& previous,
                                               DocumentCache::Stored& stored) const;
    FileSystemItem makeMarkdownItemByPath(const FolderReading& reading, const std::string& url,
                                          const DocumentCache::Stored& previous, DocumentCache::Stored& stored) const;
    // The not-downloaded note or `cached` (the cache's current document of a file that is here, or
    // null), which need no reading; sets the file's download status either way.
    std::optional<FileSystemItem> itemWithoutReading(const std::filesystem::path& url, SharedDocument cached,
                                                     WorkspaceDownloadStatus& status) const;
    void finishLoad(std::uint64_t generation, const std::filesystem::path& root, Items items,
                    std::shared_ptr<const DocumentList> documents);
    void replaceTree(Items items);
    void setIsLoading(bool loading);

    FileIndexer& indexer_;
    CoordinatedFileIO& io_;
    DocumentCache& cache_;
    platform::MainThreadExecutor& main_;
    std::optional<std::filesystem::path> rootURL_;
    Items rootItems_;
    bool isLoading_ = false;
    bool hasLoadedWorkspaceOnce_ = false;
    std::uint64_t folderListingEpoch_ = 0;
    std::uint64_t loadGeneration_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    // Last, so that it is destroyed first: its destructor waits for a running listing.
    QThreadPool pool_;
};

}  // namespace pimo
