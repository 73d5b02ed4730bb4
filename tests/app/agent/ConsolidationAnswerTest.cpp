/*
 * Parses a memory consolidation answer into dated memory bullets and profile proposals, and writes
 * them through PersonalMemoryFiles into a temporary workspace using CoordinatedFileIO. Memory
 * writes merge into the existing file, or the template, and pass through trimMemoryText, which
 * caps bullets by count and by length. Proposals replace the pending JSON file. Failed reads or
 * writes are reported by a false return and leave the files as they were.
 */
#include "app/agent/memory/ConsolidationAnswer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/agent/memory/PersonalMemoryFiles.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/WorkspaceTemplates.h"
#include "corvane/base/Text.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/support/agent/LocalWorkspaceServices.h"

using namespace pimo;
using pimo::testing::readFile;
using pimo::testing::repeated;
using pimo::testing::writeFile;

namespace {

struct BulletCase {
    const char* name;
    std::string answer;
    std::vector<std::string> bullets;
};

struct CandidateCase {
    const char* name;
    std::string line;
    std::vector<ProfilePendingProposal> proposals;
};

class ConsolidationAnswerTest : public ::testing::Test {
protected:
    pimo::testing::LocalWorkspaceServices services_;
    // Both references bind into services_, which is declared first and so is built before them.
    const pimo::testing::TemporaryDirectory& workspace_ = services_.dir;
    CoordinatedFileIO& io_ = services_.io;

