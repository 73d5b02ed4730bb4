/*
 * Tests ConfinedRoot, which carries out file operations relative to an opened folder and refuses
 * any path or link that resolves outside it. The fixture builds a Workspace full of links that
 * stay inside, climb out, loop or dangle, next to an Outside folder. Each test runs reads,
 * listings, writes, moves, copies or removals through the workspace and turns failures into short
 * names with outcome. It then confirms through AccessProbe and a listing that Outside saw no
 * access and still holds its one file. Further tests cover a mount inside the folder, links
 * swapped in during operations, and a kernel without openat2.
 */
#include "corvane/base/ConfinedRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corvane/base/ConfinementError.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/SwapRace.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/WithoutOpenat2.h"

using corvane::ConfinedRoot;
using corvane::ConfinementError;
using pimo::testing::AccessProbe;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

namespace fs = std::filesystem;
using FinalLink = ConfinedRoot::FinalLink;

// Ends in a newline, so these bytes, if read by mistake, never equal the "outside" that outcome
// returns for a refusal.
const std::string kSecret = "outside\n";

// What an operation gave: its result, or the error it failed with ("outside" for a refusal of the
// confinement, else the errno's name).
template <class Operation>
std::string outcome(Operation operation) {
    // The operation must return std::string. The confinement's own error code is checked before
    // errno values. Any other error falls back to what(), which fails the comparison but shows a
    // readable message.
    try {
        return operation();
    } catch (const std::system_error& failure) {
        if (failure.code() == ConfinementError::outsideRoot) return "outside";
        switch (failure.code().value()) {
            case ENOENT: return "ENOENT";
            case ENOTDIR: return "ENOTDIR";
            case ELOOP: return "ELOOP";
            case EISDIR: return "EISDIR";
            case EINVAL: return "EINVAL";
            case EEXIST: return "EEXIST";
            case EBUSY: return "EBUSY";
            default: return failure.what();
        }
    }
}

// A folder "Workspace" with links of every kind, beside a folder "Outside" that nothing done through
// the workspace may touch. The probe watches Outside from the end of the set-up.
class ConfinedRootTest : public ::testing::Test {
protected:
    TemporaryDirectory dir_;
    // Members initialise in declaration order, so dir_ must precede base_, and base_ must precede
    // the paths built on it. Making the path canonical keeps the absolute links and the expected
    // paths free of any link above the temporary directory.
    fs::path base_ = fs::canonical(dir_.path());
    fs::path root_ = base_ / "Workspace";
    fs::path outside_ = base_ / "Outside";

    // Each link covers one resolution case. There are relative and absolute links into notes, and
    // notes/up leads back to the root. loop is a folder link to itself. Several routes lead to
    // Outside: absolute, relative, through a folder link, two levels up from notes, and by
    // climbing past the root. There is also the cycle c1/c2, dangling links inside and outside,
    // and magic.md, which reaches Outside through /proc/self/root.
    ConfinedRootTest() {
        writeFile(outside_ / "secret.md", kSecret);
        writeFile(root_ / "notes" / "a.md", "alpha");
        fs::create_symlink("notes/a.md", root_ / "relative-in.md");
        fs::create_symlink(root_ / "notes" / "a.md", root_ / "absolute-in.md");
        fs::create_directory_symlink(root_ / "notes", root_ / "absolute-dir");
        fs::create_directory_symlink("..", root_ / "notes" / "up");
        fs::create_directory_symlink(".", root_ / "loop");
        fs::create_symlink(outside_ / "secret.md", root_ / "absolute-out.md");
        fs::create_symlink("../Outside/secret.md", root_ / "relative-out.md");
        fs::create_directory_symlink(outside_, root_ / "out");
        fs::create_directory_symlink("../../Outside", root_ / "notes" / "deep-out");
        // From the root, notes then up returns to the root, notes then up returns again, and ..
        // lands on base_, so climbs-out/Outside is the Outside folder.
        fs::create_symlink("notes/up/notes/up/..", root_ / "climbs-out");
        fs::create_symlink("c2", root_ / "c1");
        fs::create_symlink("c1", root_ / "c2");
        fs::create_symlink("notes/missing.md", root_ / "dangling-in.md");
        fs::create_symlink(outside_ / "missing.md", root_ / "dangling-out.md");
        fs::create_symlink("/proc/self/root/" + (outside_ / "secret.md").string(), root_ / "magic.md");
    }

