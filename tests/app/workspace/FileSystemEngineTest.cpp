#include "app/workspace/FileSystemEngine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <map>

#include "app/workspace/WorkspaceRelativePath.h"
#include "tests/support/workspace/FixtureWorkspace.h"
#include "tests/support/workspace/WorkspaceHarness.h"

using namespace pimo;
using namespace std::chrono_literals;
using pimo::testing::describeTree;
using pimo::testing::writeFile;
using platform::CloudItemValues;
using platform::UbiquitousItemDownloadingStatus;

namespace {

class FileSystemEngineTest : public ::testing::Test, protected pimo::testing::WorkspaceHarness {};

const PlannerDocument* findIn(const std::vector<FileSystemItem>& items, const std::string& name) {
    for (const FileSystemItem& item : items) {
        if (const FolderItem* folder = item.folder()) {
            if (auto* found = findIn(folder->children, name)) return found;
        } else if (item.document() && item.id().filename() == name) {
            return item.document();
        }
    }
    return nullptr;
}

// The document called `name` anywhere in the tree, or nothing.
std::optional<PlannerDocument> findDocument(const std::vector<FileSystemItem>& items, const std::string& name) {
    const PlannerDocument* found = findIn(items, name);
    return found ? std::optional(*found) : std::nullopt;
}

// The title of a document that was found, or that it was not.
std::string titleOf(const std::optional<PlannerDocument>& document) {
    return document ? document->title : "(not found)";
}

// Each file named in `bodies` is a document of the tree with that body.
void expectBodies(const std::vector<FileSystemItem>& items, const std::map<std::string, std::string>& bodies) {
    for (const auto& [file, body] : bodies) {
        const auto document = findDocument(items, file);
        ASSERT_TRUE(document) << file;
        EXPECT_EQ(document->body, body) << file;
    }
}

void setModificationTime(const std::filesystem::path& file, double unixSeconds) {
    const double whole = std::floor(unixSeconds);
    const timespec times[2] = {{static_cast<time_t>(whole), 0},
                               {static_cast<time_t>(whole), static_cast<long>((unixSeconds - whole) * 1e9)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A modification time that has not settled when the file is read next: that of a file changed in
// the clock tick of its read, which a change later in that tick leaves as it is. (An hour ahead, so
// that no read, however late, finds it settled.)
double unsettledModificationTime() { return static_cast<double>(std::time(nullptr)) + 3600; }

// Counts the tasks posted to the test's main thread.
class CountingExecutor final : public platform::MainThreadExecutor {
public:
    explicit CountingExecutor(platform::MainThreadExecutor& target) : target_(target) {}
    void post(std::function<void()> task) override {
        ++posted;
        target_.post(std::move(task));
    }
    std::atomic<int> posted{0};

private:
    platform::MainThreadExecutor& target_;
};

TEST_F(FileSystemEngineTest, ListsTheFixtureWorkspaceInTreeOrder) {
    pimo::testing::buildFixtureWorkspace(root, cloud);
    writeFile(root / "Plans" / "Remote plan.md", "downloaded\n");
    writeFile(root / "Plans" / ".Remote plan.md.icloud", "");  // left behind by the sync client

    EXPECT_EQ(describeTree(engine.listFolder(root)),
              "Cycle/ local\n"
              "  A.md \"A\" local\n"
              "  B.md \"B\" local\n"
              "Daily/ local\n"
              "  2025/ local\n"
              "    03/ local\n"
              "      2025-03-01.md \"3月1日\" local\n"
              "Notes/ local\n"
              "  Empty/ local\n"
              "  clip.png file notDownloaded\n"
              "  photo.png file local\n"
              "  readme.markdown file local\n"
              "  up file local\n"
              "Plans/ local\n"
              "  sub/ local\n"
              "    checklist.md \"checklist\" local\n"
              "  2025-03-01 发布计划.md \"发布日计划\" local\n"
              "  Remote plan.md \"Remote plan\" local\n"
              "  Zeta.MD \"Zeta\" local\n"
              "Remote.md \"Remote\" notDownloaded\n"  // sorted by its placeholder's name
              "10.md \"10\" local\n"
              "9.md \"9\" local\n"
              "B.md \"B\" local\n"
              "a.md \"Alpha note\" local\n"
              "loop file local\n");

    const auto items = engine.listFolder(root);
    const auto remote = findDocument(items, "Remote.md");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->id, root / "Remote.md");
    EXPECT_EQ(remote->body, FileSystemEngine::kNotDownloadedNote);
    EXPECT_EQ(remote->type, DocumentType::unknown);
    const auto requests = cloud.downloadRequests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), root / "Remote.md"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), root / "Notes" / "clip.png"), requests.end());
    EXPECT_EQ(std::find(requests.begin(), requests.end(), root / "Plans" / "Remote plan.md"), requests.end())
        << "a placeholder beside its downloaded file asks for nothing";
}

