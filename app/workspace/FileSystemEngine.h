#pragma once

#include <sys/stat.h>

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

#include "app/workspace/FileSystemItem.h"
#include "app/workspace/WorkspaceDownloadStatus.h"

namespace corvane {
class ConfinedRoot;
}

namespace pimo::platform {
class MainThreadExecutor;
}

namespace pimo {

class CoordinatedFileIO;
class DocumentCache;
class FileIndexer;

// Lists the workspace folder as a tree of folders, Markdown documents and other files, publishes
// it and hands it to the file index. Hidden entries (the .planner folder among them) are left out;
// a cloud placeholder stands for the file it replaces, whose download is requested, and a Markdown
// file that is not here yet gets a short note as its body. Unchanged Markdown files come from the
// document cache instead of being read again. Nothing watches the disk: the tree is listed again
// only when a root is set.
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

    // The application's engine, as its services installed it.
    static FileSystemEngine& shared();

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
    // A Markdown file of a listing and the place in the tree its document goes to.
    struct PendingDocument {
        FileSystemItem* slot;
        std::filesystem::path url;
        std::string name;  // in its folder
    };
    // What the Markdown files of one task share: their folder (a descriptor of it, -1 when it could
    // not be opened), whether the document cache may hold any of them, and the buffer each of them
    // is read into in turn, so that they cost one allocation for all of them.
    struct FolderReading {
        int folder = -1;
        bool cacheMayHold = true;
        std::string buffer;
    };
    static constexpr std::size_t kDocumentsPerTask = 64;

    std::vector<FileSystemItem> listEntries(const std::filesystem::path& folder, Listing& listing) const;
    void readLater(const std::filesystem::path& folder, std::vector<PendingDocument> documents, Listing& listing) const;
    std::optional<FileSystemItem> makePlaceholderItem(const std::filesystem::path& file,
                                                      const std::unordered_set<std::string>& markdownPaths) const;
    // The item of a Markdown file of the folder being read.
    FileSystemItem makeMarkdownItem(const corvane::ConfinedRoot& root, FolderReading& reading,
                                    const PendingDocument& pending) const;
    FileSystemItem makeMarkdownItemThroughRoot(const corvane::ConfinedRoot& root, const std::filesystem::path& url,
                                               std::string& buffer) const;
    FileSystemItem makeMarkdownItemByPath(const corvane::ConfinedRoot& root, const std::filesystem::path& url) const;
    // The not-downloaded note or `cached` (the cache's current document of a file that is here, or
    // null), which need no reading; sets the file's download status either way.
    std::optional<FileSystemItem> itemWithoutReading(const std::filesystem::path& url, SharedDocument cached,
                                                     WorkspaceDownloadStatus& status) const;
    // The document read from the file open at `file` (whose status is `opened`) into `buffer`, cached.
    FileSystemItem readItem(const std::filesystem::path& url, int file, const struct stat& opened,
                            WorkspaceDownloadStatus status, std::string& buffer) const;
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