    ConfinedRoot root() { return ConfinedRoot::open(root_); }
    std::vector<std::string> outsideNames() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Used last in each test: the probe must have recorded nothing, and Outside must still hold
    // only secret.md with its original bytes.
    void expectOutsideUntouched(AccessProbe& probe) {
        EXPECT_EQ(probe.events(), std::vector<std::string>{});
        EXPECT_EQ(outsideNames(), std::vector<std::string>{"secret.md"});
        EXPECT_EQ(readFile(outside_ / "secret.md"), kSecret);
    }
};

TEST_F(ConfinedRootTest, ReadsThroughLinksThatStayInsideAndRefusesEveryWayOut) {
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);
    struct Case {
        std::string path;
        std::string expected;
    };
    // Paths that stay inside read alpha however they get there, including an absolute path into
    // the root, doubled separators, and climbs through up and loop. Every route to Outside gives
    // the confinement error, even dangling-out.md, whose target is missing.
    const std::vector<Case> cases = {
        {"notes/a.md", "alpha"},
        {(root_ / "notes/a.md").string(), "alpha"},
        {"./notes//a.md", "alpha"},
        {"relative-in.md", "alpha"},
        {"absolute-in.md", "alpha"},
        {"absolute-dir/a.md", "alpha"},
        {"notes/up/notes/a.md", "alpha"},
        {"loop/loop/notes/a.md", "alpha"},
        {"absolute-dir/up/absolute-in.md", "alpha"},
        {"notes/../notes/a.md", "alpha"},
        {"absolute-out.md", "outside"},
        {"relative-out.md", "outside"},
        {"out/secret.md", "outside"},
        {"notes/deep-out/secret.md", "outside"},
        {"climbs-out/Outside/secret.md", "outside"},
        {"../Outside/secret.md", "outside"},
        {"notes/up/../Outside/secret.md", "outside"},
        {(outside_ / "secret.md").string(), "outside"},
        {(root_ / "../Outside/secret.md").string(), "outside"},
        {"dangling-out.md", "outside"},
        {"magic.md", "outside"},
        {"c1", "ELOOP"},
        {"dangling-in.md", "ENOENT"},
        {"notes/a.md/x", "ENOTDIR"},
        {"notes", "EISDIR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { return folder.read(c.path); }), c.expected) << c.path;
    }
    expectOutsideUntouched(probe);
}

// Text for the readers that want nothing else: valid UTF-8 of a regular file within a size limit,
// never blocking on a pipe.
TEST_F(ConfinedRootTest, ReadsUtf8TextOfRegularFilesWithinALimit) {
    // bad.md holds bytes that are not valid UTF-8. pipe.md is a FIFO with no writer, which a plain
    // open for reading would wait on.
    writeFile(root_ / "bad.md", "\xff\xfe");
    writeFile(root_ / "big.md", std::string(100, 'x'));
    ASSERT_EQ(::mkfifo((root_ / "pipe.md").c_str(), 0600), 0);
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);
    EXPECT_EQ(folder.readUtf8("relative-in.md", 1024), "alpha");
    EXPECT_EQ(folder.readUtf8("big.md", 100), std::string(100, 'x'));
    // Confinement, bad encoding, a non-regular file and absence all give nullopt rather than an
    // exception.
    for (const std::string path : {"absolute-out.md", "relative-out.md", "bad.md", "pipe.md", "notes", "missing.md"}) {
        EXPECT_EQ(folder.readUtf8(path, 1024), std::nullopt) << path;
    }
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail a limit of 99.
    EXPECT_EQ(folder.readUtf8("big.md", 99), std::nullopt);
    expectOutsideUntouched(probe);
}

