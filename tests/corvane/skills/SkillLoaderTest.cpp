/*
 * Checks how AgentSkillLoader turns a skills folder into AgentSkill records: which subfolders
 * count as skills, how SkillFrontMatter reads the description from SKILL.md, that the name always
 * comes from the folder, and what is logged under the "skill" category. Most cases build a
 * throwaway folder with writeSkill, call the static listSkills on it and inspect the result. One
 * case uses loadSkills on a fixture; it takes the agent folder and finds skills in its skills
 * subfolder. LogCapture collects log records for the length of a test so messages and levels can
 * be compared.
 */
#include <gtest/gtest.h>

#include "corvane/skills/AgentSkillLoader.h"
#include "corvane/skills/SkillFrontMatter.h"
#include "tests/corvane/skills/SkillsTesting.h"
#include "tests/support/base/LogCapture.h"

using corvane::AgentSkill;
using corvane::AgentSkillLoader;
using corvane::SkillFrontMatter;
using pimo::testing::TemporaryDirectory;
using skills_testing::writeSkill;

namespace {

// Writes one SKILL.md into a fresh skills/demo folder and returns the description the loader gives
// it. The "<no skill>" marker separates a file the loader rejects from one whose description falls
// back to kDefault.
std::string descriptionOf(const std::string& skillFile) {
    TemporaryDirectory folder;
    writeSkill(folder / "skills", "demo", skillFile);
    auto skills = AgentSkillLoader::listSkills(folder / "skills");
    return skills.size() == 1 ? skills[0].description : "<no skill>";
}

// Fallback description for the folder named demo when front matter gives no non-empty description;
// the name in it is the folder name.
constexpr const char* kDefault = "Skill 'demo' (no description provided in SKILL.md).";

}  // namespace

TEST(SkillLoaderTest, OnlyVisibleFoldersWithASkillFileAreSkills) {
    // loadSkills is given the agent folder, not its skills subfolder, so the expected root is
    // agent-folder/skills/pdf. The whole record is compared, including the description read from
    // front matter.
    auto skills = AgentSkillLoader{skills_testing::fixture("agent-folder")}.loadSkills();

    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0],
              (AgentSkill{"pdf", "读取与生成 PDF 文件", skills_testing::fixture("agent-folder/skills/pdf")}));
}

TEST(SkillLoaderTest, SymbolicLinkToASkillFolderIsNotListed) {
    TemporaryDirectory folder;
    auto real = writeSkill(folder / "elsewhere", "real", "---\ndescription: d\n---\n");
    std::filesystem::create_directories(folder / "skills");
    // The link sits inside skills and points at a real skill folder, so an empty list shows that
    // symlinked entries are skipped rather than followed.
    std::filesystem::create_directory_symlink(real, folder / "skills/linked");

    EXPECT_TRUE(AgentSkillLoader::listSkills(folder / "skills").empty());
}

TEST(SkillLoaderTest, MissingSkillsFolderGivesNoSkillsAndNoLog) {
    LogCapture logs;
    TemporaryDirectory folder;
    // listSkills gets a path that does not exist, and loadSkills gets an agent folder with no
    // skills subfolder; neither may log anything under "skill".
    EXPECT_TRUE(AgentSkillLoader::listSkills(folder / "absent").empty());
    EXPECT_TRUE(AgentSkillLoader{folder.path()}.loadSkills().empty());
    EXPECT_TRUE(logs.messages("skill").empty());
}