TEST_F(FileSystemEngineTest, NamesCompareInComposedFormAndCaseSensitively) {
    // "été" synced in decomposed form: its bytes begin with "e", but it sorts as "é".
    writeFile(root / "e\xCC\x81t\xC3\xA9.md", "decomposed");
    writeFile(root / "\xC3\xA9z.md", "composed");
    writeFile(root / "f.md", "");
    writeFile(root / "F.md", "");
    std::filesystem::create_directory(root / "z");
    EXPECT_EQ(describeTree(engine.listFolder(root)),
              "z/ local\n"
              "F.md \"F\" local\n"
              "f.md \"f\" local\n"
              "e\xCC\x81t\xC3\xA9.md \"e\xCC\x81t\xC3\xA9\" local\n"
              "\xC3\xA9z.md \"\xC3\xA9z\" local\n");
}

TEST_F(FileSystemEngineTest, ManyFilesAreReadIntoTheirOwnPlaces) {
    std::string expected;
    for (int folder = 0; folder < 5; ++folder) {
        const std::string name = "F" + std::to_string(folder);
        expected += name + "/ local\n";
        for (int note = 100; note < 170; ++note) {
            const std::string file = std::to_string(note) + ".md";
            writeFile(root / name / file, "---\ntitle: " + name + "-" + std::to_string(note) + "\n---\n");
            expected += "  " + file + " \"" + name + "-" + std::to_string(note) + "\" local\n";
        }
    }
    EXPECT_EQ(describeTree(engine.listFolder(root)), expected);
    EXPECT_EQ(cache.count(), 350u);
    EXPECT_EQ(describeTree(engine.listFolder(root)), expected) << "the same from the cache";
}

// The files of one folder are read one after the other into storage they share: each document
// must hold its own text whole, never the rest of a longer file read before it, also after a file
// read as Latin-1 and after an empty one.
TEST_F(FileSystemEngineTest, EachDocumentKeepsItsOwnTextWhole) {
    std::map<std::string, std::string> bodies;
    for (int note = 100; note < 170; ++note) {
        std::string body;
        switch (note % 4) {
            case 0: body = std::string(static_cast<std::size_t>(3000 - note), 'x') + "\n"; break;
            case 1: body = "short " + std::to_string(note) + "\n"; break;
            case 2: body = ""; break;
            case 3: body = "caf\xE9 " + std::to_string(note) + "\n"; break;  // Latin-1
        }
        const std::string file = std::to_string(note) + ".md";
        writeFile(root / "F" / file, "---\ntitle: T" + std::to_string(note) + "\n---\n" + body);
        bodies[file] = note % 4 == 3 ? "caf\xC3\xA9 " + std::to_string(note) + "\n" : body;
    }
    expectBodies(engine.listFolder(root), bodies);
}

// Files larger than the block a task reads into, between small ones: each has a block of its own or
// starts a new one, and every body stays whole.
TEST_F(FileSystemEngineTest, LargeFilesBetweenSmallOnesKeepTheirTexts) {
    std::map<std::string, std::string> bodies;
    for (int note = 0; note < 12; ++note) {
        const std::size_t size = note % 3 == 1 ? 70000 + static_cast<std::size_t>(note) * 9000 : 40;
        std::string body(size, static_cast<char>('a' + note));
        body += "\n";
        const std::string file = "n" + std::to_string(10 + note) + ".md";
        writeFile(root / file, "---\ntitle: T\n---\n" + body);
        bodies[file] = body;
    }
    expectBodies(engine.listFolder(root), bodies);
}

// Documents read together share the storage of their bodies: a document, and a copy of it, keep
// their body after the tree, the cache's record of the folder and the other documents are gone.
TEST_F(FileSystemEngineTest, ADocumentKeepsItsBodyAfterEverythingElseIsGone) {
    for (int note = 0; note < 5; ++note) {
        writeFile(root / ("n" + std::to_string(note) + ".md"), "body " + std::to_string(note) + "\n");
    }
    std::optional<PlannerDocument> copy;
    SharedDocument kept;
    {
        const std::vector<FileSystemItem> items = engine.listFolder(root);
        copy = findDocument(items, "n2.md");
        kept = items.at(3).sharedDocument();
    }
    for (int note = 0; note < 5; ++note) std::filesystem::remove(root / ("n" + std::to_string(note) + ".md"));
    writeFile(root / "other.md", "other\n");
    EXPECT_EQ(describeTree(engine.listFolder(root)), "other.md \"other\" local\n");
    EXPECT_EQ(cache.count(), 1u) << "the documents of files that are gone leave the cache";
    ASSERT_TRUE(copy && kept);
    EXPECT_EQ(copy->body, "body 2\n");
    EXPECT_EQ(kept->body, "body 3\n");
}

