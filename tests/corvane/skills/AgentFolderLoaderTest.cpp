/*
 * Tests AgentFolderLoader, which reads an agent folder into its prompt, rules and skills, and
 * AgentRulesLoader, which joins the Markdown files of a rules folder. The prompt comes from
 * prompts/AGENTS.md or else prompts/agent.md, whichever comes first with non-empty valid UTF-8
 * text. Rule files are taken in code point order, blank, hidden or non-UTF-8 ones are dropped, and
 * the rest are joined by blank lines. loadNamedPrompt reads the named file from prompts and can
 * filter skills by name. stripFrontMatter removes a leading front-matter block and trims what is
 * left.
 */
#include <gtest/gtest.h>

#include "corvane/skills/AgentFolderLoader.h"
#include "corvane/skills/AgentRulesLoader.h"
#include "corvane/skills/AgentSkillPromptBuilder.h"
#include "tests/corvane/skills/SkillsTesting.h"

using corvane::AgentFolderLoader::load;
using corvane::AgentFolderLoader::loadNamedPrompt;
using corvane::AgentFolderLoader::stripFrontMatter;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;
using skills_testing::fixture;

namespace {

std::vector<std::string> skillNames(const corvane::AgentFolderContents& contents) {
    // Collects skill names in the order the loader listed them.
    std::vector<std::string> names;
    for (const auto& skill : contents.skills) names.push_back(skill.name);
    return names;
}

}  // namespace

TEST(AgentFolderLoaderTest, FixtureFolderGivesTheGoldenBasePromptWithRulesBeforeThePrompt) {
    auto contents = load(fixture("agent-folder"));
    // Rules are passed apart from the prompt; the golden file fixes that they come before it in
    // the built text.
    auto prompt =
        corvane::AgentSkillPromptBuilder::buildSystemPrompt(contents.prompt, contents.rules, std::nullopt, {});

    EXPECT_EQ(prompt, skills_testing::readFixture("agent-folder/base-prompt.golden.md"));
    EXPECT_EQ(contents.prompt, skills_testing::readFixture("agent-folder/prompts/AGENTS.md"));
    EXPECT_EQ(skillNames(contents), std::vector<std::string>{"pdf"});
}

TEST(AgentFolderLoaderTest, FolderPathIsStandardisedBeforeUse) {
    // The path goes into rules, back up, into prompts, stays, goes up again and ends in a
    // separator, so it only names agent-folder after normalisation.
    auto contents = load(fixture("agent-folder/rules/../prompts/./..") / "");

    ASSERT_EQ(contents.skills.size(), 1u);
    // rootURL is the normalised path, with no ".." or "." left in it.
    EXPECT_EQ(contents.skills[0].rootURL, fixture("agent-folder/skills/pdf").lexically_normal());
    EXPECT_FALSE(contents.rules.empty());
}