TEST(SkillLoaderTest, DescriptionFromFrontMatter) {
    struct Case {
        const char* name;
        std::string skillFile;
        std::string expected;
    };
    // Each case is a whole SKILL.md and the description expected from it. An opening fence not on
    // the first line means no front matter, but blanks around fences are allowed. Without a
    // closing fence, keys run to the end. One matching pair of surrounding quotes is stripped. An
    // empty value, including empty quotes, counts as absent. A later non-empty value replaces an
    // earlier one. Only the first colon splits key from value. Lines starting with # or without a
    // colon are skipped. CRLF and the line separator both end lines.
    const Case cases[] = {
        {"plain value", "---\nname: demo\ndescription: Reads PDFs\n---\nBody", "Reads PDFs"},
        {"no front matter", "# Demo\n\ndescription: not front matter\n", kDefault},
        {"empty first line means no front matter", "\n---\ndescription: x\n---\n", kDefault},
        {"blanks around the fences", " \t---\ndescription: x\n  ---  \n", "x"},
        {"no closing fence: keys read to the end", "---\ndescription: open\n", "open"},
        {"double quotes removed", "---\ndescription: \"quoted: yes\"\n---", "quoted: yes"},
        {"single quotes removed", "---\ndescription: 'single'\n---", "single"},
        {"only one pair removed", "---\ndescription: \"\"twice\"\"\n---", "\"twice\""},
        {"a lone quote stays", "---\ndescription: \"\n---", "\""},
        {"a quote at one end stays", "---\ndescription: \"open\n---", "\"open"},
        {"different quotes stay", "---\ndescription: \"mixed'\n---", "\"mixed'"},
        {"empty quotes are an empty value", "---\ndescription: \"\"\n---", kDefault},
        {"keys are case-sensitive", "---\nDescription: Capital\n---", kDefault},
        {"empty then b gives b", "---\ndescription:\ndescription: b\n---", "b"},
        {"a then b gives b", "---\ndescription: a\ndescription: b\n---", "b"},
        {"a then empty gives a", "---\ndescription: a\ndescription:   \n---", "a"},
        {"a colon in the value stays", "---\ndescription: ratio 1:2: done\n---", "ratio 1:2: done"},
        {"comments and lines without colon skipped", "---\n# description: no\njust text\ndescription: yes\n---", "yes"},
        {"blanks around key and value", "---\n\t description \t:\t spaced \t\n---", "spaced"},
        {"CRLF line ends", "---\r\nname: demo\r\ndescription: crlf\r\n---\r\nBody\r\n", "crlf"},
        {"line separator breaks lines",
         "---\xe2\x80\xa8"
         "description: ls\xe2\x80\xa8---",
         "ls"},
        {"no description key", "---\nname: demo\n---", kDefault},
    };
    for (const auto& c : cases) {
        // One loop runs every case, so the trace tags each failure with its case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptionOf(c.skillFile), c.expected);
    }
}

TEST(SkillLoaderTest, NameIsAlwaysTheFolderNameAndAMismatchIsLogged) {
    LogCapture logs;
    TemporaryDirectory folder;
    // git-helper's front-matter name differs from its folder name, so it logs one mismatch; same
    // matches and logs nothing.
    writeSkill(folder / "skills", "git-helper", "---\nname: git\n---\n");
    writeSkill(folder / "skills", "same", "---\nname: same\n---\n");

    auto skills = AgentSkillLoader::listSkills(folder / "skills");
    ASSERT_EQ(skills.size(), 2u);
    // rootURL ends in the skill's folder, so this shows the name came from the folder whatever the
    // front matter says.
    for (const auto& skill : skills) EXPECT_EQ(skill.name, skill.rootURL.filename().string());

    std::vector<std::string> expected{
        "SKILL.md name 'git' does not match directory 'git-helper'; using directory name"};
    EXPECT_EQ(logs.messages("skill"), expected);
    // The mismatch is logged at Default level, not as an error, and is expected to be the last
    // captured record.
    EXPECT_EQ(logs.records().back().level, corvane::LogLevel::Default);
}

TEST(SkillLoaderTest, UnreadableSkillFileIsLeftOutAndLoggedWhileOthersAreListed) {
    LogCapture logs;
    TemporaryDirectory folder;
    writeSkill(folder / "skills", "good", "---\ndescription: fine\n---\n");
    // The returned skill folder is kept to build the expected log path for this file, which fails
    // to read.
    auto latin = writeSkill(folder / "skills", "latin", "---\ndescription: caf\xe9\n---\n");
    // create_directories makes SKILL.md itself a directory, so the name exists but cannot be read
    // as a file.
    std::filesystem::create_directories(folder / "skills/folder-as-file/SKILL.md");

    auto skills = AgentSkillLoader::listSkills(folder / "skills");
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].name, "good");

    auto messages = logs.messages("skill");
    // Sorting both lists makes the comparison ignore the order in which the loader visits folders.
    std::sort(messages.begin(), messages.end());
    std::vector<std::string> expected{
        "Failed to read SKILL.md at " + (folder / "skills/folder-as-file/SKILL.md").string(),
        "Failed to read SKILL.md at " + (latin / "SKILL.md").string(),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(messages, expected);
    for (const auto& record : logs.records()) {
        if (record.category == "skill") {
            // Read failures go out at Error level, unlike the Default-level name mismatch.
            EXPECT_EQ(record.level, corvane::LogLevel::Error);
        }
    }
}

TEST(SkillLoaderTest, FrontMatterReadsOnlyNameAndDescription) {
    // name appears twice inside the fences, and the later value b wins. version is ignored. The
    // name: body line after the closing fence is not front matter.
    auto keys = SkillFrontMatter::parse("---\nname: a\nversion: 2\ndescription: d\nname: b\n---\nname: body\n");
    EXPECT_EQ(keys.name, "b");
    EXPECT_EQ(keys.description, "d");
}