// A folder listed again shows what changed in it, also right after the listing before: files added,
// removed and renamed, and a file replaced by a folder of the same name.
TEST_F(FileSystemEngineTest, AFolderListedAgainShowsWhatChangedInIt) {
    writeFile(root / "Sub" / "keep.md", "---\ntitle: Keep\n---\n");
    writeFile(root / "Sub" / "gone.md", "");
    writeFile(root / "Sub" / "old name.md", "");
    writeFile(root / "Sub" / "becomes folder", "");
    EXPECT_EQ(describeTree(engine.listFolder(root)),
              "Sub/ local\n"
              "  becomes folder file local\n"
              "  gone.md \"gone\" local\n"
              "  keep.md \"Keep\" local\n"
              "  old name.md \"old name\" local\n");

    std::filesystem::remove(root / "Sub" / "gone.md");
    std::filesystem::rename(root / "Sub" / "old name.md", root / "Sub" / "new name.md");
    std::filesystem::remove(root / "Sub" / "becomes folder");
    writeFile(root / "Sub" / "becomes folder" / "inside.md", "");
    writeFile(root / "Sub" / "added.md", "");
    EXPECT_EQ(describeTree(engine.listFolder(root)),
              "Sub/ local\n"
              "  becomes folder/ local\n"
              "    inside.md \"inside\" local\n"
              "  added.md \"added\" local\n"
              "  keep.md \"Keep\" local\n"
              "  new name.md \"new name\" local\n");
    EXPECT_EQ(cache.count(), 4u);
}

// A folder that changes twice within one tick of the file system's clock keeps its time stamps. A
// listing that keeps a folder's entries records whether the folder had settled: the entries of one
// that had are taken as they are while its stamps stay, those of one that had not are listed again.
TEST_F(FileSystemEngineTest, AFolderListedBeforeItSettledIsListedAgain) {
    writeFile(root / "a.md", "");
    writeFile(root / "b.md", "");
    engine.listFolder(root);
    const std::string key = root.string() + "/";
    const auto listed = cache.folder(key);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->entries->size(), 2u);

    const struct {
        bool settled;
        const char* tree;
    } cases[] = {
        {true, "a.md \"a\" local\n"},
        {false, "a.md \"a\" local\nb.md \"b\" local\n"},
    };
    for (const auto& c : cases) {
        // The record of a listing made before b.md came, in the same tick, under the stamps of now.
        auto record = std::make_shared<DocumentCache::Folder>(*listed);
        record->settled = c.settled;
        record->entries = std::make_shared<const std::vector<DocumentCache::Entry>>(
            std::vector<DocumentCache::Entry>{{"a.md", DocumentCache::Entry::Kind::markdown}});
        record->documents.resize(1);
        cache.store(key, record);
        EXPECT_EQ(describeTree(engine.listFolder(root)), c.tree) << "settled: " << c.settled;
    }
}

TEST_F(FileSystemEngineTest, DownloadStatusFollowsTheCloudValues) {
    struct Case {
        const char* name;
        std::optional<CloudItemValues> values;
        WorkspaceDownloadStatus status;
    };
    const Case cases[] = {
        {"plain.txt", std::nullopt, WorkspaceDownloadStatus::local},
        {"synced.txt", CloudItemValues{true, UbiquitousItemDownloadingStatus::current, false},
         WorkspaceDownloadStatus::synced},
        {"downloading.txt", CloudItemValues{true, UbiquitousItemDownloadingStatus::notDownloaded, true},
         WorkspaceDownloadStatus::downloading},
        {"remote.txt", CloudItemValues{true, UbiquitousItemDownloadingStatus::notDownloaded, false},
         WorkspaceDownloadStatus::notDownloaded},
        {"odd.txt", CloudItemValues{false, std::nullopt, std::nullopt}, WorkspaceDownloadStatus::local},
    };
    for (const auto& c : cases) {
        writeFile(root / c.name, "x");
        if (c.values) cloud.setValues(root / c.name, *c.values);
        EXPECT_EQ(engine.downloadStatus(root / c.name), c.status) << c.name;
        EXPECT_EQ(engine.downloadStatus(root / ("." + std::string(c.name) + ".icloud")), c.status)
            << "a placeholder reports its file: " << c.name;
    }
    EXPECT_EQ(engine.downloadStatus(root / "nothing-here"), WorkspaceDownloadStatus::local);
}

