#include "app/knowledge/KnowledgeGraphItemIdentity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

using namespace pimo;

namespace {

// A pass keeps what it read of a file, or listed of a folder, only while the item's identity is
// the same; an identity is kept only when the item was stamped before the clock tick the pass
// started to look at it in. A change made within that tick, after the look, stamps the item with
// the same times, so an item made or rewritten in the tick of its look is looked at again by the
// next pass.
TEST(KnowledgeGraphItemIdentityTest, TrustedOnlyWhenStampedBeforeTheTickOfTheLook) {
    const timespec before{1700000000, 500'000'000};
    const timespec earlier{1700000000, 499'999'999};
    const struct {
        const char* name;
        timespec modified;
        timespec changed;
        bool trusted;
    } cases[] = {
        {"stamped before the tick", earlier, earlier, true},
        {"written in the tick", before, before, false},
        {"modified in the tick", before, earlier, false},
        {"its status changed in the tick", earlier, before, false},
        {"modified after the look began", {1700003600, 0}, earlier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat status {};
        status.st_dev = 7;
        status.st_ino = 42;
        status.st_size = 12;
        status.st_mtim = c.modified;
        status.st_ctim = c.changed;

        const auto identity = KnowledgeGraphItemIdentity::trusted(status, before);

        EXPECT_EQ(identity.has_value(), c.trusted);
        if (identity) {
            EXPECT_EQ(*identity, KnowledgeGraphItemIdentity::of(status));
        }
    }
}

}  // namespace