TEST_F(ConfinedRootTest, ListsStatsAndTellsWherePathsLead) {
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);
    std::vector<std::string> names;
    // The listed folder is reached through a link, but its entries are not followed: deep-out and
    // up are links to folders and still do not report isDirectory.
    for (const auto& entry : folder.list("absolute-dir")) names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.md", "deep-out", "up"}));
    EXPECT_EQ(outcome([&] { return std::to_string(folder.list("out").size()); }), "outside");

    // status follows the final link by default. actOnLink reports the link itself, which is why
    // absolute-out.md can be examined as a link while following it is refused.
    const auto target = folder.status("absolute-in.md");
    const auto inLink = folder.status("absolute-in.md", FinalLink::actOnLink);
    const auto outLink = folder.status("absolute-out.md", FinalLink::actOnLink);
    ASSERT_TRUE(target && inLink && outLink);
    EXPECT_TRUE(S_ISREG(target->st_mode));
    EXPECT_TRUE(S_ISLNK(inLink->st_mode));
    EXPECT_TRUE(S_ISLNK(outLink->st_mode));
    // Absent paths and a file used as a folder give an empty optional, while following a link out
    // still throws.
    EXPECT_FALSE(folder.status("missing.md"));
    EXPECT_FALSE(folder.status("notes/a.md/x"));
    EXPECT_EQ(outcome([&] { return std::to_string(folder.status("absolute-out.md").value().st_size); }), "outside");
    using Presence = ConfinedRoot::Presence;
    // presence answers outside instead of throwing, and the cycle c1 counts as absent.
    EXPECT_EQ(folder.presence("absolute-in.md"), Presence::present);
    EXPECT_EQ(folder.presence("absolute-out.md"), Presence::outside);
    EXPECT_EQ(folder.presence("absolute-out.md", FinalLink::actOnLink), Presence::present);
    EXPECT_EQ(folder.presence("dangling-in.md"), Presence::absent);
    EXPECT_EQ(folder.presence("c1"), Presence::absent);
    EXPECT_TRUE(folder.isFolder("absolute-dir"));
    // The empty path names the root itself.
    EXPECT_TRUE(folder.isFolder(""));
    EXPECT_FALSE(folder.isFolder("out"));
    EXPECT_FALSE(folder.isFolder("notes/a.md"));

    struct Case {
        std::string path;
        FinalLink finalLink;
        bool leadsOutside;
    };
    // Works for paths not yet created, such as new/deeper/n.md. With actOnLink, the last component
    // is the link itself, so absolute-out.md and out stay inside. out/secret.md still leads out
    // because out is not the last component.
    const std::vector<Case> cases = {
        {"notes/a.md", FinalLink::follow, false},
        {"new/deeper/n.md", FinalLink::follow, false},
        {"absolute-dir/new/n.md", FinalLink::follow, false},
        {"dangling-in.md", FinalLink::follow, false},
        {"absolute-out.md", FinalLink::follow, true},
        {"absolute-out.md", FinalLink::actOnLink, false},
        {"out", FinalLink::actOnLink, false},
        {"out/secret.md", FinalLink::actOnLink, true},
        {"out/new/deeper.md", FinalLink::follow, true},
        {"dangling-out.md", FinalLink::follow, true},
        {"dangling-out.md/new.md", FinalLink::follow, true},
        {(outside_ / "new.md").string(), FinalLink::follow, true},
    };
    for (const auto& c : cases) EXPECT_EQ(folder.leadsOutside(c.path, c.finalLink), c.leadsOutside) << c.path;
    expectOutsideUntouched(probe);
}

TEST_F(ConfinedRootTest, NamesPathsRelativeToTheFolderByItsPathOrItsCanonicalPath) {
    fs::create_directory_symlink(root_, base_ / "alias");
    // Opened through the alias with a trailing ".", the folder keeps the alias as its path, and
    // relativePathOf also accepts the canonical root_.
    const ConfinedRoot folder = ConfinedRoot::open(base_ / "alias/.");
    EXPECT_EQ(folder.path(), base_ / "alias");
    EXPECT_EQ(folder.relativePathOf(base_ / "alias/notes/a.md"), fs::path("notes/a.md"));
    EXPECT_EQ(folder.relativePathOf(root_ / "notes/./a.md"), fs::path("notes/a.md"));
    EXPECT_EQ(folder.relativePathOf(base_ / "alias"), fs::path());
    // A relative argument is taken as relative to the folder.
    EXPECT_EQ(folder.relativePathOf("./notes/a.md"), fs::path("notes/a.md"));
    // alias2 begins with the same characters as alias but is a different component, so it is not
    // inside.
    EXPECT_EQ(folder.relativePathOf(base_ / "alias2/a.md"), std::nullopt);
    EXPECT_EQ(folder.relativePathOf(outside_ / "secret.md"), std::nullopt);
    // alias/.. climbs to base_, so this path leaves the folder.
    EXPECT_EQ(folder.relativePathOf(base_ / "alias/../Outside/secret.md"), std::nullopt);
    // An absolute link naming the folder by the path it was opened with stays inside as well.
    fs::create_symlink(base_ / "alias/notes/a.md", root_ / "through-alias.md");
    EXPECT_EQ(folder.read("through-alias.md"), "alpha");
    // Opened by its canonical path, the folder does not know the other name: the link leads out.
    EXPECT_EQ(outcome([&] { return root().read("through-alias.md"); }), "outside");
}

