#include "app/workspace/CurrentDocumentTracker.h"

#include <gtest/gtest.h>

using namespace pimo;

namespace {

class CurrentDocumentTrackerTest : public ::testing::Test {
protected:
    CurrentDocumentTracker tracker_;
};

PlannerDocument document(const char* path) {
    return PlannerDocument::make(path, "old", WorkspaceDownloadStatus::local);
}

TEST_F(CurrentDocumentTrackerTest, TakesANewBodyOnlyForTheCurrentDocument) {
    tracker_.updateBodyIfCurrent("new", "/w/a.md");
    EXPECT_FALSE(tracker_.currentDocument());
    EXPECT_FALSE(tracker_.currentBody()) << "without a current document nothing changes";

    tracker_.setCurrentDocument(document("/w/a.md"), "old");
    tracker_.updateBodyIfCurrent("other file", "/w/b.md");
    EXPECT_EQ(tracker_.currentBody(), "old");
    tracker_.updateBodyIfCurrent("new", "/w/a.md");
    EXPECT_EQ(tracker_.currentBody(), "new");
    const auto current = tracker_.currentDocument();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, "/w/a.md");
}

}  // namespace