TEST_F(FileSystemEngineTest, UnchangedFilesComeFromTheCacheAndUnreadableOnesAreReadAgain) {
    const auto note = root / "note.md";
    writeFile(note, "---\ntitle: First\n---\n");
    setModificationTime(note, 1700000000.25);
    EXPECT_EQ(titleOf(findDocument(engine.listFolder(root), "note.md")), "First");

    struct Case {
        double modificationTime;
        const char* written;
        const char* title;
    };
    const double unsettled = unsettledModificationTime();
    const Case cases[] = {
        {1700000000.25, "---\ntitle: Second\n---\n", "First"},    // same date: the bytes are not read
        {1700000000.2505, "---\ntitle: Third\n---\n", "First"},   // 0.5 ms later is the same date
        {1700000000.252, "---\ntitle: Fourth\n---\n", "Fourth"},  // 2 ms later is read again
        {unsettled, "---\ntitle: Fifth\n---\n", "Fifth"},
        // The same date, but one that had not settled when the file was read: read again.
        {unsettled, "---\ntitle: Sixth\n---\n", "Sixth"},
    };
    for (const auto& c : cases) {
        writeFile(note, c.written);
        setModificationTime(note, c.modificationTime);
        EXPECT_EQ(titleOf(findDocument(engine.listFolder(root), "note.md")), c.title) << c.written;
    }

    ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);
    const auto pipe = findDocument(engine.listFolder(root), "pipe.md");
    ASSERT_TRUE(pipe) << "a Markdown name that cannot be read is still a document";
    EXPECT_EQ(pipe->body, FileSystemEngine::kUnreadableNote);
    EXPECT_EQ(cache.count(), 1u) << "an unreadable file is not cached";

    writeFile(root / "late.md", "---\ntitle: Late\n---\n");
    cloud.setValues(root / "late.md", CloudItemValues{true, UbiquitousItemDownloadingStatus::notDownloaded, false});
    const auto late = findDocument(engine.listFolder(root), "late.md");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, FileSystemEngine::kNotDownloadedNote);
    EXPECT_EQ(late->iCloudDownloadStatus, WorkspaceDownloadStatus::notDownloaded);
    EXPECT_EQ(cache.count(), 1u) << "a file still in the cloud is neither read nor cached";
    EXPECT_EQ(cloud.downloadRequests().back(), root / "late.md");
}

TEST_F(FileSystemEngineTest, EachLoadPublishesOnTheMainThreadThenRebuildsTheIndex) {
    pimo::testing::buildFixtureWorkspace(root, cloud);
    const double unsettled = unsettledModificationTime();
    setModificationTime(root / "a.md", unsettled);
    engine.loadWorkspace();
    EXPECT_EQ(main.runPending(), 0u) << "without a root a load does nothing";
    EXPECT_FALSE(engine.isLoading());

    QSignalSpy items(&engine, &FileSystemEngine::rootItemsChanged);
    QSignalSpy loading(&engine, &FileSystemEngine::isLoadingChanged);
    QSignalSpy epochs(&engine, &FileSystemEngine::folderListingEpochChanged);
    engine.setRootURL(root);
    EXPECT_TRUE(engine.isLoading());
    EXPECT_EQ(engine.folderListingEpoch(), 0u);
    EXPECT_TRUE(engine.rootItems()->empty()) << "nothing is published before the main thread runs";
    ASSERT_TRUE(main.runUntil([&] { return engine.folderListingEpoch() == 1; }, 20s));
    EXPECT_FALSE(engine.isLoading());
    EXPECT_TRUE(engine.hasLoadedWorkspaceOnce());
    EXPECT_EQ(engine.rootItems()->size(), 10u);
    EXPECT_EQ(indexer.allDocuments()->size(), 11u);

    // Rewritten within the clock tick of its read, a.md keeps its modification time.
    writeFile(root / "a.md", "---\ntitle: Alpha note\ntype: note\ntags: [Inbox]\n---\nsecond body\n");
    setModificationTime(root / "a.md", unsettled);
    load();
    const auto rewritten = findDocument(*engine.rootItems(), "a.md");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->body, "second body\n") << "the tree";
    EXPECT_EQ(indexer.search("second body").size(), 1u) << "search";
    EXPECT_EQ(engine.folderListingEpoch(), 2u);
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(loading.count(), 4);
    EXPECT_EQ(epochs.count(), 2);
    ASSERT_EQ(graph.indexings().size(), 2u);
    EXPECT_EQ(graph.indexings()[1].root, root);
    const auto& handed = *graph.indexings()[1].documents;
    EXPECT_EQ(std::count_if(handed.begin(), handed.end(),
                            [](const SharedDocument& document) { return document->body == "second body\n"; }),
              1)
        << "the documents handed to the knowledge graph";
}