TEST_F(ConfinedRootTest, WritesAndMakesFoldersOnlyInside) {
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);
    // Writing through a link replaces the file it leads to and leaves the link in place.
    folder.writeAtomically("relative-in.md", "through a relative link");
    EXPECT_EQ(readFile(root_ / "notes/a.md"), "through a relative link");
    EXPECT_TRUE(fs::is_symlink(root_ / "relative-in.md"));
    folder.writeAtomically("absolute-dir/b.md", "b");
    // A dangling link that stays inside gets its target created.
    folder.writeAtomically("dangling-in.md", "made through a dangling link");
    EXPECT_EQ(readFile(root_ / "notes/missing.md"), "made through a dangling link");
    folder.createFolders("absolute-dir/new/deeper");
    // notes/up is the root, so made appears at the top. Creating a folder that already exists,
    // such as notes, is no error.
    folder.createFolders("notes/up/made");
    folder.createFolders("notes");
    EXPECT_TRUE(fs::is_directory(root_ / "notes/new/deeper"));
    EXPECT_TRUE(fs::is_directory(root_ / "made"));
    EXPECT_EQ(readFile(root_ / "notes/b.md"), "b");

    // Each of these resolves, through some link or climb, to a place in Outside.
    for (const std::string path : {"absolute-out.md", "relative-out.md", "out/new.md", "notes/deep-out/new.md",
                                   "dangling-out.md", "../Outside/new.md", "magic.md"}) {
        EXPECT_EQ(outcome([&] {
                      folder.writeAtomically(path, "x");
                      return std::string("written");
                  }),
                  "outside")
            << path;
    }
    for (const std::string path : {"out/made", "dangling-out.md/made", "notes/deep-out/made/deeper"}) {
        EXPECT_EQ(outcome([&] {
                      folder.createFolders(path);
                      return std::string("made");
                  }),
                  "outside")
            << path;
    }
    // A file in the middle of the path gives ENOTDIR rather than the confinement error.
    EXPECT_EQ(outcome([&] {
                  folder.createFolders("notes/a.md/x");
                  return std::string("made");
              }),
              "ENOTDIR");
    expectOutsideUntouched(probe);
}

TEST_F(ConfinedRootTest, RemovesAndMovesItemsThemselvesNeverWhatLinksLeadTo) {
    writeFile(root_ / "tree" / "inner" / "t.md", "t");
    fs::create_directory_symlink(outside_, root_ / "tree" / "inner" / "out");
    writeFile(root_ / "b.md", "b");
    writeFile(root_ / "kept" / "k.md", "k");
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);

    // The destination's parent may be reached through a link that stays inside; notes/up is the
    // root here.
    folder.moveWithoutReplacing("kept", "notes/up/moved-folder");
    EXPECT_EQ(readFile(root_ / "moved-folder" / "k.md"), "k");
    EXPECT_FALSE(fs::exists(root_ / "kept"));
    // Removing a link deletes only the link. tree holds a link to Outside, and removing tree
    // deletes just that link, as expectOutsideUntouched confirms.
    folder.remove("absolute-out.md");
    folder.remove("tree");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "absolute-out.md")));
    EXPECT_FALSE(fs::exists(root_ / "tree"));
    // Moving a link moves the link itself, keeping its absolute target text.
    folder.moveWithoutReplacing("out", "moved-out");
    EXPECT_EQ(fs::read_symlink(root_ / "moved-out"), outside_);
    folder.moveWithoutReplacing("absolute-dir/a.md", "notes/up/a-moved.md");
    EXPECT_EQ(readFile(root_ / "a-moved.md"), "alpha");

    const auto refused = [&](auto operation) {
        return outcome([&] {
            operation();
            return std::string("done");
        });
    };
    EXPECT_EQ(refused([&] { folder.remove("moved-out/secret.md"); }), "outside");
    EXPECT_EQ(refused([&] { folder.remove(outside_ / "secret.md"); }), "outside");
    // The empty path is the root, which cannot be removed.
    EXPECT_EQ(refused([&] { folder.remove(""); }), "EBUSY");
    EXPECT_EQ(refused([&] { folder.moveWithoutReplacing("moved-out/secret.md", "stolen.md"); }), "outside");
    EXPECT_EQ(refused([&] { folder.moveWithoutReplacing("b.md", "moved-out/b.md"); }), "outside");
    // Nothing is replaced: an existing file or folder at the destination gives EEXIST.
    EXPECT_EQ(refused([&] { folder.moveWithoutReplacing("b.md", "a-moved.md"); }), "EEXIST");
    EXPECT_EQ(refused([&] { folder.moveWithoutReplacing("b.md", "notes"); }), "EEXIST");
    EXPECT_EQ(refused([&] { folder.moveWithoutReplacing("missing.md", "x.md"); }), "ENOENT");
    // The sources of the refused moves are intact.
    EXPECT_EQ(readFile(root_ / "b.md"), "b");
    EXPECT_EQ(readFile(root_ / "a-moved.md"), "alpha");
    expectOutsideUntouched(probe);
}