TEST(AgentFolderLoaderTest, PromptIsTheFirstCandidateThatHoldsAnyCharacter) {
    struct Case {
        const char* name;
        std::optional<std::string> agents;  // prompts/AGENTS.md; nothing: no file
        std::optional<std::string> agent;   // prompts/agent.md
        std::string expected;
    };
    const Case cases[] = {
        {"both present", "main", "alternative", "main"},
        {"zero-byte AGENTS.md", "", "alternative", "alternative"},
        {"only line feeds still count", "\n\n", "alternative", "\n\n"},
        {"single-byte encoding counts as missing", "caf\xe9", "alternative", "alternative"},
        {"only the alternative", std::nullopt, "  alternative\n", "  alternative\n"},
        {"neither", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        if (c.agents) writeFile(folder / "prompts/AGENTS.md", *c.agents);
        if (c.agent) writeFile(folder / "prompts/agent.md", *c.agent);
        EXPECT_EQ(load(folder.path()).prompt, c.expected);
    }
}

TEST(AgentFolderLoaderTest, MissingFolderGivesEmptyContents) {
    TemporaryDirectory folder;
    // A missing folder is not an error: every part comes back empty.
    EXPECT_EQ(load(folder / "absent"), corvane::AgentFolderContents{});
}

TEST(AgentFolderLoaderTest, NamedPromptAndSkillFilter) {
    TemporaryDirectory folder;
    writeFile(folder / "prompts/writer.md", "写作助手");
    writeFile(folder / "prompts/AGENTS.md", "main");
    for (auto name : {"pdf", "csv", "mail"}) skills_testing::writeSkill(folder / "skills", name, "x");

    auto all = loadNamedPrompt(folder.path(), "writer");
    EXPECT_EQ(all.prompt, "写作助手");
    EXPECT_EQ(all.skills.size(), 3u);
    // An empty filter gives no skills, while passing no filter gives every skill.
    EXPECT_TRUE(loadNamedPrompt(folder.path(), "writer", std::vector<std::string>{}).skills.empty());
    std::vector<std::string> listedMailAndPdf;  // in listing order, whatever the order of the list given
    for (const auto& name : skillNames(all))
        if (name == "mail" || name == "pdf") listedMailAndPdf.push_back(name);
    // Unknown names in the filter are ignored, and the result follows listing order rather than
    // the filter's order.
    EXPECT_EQ(skillNames(loadNamedPrompt(folder.path(), "writer", std::vector<std::string>{"pdf", "none", "mail"})),
              listedMailAndPdf);
    // A named prompt that does not exist gives an empty prompt.
    EXPECT_EQ(loadNamedPrompt(folder.path(), "missing").prompt, "");
}

TEST(AgentFolderLoaderTest, RulesAreVisibleMarkdownFilesInCodePointOrder) {
    TemporaryDirectory folder;
    writeFile(folder / "rules/2-b.md", "two");
    writeFile(folder / "rules/10-a.md", "ten");
    writeFile(folder / "rules/Z.md", "upper");
    writeFile(folder / "rules/md", "no extension");
    writeFile(folder / "rules/latin.md", "caf\xe9");
    std::filesystem::create_directories(folder / "rules/folder.md");

    // Code point order puts "10-a" before "2-b" and "Z" after both. The file named only "md", the
    // non-UTF-8 file and the folder named folder.md are all left out.
    EXPECT_EQ(corvane::AgentRulesLoader::load(folder / "rules"), "ten\n\ntwo\n\nupper");
}

TEST(AgentFolderLoaderTest, FixtureRulesSkipOtherExtensionsHiddenAndBlankFiles) {
    EXPECT_EQ(corvane::AgentRulesLoader::load(fixture("agent-folder/rules")),
              "## 语言\n\n始终用中文回答。\n\n## 安全\n\n删除文件前必须确认。\n\n## 日期\n\n日期一律写成 yyyy-MM-dd。");
}

TEST(AgentFolderLoaderTest, RulesFolderThatIsMissingOrAFileGivesEmptyText) {
    TemporaryDirectory folder;
    writeFile(folder / "rules", "a file, not a folder");
    // A rules path that is a file, or that is missing, gives empty text.
    EXPECT_EQ(corvane::AgentRulesLoader::load(folder / "rules"), "");
    EXPECT_EQ(corvane::AgentRulesLoader::load(folder / "absent"), "");
}

TEST(AgentFolderLoaderTest, StripFrontMatter) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    // Text with nothing but blanks gives nullopt, and text without a block is only trimmed. An
    // opening line of hyphens after leading blanks starts a block. The block closes at a line that
    // is "---" with only spaces or tabs around it, and the body after it is trimmed. A block with
    // no closing line is kept whole, and so is CRLF text, because "---\r" does not close.
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"blanks and line feeds only", " \n\t\n ", std::nullopt},
        {"no block, trimmed", "\n  # Title\n\n---\nmore\n", "# Title\n\n---\nmore"},
        {"block then body", "---\nkey: v\n---\n\nBody", "Body"},
        {"block only", "---\nkey: v\n---", std::nullopt},
        {"block without closing line", "---\nkey: v\nmore: w\n", "---\nkey: v\nmore: w"},
        {"CRLF closing line keeps its CR", "---\r\nkey: v\r\n---\r\nBody\r\n", "---\r\nkey: v\r\n---\r\nBody"},
        {"blanks before the opening and around the closing", "  ---\nkey: v\n \t---  \nBody", "Body"},
        {"four hyphens open a block", "----\nkey: v\n---\nBody", "Body"},
        {"closing test compares whole lines", "---\nkey: v\n--- x\n---\nBody", "Body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripFrontMatter(c.text), c.expected);
    }
}
