/*
 * Tests AgentSkillPromptBuilder. skillsSection renders AgentSkill records as a Markdown section
 * capped at a given count. buildSystemPrompt joins global rules, a base prompt and the section for
 * an agent folder, leaving out excluded skill names. The large case is compared to a golden file
 * whose {SKILLS} placeholder is filled with the fixture path, since the section shows each skill's
 * root.
 */
#include <gtest/gtest.h>

#include "corvane/skills/AgentSkillLoader.h"
#include "corvane/skills/AgentSkillPromptBuilder.h"
#include "tests/corvane/skills/SkillsTesting.h"

using corvane::AgentSkill;
using corvane::AgentSkillLoader;
using corvane::AgentSkillPromptBuilder::buildSystemPrompt;
using corvane::AgentSkillPromptBuilder::skillsSection;
using pimo::testing::TemporaryDirectory;
using skills_testing::writeSkill;

namespace {

std::filesystem::path manySkills() { return skills_testing::fixture("many-skills/skills"); }

// The golden text cannot hold this machine's fixture path, so {SKILLS} is filled in with the
// lexically normalised path, matching how roots are shown.
std::string goldenSection() {
    return skills_testing::replaced(skills_testing::readFixture("many-skills/skills-section.golden.md"), "{SKILLS}",
                                    manySkills().lexically_normal().string());
}

}  // namespace

TEST(SystemPromptBuilderTest, ManySkillsGiveTheGoldenSectionWithTheFirstTwentyByName) {
    auto skills = AgentSkillLoader::listSkills(manySkills());
    ASSERT_EQ(skills.size(), 23u);

    // 23 skills with a limit of 20 give the golden text: the first 20 by name, then an omission
    // line.
    EXPECT_EQ(skillsSection(skills, 20), goldenSection());
}

TEST(SystemPromptBuilderTest, ExactlyTheLimitHasNoOmissionLine) {
    auto skills = AgentSkillLoader::listSkills(manySkills());
    // Removing three named skills leaves exactly 20. The expected text is the golden one without
    // its omission line, so reaching the limit exactly adds no note.
    std::erase_if(skills, [](const AgentSkill& s) {
        return s.name == "translate" || s.name == "weekly-review" || s.name == "周报";
    });
    ASSERT_EQ(skills.size(), 20u);

    auto expected = skills_testing::replaced(goldenSection(), "\n\n_已省略其余 3 个技能，仅展示前 20 个。_", "");
    EXPECT_EQ(skillsSection(skills, 20), expected);
}

TEST(SystemPromptBuilderTest, NamesSortByCodePointAfterComposition) {
    // "éclair" written decomposed (e + U+0301) sorts as the composed U+00E9 does: after "f".
    auto section =
        skillsSection({AgentSkill{"e\xcc\x81"
                                  "clair",
                                  "d", "/s/1"},
                       AgentSkill{"f", "d", "/s/2"}, AgentSkill{"ezra", "d", "/s/3"}, AgentSkill{"Z", "d", "/s/4"}},
                      20);
    auto at = [&](const std::string& name) { return section.find("- **" + name + "**"); };
    // Uppercase Z sorts before every lowercase name, as code-point order puts it.
    EXPECT_LT(at("Z"), at("ezra"));
    EXPECT_LT(at("ezra"), at("f"));
    EXPECT_LT(at("f"), at("e\xcc\x81"
                          "clair"));
}

TEST(SystemPromptBuilderTest, NoSkillsGiveNoSection) { EXPECT_EQ(skillsSection({}, 20), ""); }

TEST(SystemPromptBuilderTest, SkillRootIsShownStandardised) {
    // The root has ./, ../ and a trailing slash; the section shows it normalised and without the
    // trailing slash.
    auto section = skillsSection({AgentSkill{"x", "d", "/srv/agent/./skills/../skills/x/"}}, 20);
    EXPECT_NE(section.find("- **x** (`root: /srv/agent/skills/x`): d\n"), std::string::npos) << section;
}

TEST(SystemPromptBuilderTest, PartsInOrderRulesBasePromptSection) {
    TemporaryDirectory folder;
    writeSkill(folder / "skills", "pdf", "---\ndescription: PDF\n---\n");
    writeSkill(folder / "skills", "csv", "---\ndescription: CSV\n---\n");
    // bothSkills comes from the loader, so its order and roots match what buildSystemPrompt builds
    // from the same folder.
    auto bothSkills = skillsSection(AgentSkillLoader::listSkills(folder / "skills"), 20);
    auto pdfOnly = skillsSection({AgentSkill{"pdf", "PDF", folder / "skills/pdf"}}, 20);
    TemporaryDirectory empty;

    struct Case {
        const char* name;
        std::string base;
        std::optional<std::string> rules;
        std::optional<std::filesystem::path> agentFolder;
        std::vector<std::string> excluded;
        std::string expected;
    };
    // Rules and base are trimmed and joined by blank lines, and empty parts are dropped along with
    // their separators. The section comes last. Excluded names remove only exact matches, and a
    // folder left with no skills adds nothing.
    const Case cases[] = {
        {"blank rules, empty base, no folder", "", std::string(" \t "), std::nullopt, {}, ""},
        {"rules before base, both trimmed", "\n B \n", std::string("\n R \n"), std::nullopt, {}, "R\n\nB"},
        {"no rules", "B", std::nullopt, std::nullopt, {}, "B"},
        {"rules, base and section", "B", std::string("R"), folder.path(), {}, "R\n\nB\n\n" + bothSkills},
        {"folder without skills adds nothing", "B", std::nullopt, empty.path(), {}, "B"},
        {"excluded name matching nothing", "B", std::nullopt, folder.path(), {"nope"}, "B\n\n" + bothSkills},
        {"excluded name leaves exactly that skill out", "B", std::nullopt, folder.path(), {"csv"}, "B\n\n" + pdfOnly},
        {"everything excluded", "B", std::nullopt, folder.path(), {"csv", "pdf"}, "B"},
        {"section alone", "", std::nullopt, folder.path(), {"csv"}, pdfOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildSystemPrompt(c.base, c.rules, c.agentFolder, c.excluded), c.expected);
    }
}