    std::filesystem::path memory() const { return PersonalMemoryFiles::memoryFile(workspace_.path()); }
    std::filesystem::path pending() const { return PersonalMemoryFiles::profilePendingFile(workspace_.path()); }
};

// Lines "- [2026-03-01] 要点 i" for i from `from` up to from + count - 1, each ending in a newline.
std::string numberedBullets(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += "- [2026-03-01] 要点 " + std::to_string(i) + "\n";
    return text;
}

// A "## memory" heading matches in any case, and its walk keeps only bullet lines, trimmed of
// indent, trailing spaces and "\r", until the next heading. Without that section, or with an empty
// one, every dated bullet anywhere is taken, and undated ones are skipped.
TEST_F(ConsolidationAnswerTest, MemoryBulletsComeFromTheMemorySectionOrElseFromDatedLines) {
    const std::vector<BulletCase> cases{
        {"heading in any case, walk stops at the next heading",
         "前言\n## Memory\n- [2026-03-04] 喜欢早起\n  - [2026-03-04] 周三开会  \n说明行\n- [2026-03-04] 在写周报\r\n"
         "## profile_candidates\n- name:小明 | reason:自称\n",
         {"- [2026-03-04] 喜欢早起", "- [2026-03-04] 周三开会", "- [2026-03-04] 在写周报"}},
        {"without the section, every dated line anywhere",
         "随便说说\n- 普通列表项\n- [2026-03-04] 甲\n## 其他\n   - [2026-03-05] 乙\n",
         {"- [2026-03-04] 甲", "- [2026-03-05] 乙"}},
        {"an empty section falls back too",
         "## memory\n\n## profile_candidates\n- [2026-03-04] 丙\n",
         {"- [2026-03-04] 丙"}},
        {"nothing usable", "没有要点", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConsolidationAnswer::parseMemoryBullets(c.answer), c.bullets) << c.name;
    }
}

TEST_F(ConsolidationAnswerTest, ProfileCandidatesNeedAFieldAndAValue) {
    const std::vector<CandidateCase> cases{
        {"the asked-for format", "- name:小明 | reason:对话中自称小明", {{"name", "小明", "对话中自称小明"}}},
        {"spaces around the parts", "-  goal : 考研 |  reason: 多次提到  ", {{"goal", "考研", "多次提到"}}},
        {"no bar: empty reason", "- job:工程师", {{"job", "工程师", ""}}},
        {"a short reason part leaves nothing", "- job:工程师 | why", {{"job", "工程师", ""}}},
        {"no colon", "- 只是一句话 | reason:无", {}},
        {"nothing before the colon", "- :值 | reason:无", {}},
        {"nothing after the colon", "- field: | reason:无", {}},
    };
    for (const auto& c : cases) {
        // Each line sits between a memory section and another section, so the trailing "- a:b"
        // checks that reading stops at the next heading.
        const std::string answer =
            "## memory\n- [2026-03-04] x\n## profile_candidates\n" + c.line + "\n## 结束\n- a:b\n";
        EXPECT_EQ(ConsolidationAnswer::parseProfileCandidates(answer), c.proposals) << c.name;
    }
    EXPECT_TRUE(ConsolidationAnswer::parseProfileCandidates("- name:小明 | reason:x").empty())
        << "proposals are read only inside their section";
}

// The cap is 40 bullets: 43 lose bullets 1 to 3, and every non-bullet line is kept ahead of the
// rest.
TEST_F(ConsolidationAnswerTest, TrimmingDropsTheOldestBulletsFirstAndKeepsEverythingElse) {
    // 40 stored bullets plus 3 new ones: the three oldest go.
    const std::string fortyThree = "---\nupdated: 2026-03-01\n---\n# 近期记忆\n" + numberedBullets(1, 43);
    const std::string trimmed = PersonalMemoryFiles::trimMemoryText(fortyThree);
    // The empty last line is a non-bullet line too, so it moves in front of the bullets.
    EXPECT_TRUE(
        corvane::text::startsWith(trimmed, "---\nupdated: 2026-03-01\n---\n# 近期记忆\n\n- [2026-03-01] 要点 4\n"))
        << trimmed.substr(0, 120);
    EXPECT_TRUE(corvane::text::endsWith(trimmed, "- [2026-03-01] 要点 43"));
    EXPECT_FALSE(corvane::text::contains(trimmed, "要点 3\n"));

    // A body of about 7000 characters, most of it in 30 long bullets: bullets go until it fits 6000,
    // non-bullet lines move in front and stay.
    std::string body = "* 星号要点也算\n" + repeated("说", 500) + "\n";
    for (int i = 0; i < 30; ++i) body += "- " + std::to_string(100 + i) + repeated("记", 208) + "\n";
    const std::string cut = PersonalMemoryFiles::trimMemoryText(body);
    EXPECT_LE(corvane::text::characterCount(cut), 6000u);
    EXPECT_TRUE(corvane::text::startsWith(cut, repeated("说", 500) + "\n")) << "non-bullet lines first";
    EXPECT_FALSE(corvane::text::contains(cut, "星号要点")) << "the oldest bullet went first";
    EXPECT_TRUE(corvane::text::contains(cut, "- 129")) << "the newest bullet stays";

    // A single 7000-character line has no bullet to drop, so it is returned over the cap.
    EXPECT_EQ(PersonalMemoryFiles::trimMemoryText(repeated("长", 7000)), repeated("长", 7000))
        << "non-bullet lines are never removed";
}

// Bullets are trimmed and given "- " when missing, then appended to the template because no memory
// file exists. The merged text equals trimMemoryText of template plus bullets; an empty list
// writes nothing.
TEST_F(ConsolidationAnswerTest, BulletsMergeIntoMemoryStartingFromTheTemplate) {
    ASSERT_TRUE(PersonalMemoryFiles::appendMemoryBullets(io_, workspace_.path(),
                                                         {"  [2026-03-04] 喜欢早起 ", "- [2026-03-04] 周三开会"}));
    const std::string merged = readFile(memory());
    EXPECT_TRUE(corvane::text::contains(merged, "- [2026-03-04] 喜欢早起\n- [2026-03-04] 周三开会"));
    EXPECT_EQ(merged, PersonalMemoryFiles::trimMemoryText(std::string(memoryTemplate()) +
                                                          "\n- [2026-03-04] 喜欢早起\n- [2026-03-04] 周三开会\n"));

    ASSERT_TRUE(PersonalMemoryFiles::appendMemoryBullets(io_, workspace_.path(), {}));
    EXPECT_EQ(readFile(memory()), merged) << "no bullets, no write";
}

// Bytes that are not UTF-8 make the merge fail with false, and the file keeps its bytes.
TEST_F(ConsolidationAnswerTest, AMemoryFileThatCannotBeReadIsLeftAloneAndReported) {
    const std::string undecodable = "# 记忆\n\xff\xfe 不是 UTF-8\n";
    writeFile(memory(), undecodable);
    EXPECT_FALSE(PersonalMemoryFiles::appendMemoryBullets(io_, workspace_.path(), {"[2026-03-04] 新要点"}));
    EXPECT_EQ(readFile(memory()), undecodable);
}

// Proposals are written in order as JSON, with field, proposedValue and reason each, and the time
// is stored in UTC with a Z suffix.
TEST_F(ConsolidationAnswerTest, ProposalsReplaceThePendingFile) {
    const auto now = pimo::testing::at("2026-03-05 21:14:03");
    ASSERT_TRUE(PersonalMemoryFiles::writeProfilePending({{"name", "小明", "自称"}, {"goal", "考研", ""}},
                                                         workspace_.path(), now));
    EXPECT_EQ(readFile(pending()),
              R"({"proposals":[{"field":"name","proposedValue":"小明","reason":"自称"},)"
              R"({"field":"goal","proposedValue":"考研","reason":""}],"updated":"2026-03-05T13:14:03Z"})");

    ASSERT_TRUE(PersonalMemoryFiles::writeProfilePending({}, workspace_.path(), now));
    EXPECT_TRUE(corvane::text::contains(readFile(pending()), "小明")) << "no proposals leave the file as it was";

    // A directory with a child now stands where the file goes, so the write cannot replace it and
    // returns false.
    std::filesystem::remove(pending());
    std::filesystem::create_directories(pending() / "blocked");
    EXPECT_FALSE(PersonalMemoryFiles::writeProfilePending({{"name", "小明", ""}}, workspace_.path(), now))
        << "a write that cannot land is reported";
}

}  // namespace