TEST_F(ConfinedRootTest, CopiesItemsWithoutEverReplacingOrLeavingThem) {
    writeFile(root_ / "tree" / "inner" / "t.md", "t");
    fs::create_symlink("t.md", root_ / "tree" / "inner" / "link");
    fs::create_directory_symlink(outside_, root_ / "tree" / "out");
    fs::permissions(root_ / "tree" / "inner" / "t.md", fs::perms(0640));
    writeFile(root_ / "b.md", "b");
    writeFile(root_ / "taken.md", "taken");
    writeFile(root_ / "nested" / "deeper" / "x.md", "x");
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);

    // Copies the tree recursively, keeping file modes and copying every link as a link with its
    // own target text, even the link to Outside.
    folder.copyWithoutReplacing("tree", "notes/tree");
    EXPECT_EQ(readFile(root_ / "notes/tree/inner/t.md"), "t");
    EXPECT_EQ(fs::status(root_ / "notes/tree/inner/t.md").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::read_symlink(root_ / "notes/tree/inner/link"), "t.md");
    EXPECT_EQ(fs::read_symlink(root_ / "notes/tree/out"), outside_) << "a link is copied as itself";
    EXPECT_EQ(readFile(root_ / "tree/inner/t.md"), "t") << "the source stays";
    folder.copyWithoutReplacing("b.md", "notes/up/b-copy.md");
    EXPECT_EQ(readFile(root_ / "b-copy.md"), "b");

    const auto refused = [&](auto operation) {
        return outcome([&] {
            operation();
            return std::string("done");
        });
    };
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("b.md", "taken.md"); }), "EEXIST");
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("tree", "notes"); }), "EEXIST");
    // The empty destination is the root, which exists.
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("b.md", ""); }), "EEXIST");
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("out/secret.md", "stolen.md"); }), "outside");
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("b.md", "out/b.md"); }), "outside");
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("missing.md", "x.md"); }), "ENOENT");
    // A folder cannot be copied into itself at any depth, and the root cannot be a source.
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("nested", "nested/deeper/nested"); }), "EINVAL");
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("nested", "nested/copy"); }), "EINVAL");
    EXPECT_EQ(refused([&] { folder.copyWithoutReplacing("", "notes/all"); }), "EINVAL");
    // The FIFO makes the copy of nested fail. Only failure is required, whatever the error.
    ASSERT_EQ(::mkfifo((root_ / "nested" / "z-pipe").c_str(), 0600), 0);
    EXPECT_NE(refused([&] { folder.copyWithoutReplacing("nested", "half"); }), "done");
    EXPECT_FALSE(fs::exists(root_ / "half")) << "a copy that fails part way is removed";
    EXPECT_EQ(readFile(root_ / "taken.md"), "taken");
    // None of the refused copies left anything behind.
    EXPECT_FALSE(fs::exists(root_ / "nested/deeper/nested"));
    EXPECT_FALSE(fs::exists(root_ / "nested/copy"));
    EXPECT_FALSE(fs::exists(root_ / "notes/all"));
    expectOutsideUntouched(probe);
}

