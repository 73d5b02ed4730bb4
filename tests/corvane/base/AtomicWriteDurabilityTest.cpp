#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "corvane/base/ConfinedRoot.h"
#include "corvane/base/FileDescriptor.h"
#include "corvane/base/RegularFile.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/DurabilityProbe.h"

using pimo::testing::DurabilityProbe;
using pimo::testing::entryNames;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

namespace fs = std::filesystem;

// The writers that replace a file atomically, each writing `bytes` to notes/plan.md below `root`.
struct DurableWriter {
    const char* name;
    std::function<void(const fs::path& root, std::string_view bytes)> write;
};

const DurableWriter kWriters[] = {
    {"nameless file",
     [](const fs::path& root, std::string_view bytes) {
         corvane::regular_file::writeAtomically(root / "notes/plan.md", bytes);
     }},
    {"named temporary",
     [](const fs::path& root, std::string_view bytes) {
         const corvane::FileDescriptor folder(::open((root / "notes").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
         corvane::regular_file::writeThroughNamedTemporary(folder.get(), "plan.md", bytes);
     }},
    {"confined folder",
     [](const fs::path& root, std::string_view bytes) {
         corvane::ConfinedRoot::open(root).writeAtomically("notes/plan.md", bytes);
     }},
};

const DurableWriter& writer(std::string_view name) {
    return *std::find_if(std::begin(kWriters), std::end(kWriters), [&](const auto& w) { return w.name == name; });
}

}  // namespace

// A write is durable only when the new data reaches the disk before its name does, and the folder
// holding the name after: otherwise a crash can bring back an empty or cut-short file under the name.
TEST(AtomicWriteDurabilityTest, DataIsSyncedBeforeTheNameAndTheFolderAfterIt) {
    struct Case {
        const char* writer;
        bool replacing;
        std::vector<std::string> steps;
    };
    const std::vector<std::string> nameless = {"sync data", "link plan.md", "sync folder"};
    const std::vector<std::string> namelessOverOld = {"sync data", "link temporary", "rename temporary to plan.md",
                                                      "sync folder"};
    const std::vector<std::string> named = {"sync data", "rename temporary to plan.md", "sync folder"};
    const Case cases[] = {
        {"nameless file", false, nameless},   {"nameless file", true, namelessOverOld},
        {"named temporary", false, named},    {"named temporary", true, named},
        {"confined folder", false, nameless}, {"confined folder", true, namelessOverOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + (c.replacing ? ", replacing" : ", new file"));
        TemporaryDirectory dir;
        fs::create_directories(dir / "notes");
        if (c.replacing) writeFile(dir / "notes/plan.md", "old plan");
        const std::string bytes(10000, 'n');
        DurabilityProbe probe;
        writer(c.writer).write(dir.path(), bytes);
        EXPECT_EQ(probe.steps(dir / "notes/plan.md"), c.steps);
        EXPECT_EQ(readFile(dir / "notes/plan.md"), bytes);
    }
}

// A disk that cannot take the data fails the write before the new file gets any name: the old file
// stays as it was and no temporary file is left behind.
TEST(AtomicWriteDurabilityTest, AFailingDataSyncFailsTheWriteAndKeepsTheOldFile) {
    for (const DurableWriter& w : kWriters) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (replacing ? ", replacing" : ", new file"));
            TemporaryDirectory dir;
            fs::create_directories(dir / "notes");
            if (replacing) writeFile(dir / "notes/plan.md", "old plan");
            DurabilityProbe probe(EIO);
            try {
                w.write(dir.path(), "new plan");
                ADD_FAILURE() << "the write succeeded";
            } catch (const std::system_error& failure) {
                EXPECT_EQ(failure.code().value(), EIO);
            }
            EXPECT_EQ(probe.steps(dir / "notes/plan.md"), std::vector<std::string>{"fail data sync"});
            EXPECT_EQ(entryNames(dir / "notes"),
                      replacing ? std::vector<std::string>{"plan.md"} : std::vector<std::string>{});
            if (replacing) {
                EXPECT_EQ(readFile(dir / "notes/plan.md"), "old plan");
            }
        }
    }
}