// A time stamp settles two seconds after it: a change after that gets another stamp even from the
// coarsest clock of a file system (FAT's ticks are 2 seconds). A folder listed, or a file read,
// before its stamp settled is listed or read again the next time.
TEST(DocumentCacheTest, AStampSettlesTwoSecondsAfterIt) {
    constexpr double kLookedAt = 1700000000.0;
    const struct {
        double changed;
        bool settled;
    } cases[] = {
        {kLookedAt - 2.001, true}, {kLookedAt - 2, false}, {kLookedAt - 0.001, false},
        {kLookedAt, false},        {kLookedAt + 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentCache::isSettled(c.changed, kLookedAt), c.settled) << c.changed - kLookedAt;
    }
}

TEST_F(FileSystemEngineTest, ALoadOvertakenByANewerRootIsDropped) {
    const auto other = dir / "Other";
    writeFile(root / "old.md", "");
    writeFile(other / "new.md", "");
    CountingExecutor counting(main);
    FileSystemEngine racing(indexer, io, cache, counting);

    racing.setRootURL(root);
    racing.setRootURL(other);
    ASSERT_TRUE(main.runUntil([&] { return counting.posted == 2 && racing.folderListingEpoch() == 1; }, 20s));
    main.runPending();
    EXPECT_EQ(racing.folderListingEpoch(), 1u) << "only the newer load completes";
    EXPECT_EQ(describeTree(*racing.rootItems()), "new.md \"new\" local\n");
    ASSERT_EQ(graph.indexings().size(), 1u);
    EXPECT_EQ(graph.indexings()[0].root, other);
}

// The index rebuilt right after a new root is set (as a folder change does) sees the new root's tree
// as loaded so far: nothing of the previous root is published under the new one.
TEST_F(FileSystemEngineTest, ANewRootEmptiesTheTreeUntilItsLoadPublishes) {
    const auto other = dir / "Other";
    writeFile(root / "old.md", "");
    writeFile(other / "new.md", "");
    engine.setRootURL(root);
    ASSERT_TRUE(main.runUntil([&] { return engine.folderListingEpoch() == 1; }, 20s));
    ASSERT_EQ(indexer.allDocuments()->size(), 1u);

    QSignalSpy items(&engine, &FileSystemEngine::rootItemsChanged);
    engine.setRootURL(other);
    indexer.rebuild(engine, other);
    EXPECT_TRUE(engine.rootItems()->empty());
    EXPECT_EQ(items.count(), 1);
    EXPECT_TRUE(indexer.allDocuments()->empty()) << "old.md published under the new root";
    ASSERT_TRUE(main.runUntil([&] { return engine.folderListingEpoch() == 2; }, 20s));
    EXPECT_EQ(describeTree(*engine.rootItems()), "new.md \"new\" local\n");

    engine.setRootURL(other);
    EXPECT_FALSE(engine.rootItems()->empty()) << "the same root keeps its tree while it loads again";
    ASSERT_TRUE(main.runUntil([&] { return engine.folderListingEpoch() == 3; }, 20s));
}

TEST(WorkspaceRelativePathTest, IsThePathBelowTheRoot) {
    struct Case {
        const char* url;
        const char* root;
        std::optional<std::string> relative;
    };
    const Case cases[] = {
        {"/w/notes/a.md", "/w", "notes/a.md"}, {"/w/notes/a.md", "/w/", "notes/a.md"},
        {"/w/./notes/../a.md", "/w", "a.md"},  {"/w", "/w", std::nullopt},
        {"/w/", "/w", std::nullopt},           {"/w2/a.md", "/w", std::nullopt},
        {"/a/bc", "/a/b", std::nullopt},       {"/elsewhere/a.md", "/w", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaceRelativePath(c.url, c.root), c.relative) << c.url << " " << c.root;
}

}  // namespace