// A file system mounted inside the folder: a move onto it copies, never replaces, and removes the
// source only after a complete copy. Needs the right to mount, which a test machine may not give.
TEST_F(ConfinedRootTest, MovesAcrossFileSystemsInsideTheFolderByCopying) {
    // Mounting needs a privilege, so without it the test is skipped rather than failed.
    fs::create_directories(root_ / "mounted");
    if (::mount("tmpfs", (root_ / "mounted").c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    writeFile(root_ / "folder" / "inner.md", "inner");
    fs::create_symlink("inner.md", root_ / "folder" / "link");
    fs::create_directory_symlink(outside_, root_ / "folder" / "out");
    writeFile(root_ / "a.md", "a");
    writeFile(root_ / "mounted" / "a.md", "taken");
    {
        // Scoped so that the ConfinedRoot and the probe are destroyed before the umount below.
        const ConfinedRoot folder = root();
        AccessProbe probe(outside_);
        EXPECT_EQ(outcome([&] {
                      // mounted/a.md exists, so even a move across file systems refuses to replace
                      // it.
                      folder.moveWithoutReplacing("a.md", "mounted/a.md");
                      return std::string("moved");
                  }),
                  "EEXIST");
        // The move across file systems copies the folder, keeps its links as links, and removes
        // the source after the copy.
        folder.moveWithoutReplacing("folder", "mounted/folder");
        EXPECT_FALSE(fs::exists(root_ / "folder"));
        EXPECT_EQ(readFile(root_ / "mounted/folder/inner.md"), "inner");
        EXPECT_EQ(fs::read_symlink(root_ / "mounted/folder/link"), "inner.md");
        EXPECT_EQ(fs::read_symlink(root_ / "mounted/folder/out"), outside_);
        EXPECT_EQ(readFile(root_ / "a.md"), "a");
        EXPECT_EQ(readFile(root_ / "mounted/a.md"), "taken");
        expectOutsideUntouched(probe);
    }
    ::umount((root_ / "mounted").c_str());
}

// Another thread swaps a folder of the workspace with a link to Outside (and back) as fast as it
// can, while every kind of operation runs through that folder. Whatever each operation gives,
// nothing outside is ever opened, read, written, created or removed.
TEST_F(ConfinedRootTest, LinksSwappedInWhileOperationsRunNeverLeadOut) {
    fs::create_directories(root_ / "dir");
    fs::create_directory_symlink(outside_, root_ / "swap");
    const ConfinedRoot folder = root();
    AccessProbe probe(outside_);

    // Errors are expected while the folder flips, so attempt swallows them; only access to Outside
    // counts.
    const auto attempt = [](auto operation) {
        try {
            operation();
        } catch (const std::system_error&) {
        }
    };
    // Runs the swap against the operations, and gives false when either one hung, as the message
    // below states.
    const bool raced = pimo::testing::raceAgainstSwaps(
        100,
        [&] {
            ::syscall(SYS_renameat2, AT_FDCWD, (root_ / "dir").c_str(), AT_FDCWD, (root_ / "swap").c_str(),
                      RENAME_EXCHANGE);
        },
        [&](int i) {
            // Names cycle over eight files, so writes, reads and moves keep meeting names that
            // already exist.
            const std::string name = "f" + std::to_string(i % 8) + ".md";
            attempt([&] { folder.writeAtomically("dir/" + name, "x"); });
            attempt([&] { (void)folder.read("dir/" + name); });
            attempt([&] { folder.createFolders("dir/sub/deeper"); });
            attempt([&] { (void)folder.list("dir/sub"); });
            attempt([&] { folder.moveWithoutReplacing("dir/" + name, "dir/sub/" + name); });
            attempt([&] { folder.remove("dir/sub"); });
            attempt([&] { (void)folder.status("dir/" + name); });
        });
    EXPECT_TRUE(raced) << "the operations or the swaps hung";
    expectOutsideUntouched(probe);
}

// On a kernel without openat2 (here: a child process whose seccomp filter makes the call unknown),
// opening a confined folder fails clearly instead of falling back to unconfined access.
TEST(ConfinedRootKernelTest, RefusesWhereTheKernelCannotConfine) {
    TemporaryDirectory dir;
    // The lambda's return value becomes the status. 0 requires the specific unsupportedKernel
    // code, so any other error or a successful open fails the test.
    const int status = pimo::testing::runWithoutOpenat2([&] {
        try {
            (void)ConfinedRoot::open(dir.path());
        } catch (const std::system_error& failure) {
            return failure.code() == ConfinementError::unsupportedKernel ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(status, 0) << "1: another error, 2: opened";
}

}  // namespace
