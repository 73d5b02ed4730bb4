/*
 * Tests that CurrentDocumentTracker takes a new body only when the given path is the current
 * document's id, and that documentDidUpdate posts the path and new body whether or not a current
 * document is set. The fixture subscribes to pimoCurrentDocumentDidUpdate up front, so every
 * notification the tracker posts lands in posted_.
 */
#include "app/workspace/CurrentDocumentTracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/workspace/NotificationNames.h"
#include "platform/NotificationCenter.h"

using namespace pimo;

namespace {

// Members initialize in declaration order, so center_ must come before tracker_ and observing_,
// which both use it.
class CurrentDocumentTrackerTest : public ::testing::Test {
protected:
    platform::NotificationCenter center_;
    CurrentDocumentTracker tracker_{center_};
    std::vector<platform::Notification> posted_;
    platform::Subscription observing_ =
        center_.addObserver(std::string(notification_names::pimoCurrentDocumentDidUpdate),
                            [this](const platform::Notification& notification) { posted_.push_back(notification); });
};

// The body "old" matches the body handed to setCurrentDocument, so a later change of currentBody
// is plainly visible.
PlannerDocument document(const char* path) {
    return PlannerDocument::make(path, "old", WorkspaceDownloadStatus::local);
}

TEST_F(CurrentDocumentTrackerTest, TakesANewBodyOnlyForTheCurrentDocument) {
    tracker_.updateBodyIfCurrent("new", "/w/a.md");
    EXPECT_FALSE(tracker_.currentDocument());
    EXPECT_FALSE(tracker_.currentBody()) << "without a current document nothing changes";

    tracker_.setCurrentDocument(document("/w/a.md"), "old");
    // "/w/b.md" is not the current id, so the body stays "old".
    tracker_.updateBodyIfCurrent("other file", "/w/b.md");
    EXPECT_EQ(tracker_.currentBody(), "old");
    tracker_.updateBodyIfCurrent("new", "/w/a.md");
    EXPECT_EQ(tracker_.currentBody(), "new");
    const auto current = tracker_.currentDocument();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, "/w/a.md");
    EXPECT_TRUE(posted_.empty()) << "taking a body alone posts nothing";
}

TEST_F(CurrentDocumentTrackerTest, EveryUpdatePostsTheDocumentAndItsBody) {
    tracker_.documentDidUpdate("/w/a.md", "first");  // no current document: still posted
    tracker_.setCurrentDocument(document("/w/a.md"), "old");
    tracker_.documentDidUpdate("/w/a.md", "second");
    EXPECT_EQ(tracker_.currentBody(), "second");

    // Exactly two: one per documentDidUpdate call, so setCurrentDocument posts nothing.
    ASSERT_EQ(posted_.size(), 2u);
    for (const auto& notification : posted_) {
        EXPECT_FALSE(notification.object.has_value());
        EXPECT_EQ(std::any_cast<std::filesystem::path>(notification.userInfo.at("documentID")), "/w/a.md");
        // Only documentID and newBody are carried; the notification's object stays empty.
        EXPECT_EQ(notification.userInfo.size(), 2u);
    }
    EXPECT_EQ(std::any_cast<std::string>(posted_[0].userInfo.at("newBody")), "first");
    EXPECT_EQ(std::any_cast<std::string>(posted_[1].userInfo.at("newBody")), "second");
}

}  // namespace
