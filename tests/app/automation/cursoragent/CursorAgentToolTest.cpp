/*
 * Exercises the tool that runs the cursor-agent command-line program through a fake program
 * installed by the harness, whose script echoes arguments, prints folders, fails, or never ends.
 * Each test builds calls as JSON and checks the reply, the refusal text, or the transcript files
 * left under the harness's day folder. Covered are how arguments become a command line, how calls
 * are refused before anything starts, and which workspaces unconfirmed calls may use, including
 * links switched mid-run. Also covered are confirmation questions, time-outs, stopping through the
 * tool-call loop, and building the tool through the tool assembly.
 */
#include "app/automation/cursoragent/CursorAgentTool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/agent/tools/PimoMacToolAssembly.h"
#include "app/automation/cursoragent/CursorAgent.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ToolCallExecution.h"
#include "corvane/runtime/ToolRegistry.h"
#include "platform/DefaultsStore.h"
#include "platform/FileCoordinator.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/NotificationCenter.h"
#include "tests/app/automation/cursoragent/CursorAgentHarness.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

using namespace pimo;
using nlohmann::json;
using pimo::testing::readFile;

namespace {

// Prints each argument on a line of its own, after a marker that shows the program ran.
constexpr const char* kEchoArguments = "touch \"$HOME/ran\"\nfor a in \"$@\"; do echo \"[$a]\"; done";

// Builds the output the echo script prints for these arguments, e.g. {"a", "b"} gives
// "[a]\n[b]\n", so a whole command line can be compared in one string.
std::string lines(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += "[" + argument + "]\n";
    return text;
}

}  // namespace

// Shares the harness's fake program, clock and agent with every test; `tool` is a chat-run tool
// whose default workspace is `root`.
class CursorAgentToolTest : public ::testing::Test, protected CursorAgentHarness {
protected:
    // Passes an empty stop token by default, so the call is never stopped from outside.
    corvane::ToolResult call(const json& arguments, std::stop_token stop = {}) {
        return tool->execute(arguments, stop);
    }

    // A tool of a chat run (autoApproved false) or of a run nobody watches, whose calls that are
    // not confirmed may work in the root and in the repository folder.
    std::shared_ptr<CursorAgentTool> makeTool(bool autoApproved) const {
        // The scope's supplier is called for the allowed folders and here always returns only the
        // repository folder, captured by value.
        const CursorAgentWorkspaceScope scope([repository = repository] { return std::vector{repository}; });
        // Arguments in order: tool name, display name, default workspace, default time-out in
        // minutes, the harness's agent, the allowed folders, and whether the run is auto-approved.
        return std::make_shared<CursorAgentTool>("cursor_agent", "Cursor Agent CLI", root, 120, agent, scope,
                                                 autoApproved);
    }

    // Declared before `tool`, so `root` and `repository` already hold their paths when the
    // initializer below creates the folders and builds the tool.
    std::string root = (fake.home() / "workspace").string();
    std::string repository = (fake.home() / "repo").string();
    // Both folders must exist before any call, because workspaces are checked against folders that
    // exist on disk.
    std::shared_ptr<CursorAgentTool> tool = [&] {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(repository);
        return makeTool(false);
    }();
};

// The description embeds the default workspace and the default time-out of 120 minutes given in
// makeTool.
TEST_F(CursorAgentToolTest, DescribesItselfWithTheDefaultWorkspaceAndTimeOut) {
    EXPECT_EQ(
        tool->description(),
        "调用本机的 cursor-agent 命令行 AI（headless 模式）。\nmode:\n  - agent: 允许写文件和执行命令，用于实施开发或修复\n"
        "  - plan: 只读规划/审查模式，用于分析代码并输出建议\nprompt: 任务描述\nworkspace: 可选的工作区目录，默认为 " +
            root +
            "\nlabel: 可选标签，会写入 transcript 文件名，便于事后审阅\ntimeout_minutes: "
            "可选，本次调用超时分钟数；不传则用任务默认值（120 分钟）\n返回 stdout 文本（cursor-agent 的回复）；失败时返回错误信息。");
    // Only mode and prompt are required; a time-out of 0 asks for the default.
    EXPECT_EQ(tool->parameters().toJson(), json::parse(R"({
        "type": "object",
        "properties": {
            "mode": {"type": "string", "description": "agent | plan", "enum": ["agent", "plan"]},
            "prompt": {"type": "string", "description": "传给 cursor-agent 的 prompt 文本"},
            "workspace": {"type": "string", "description": "可选的工作区绝对路径"},
            "label": {"type": "string", "description": "可选标签（写入 transcript 文件名）"},
            "timeout_minutes": {"type": "integer", "description": "本次调用超时分钟数；使用任务默认值（120 分钟）请传 0"}
        },
        "required": ["mode", "prompt"]
    })"));
}

// Agent mode adds no --mode option while plan mode adds "--mode plan". The prompt is trimmed, so "
// 整理 代码 \n" becomes "整理 代码". A blank workspace falls back to `root`, and the prompt always comes
// last.
TEST_F(CursorAgentToolTest, ModesBecomeTheirCommandLines) {
    fake.install(kEchoArguments);
    const std::string other = repository;
    struct Case {
        json arguments;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{{"mode", "agent"}, {"prompt", "修复登录"}},
         {"--print", "--output-format", "text", "--force", "--workspace", root, "--approve-mcps", "修复登录"}},
        {{{"mode", "plan"}, {"prompt", "  整理 代码 \n"}, {"workspace", other}},
         {"--print", "--output-format", "text", "--mode", "plan", "--force", "--workspace", other, "--approve-mcps",
          "整理 代码"}},
        {{{"mode", "plan"}, {"prompt", "p"}, {"workspace", " \n "}},
         {"--print", "--output-format", "text", "--mode", "plan", "--force", "--workspace", root, "--approve-mcps",
          "p"}},
    };
    for (const auto& c : cases) {
        const auto result = call(c.arguments);
        EXPECT_TRUE(result.isSuccess) << result.content;
        EXPECT_EQ(result.content, lines(c.expected));
        EXPECT_FALSE(result.data.has_value());
    }
    // A plan-mode call needs no confirmation even with an explicit workspace.
    EXPECT_FALSE(tool->confirmationMessage(cases[1].arguments));
}

// A wrong type counts as missing, both for a numeric mode and for a numeric prompt. Mode is
// case-sensitive. A prompt that starts with a dash after trimming is refused. Workspace must be an
// absolute path to an existing folder, so a file fails too.
TEST_F(CursorAgentToolTest, BadArgumentsAreRefusedBeforeAnythingStarts) {
    fake.install(kEchoArguments);
    pimo::testing::writeFile(fake.home() / "a-file", "");
    struct Case {
        json arguments;
        std::string content;
    };
    const Case cases[] = {
        {json::object(), "Error: 缺少参数: mode"},
        {{{"mode", 1}, {"prompt", "p"}}, "Error: 缺少参数: mode"},
        {{{"mode", "agent"}}, "Error: 缺少参数: prompt"},
        {{{"mode", "agent"}, {"prompt", " \n\t"}}, "Error: 缺少参数: prompt"},
        {{{"mode", "agent"}, {"prompt", 7}}, "Error: 缺少参数: prompt"},
        {{{"mode", "Agent"}, {"prompt", "p"}}, "Error: 不支持的 mode：Agent（仅 agent | plan）"},
        {{{"mode", "agent"}, {"prompt", " --help"}}, "Error: prompt 不能以“-”开头（会被 cursor-agent 当作命令行选项）"},
        {{{"mode", "agent"}, {"prompt", "p"}, {"workspace", "relative/dir"}},
         "Error: workspace 必须是已存在文件夹的绝对路径：relative/dir"},
        {{{"mode", "agent"}, {"prompt", "p"}, {"workspace", "/no/such/folder"}},
         "Error: workspace 必须是已存在文件夹的绝对路径：/no/such/folder"},
        {{{"mode", "agent"}, {"prompt", "p"}, {"workspace", (fake.home() / "a-file").string()}},
         "Error: workspace 必须是已存在文件夹的绝对路径：" + (fake.home() / "a-file").string()},
    };
    for (const auto& c : cases) {
        const auto result = call(c.arguments);
        EXPECT_FALSE(result.isSuccess);
        EXPECT_EQ(result.content, c.content) << c.arguments.dump();
    }
    // The echo script touches this marker first, so its absence shows the program never started
    // for any refused case.
    EXPECT_FALSE(std::filesystem::exists(fake.home() / "ran"));
    // No transcript folder for the day exists either: refusals write no transcripts.
    EXPECT_FALSE(std::filesystem::exists(day()));
}

// Calls nobody confirms (every call of an auto-approved run, plan mode in any run) work only in the
// run's root, the configured folders and below them; agent mode in a chat run asks instead.
TEST_F(CursorAgentToolTest, UnconfirmedCallsStayInTheConfiguredFolders) {
    // Home is the parent of the repository, so it lies outside the allowed folders even though the
    // repository lies within it.
    fake.install(kEchoArguments);
    const auto home = fake.home().string();
    std::filesystem::create_directories(repository + "/sub/deeper");
    std::filesystem::create_directories(repository + "-other");
    // A link inside the allowed repository that leads back to home; it must be refused because the
    // path is judged by where it leads.
    std::filesystem::create_directory_symlink(home, repository + "/sub/home-link");
    const auto unattended = makeTool(true);
    struct Case {
        std::string workspace;
        bool accepted;
    };
    const Case cases[] = {
        {"/", false},
        {home, false},
        {home + "/", false},
        {repository + "-other", false},
        {repository + "/sub/home-link", false},
        {repository + "/sub/..//../workspace/..", false},
        {"", true},  // the run's root
        {repository, true},
        {repository + "/", true},
        {repository + "/sub/deeper", true},
        {repository + "/sub/../sub", true},
        {root, true},
    };
    for (const auto& c : cases) {
        // Checks the three kinds of unconfirmed call: both modes of the auto-approved tool and
        // plan mode of the chat tool.
        for (const auto& [caller, mode] : {std::pair{unattended, "agent"}, {unattended, "plan"}, {tool, "plan"}}) {
            const auto result = caller->execute({{"mode", mode}, {"prompt", "p"}, {"workspace", c.workspace}}, {});
            EXPECT_EQ(result.isSuccess, c.accepted) << c.workspace << " " << mode << ": " << result.content;
            if (!c.accepted) {
                // The refusal lists the root first, then the configured folders, and ends with the
                // workspace as given but trimmed.
                EXPECT_EQ(result.content, "Error: 无人确认的 cursor-agent 调用只能在这些文件夹及其子文件夹中运行：" +
                                              root + "、" + repository + "；拒绝的 workspace：" +
                                              corvane::text::trimWhitespaceAndNewlines(c.workspace));
            }
        }
    }
    // A chat run's agent-mode call names the folder in its question and runs where the user agreed.
    const json agentAtHome{{"mode", "agent"}, {"prompt", "p"}, {"workspace", home}};
    // The question shows the workspace as given, even one outside the allowed folders.
    EXPECT_EQ(tool->confirmationMessage(agentAtHome), "调用 cursor-agent（agent 模式）执行：\np\n工作区：" + home);
    // Unlike the unconfirmed calls above, the chat tool's agent-mode call at home is run, since
    // the user is asked first.
    EXPECT_TRUE(tool->execute(agentAtHome, {}).isSuccess);
}

// An allowed folder may be configured through a link: the folder it leads to, and what lies below,
// are allowed; the link's own folder is not.
TEST_F(CursorAgentToolTest, AnAllowedFolderConfiguredThroughALinkAllowsTheLinkedFolder) {
    fake.install(kEchoArguments);
    const std::string link = fake.home().string() + "/repo-link";
    std::filesystem::create_directory_symlink(repository, link);
    std::filesystem::create_directories(repository + "/sub/deeper");
    // The allowed folder is configured as the link, not as the repository it leads to.
    const CursorAgentWorkspaceScope scope([link] { return std::vector{link}; });
    const auto unattended =
        std::make_shared<CursorAgentTool>("cursor_agent", "Cursor Agent CLI", root, 120, agent, scope, true);
    const std::pair<std::string, bool> cases[] = {
        {link, true},
        {repository, true},
        {repository + "/sub/deeper", true},
        {link + "/sub", true},
        {fake.home().string(), false},
        {repository + "-other", false},
    };
    // Created after the cases are listed but before any call, so the refusal is for leaving the
    // allowed folders, not for a missing folder.
    std::filesystem::create_directories(repository + "-other");
    for (const auto& [workspace, accepted] : cases) {
        const auto result = unattended->execute({{"mode", "agent"}, {"prompt", "p"}, {"workspace", workspace}}, {});
        EXPECT_EQ(result.isSuccess, accepted) << workspace << ": " << result.content;
    }
}

// The folder that was checked is the folder the program starts in and is given: a path switched
// between a link to an allowed folder and a link that leads out while calls are made never starts
// the program outside.
TEST_F(CursorAgentToolTest, APathSwitchedToALinkDuringTheCallsNeverStartsTheProgramOutside) {
    // Where the program started, then where its workspace argument leads.
    fake.install("pwd -P\ncd \"$6\" && pwd -P");
    // The script's $6 is the workspace path: in agent mode the arguments are --print,
    // --output-format, text, --force, --workspace, then the path.
    const std::string room = repository + "/room";
    std::filesystem::create_directories(room);
    const std::string door = repository + "/door";
    std::filesystem::create_directory_symlink(room, door);
    std::atomic<bool> done{false};
    std::thread switcher([&, outside = fake.home().string()] {
        // Keeps flipping `door` between the room inside the repository and home outside until the
        // calls are done.
        for (bool out = true; !done; out = !out) {
            const std::string next = door + ".next";
            std::filesystem::remove(next);
            std::filesystem::create_directory_symlink(out ? outside : room, next);
            // A rename over the old link never leaves `door` missing, so each check sees one
            // target or the other.
            std::filesystem::rename(next, door);  // replaces the link in one step
        }
    });
    const auto unattended = makeTool(true);
    // The canonical form is compared because pwd -P prints the resolved folder.
    const std::string inside = std::filesystem::canonical(room).string();

    int started = 0;
    for (int call = 0; call < 100; ++call) {
        const auto result = unattended->execute({{"mode", "agent"}, {"prompt", "p"}, {"workspace", door}}, {});
        // The check and the switch race, so some calls are refused; only calls that started are
        // checked.
        if (!result.isSuccess) continue;  // refused: the link led out when it was checked
        ++started;
        // Both the start folder and the workspace argument must lead into the room; an outside
        // path in either line would fail here.
        EXPECT_EQ(result.content, inside + "\n" + inside + "\n") << "call " << call;
    }
    done = true;
    switcher.join();
    // Guards against a test that passes only because every call was refused.
    EXPECT_GT(started, 0);
}

// The message keeps the prompt's leading space and cuts it to 200 characters: " " plus 250 x's
// gives " " plus 199 x's. A missing prompt leaves an empty line, and the workspace is shown as
// given without checking it. A wrong or missing mode asks nothing.
TEST_F(CursorAgentToolTest, OnlyAgentModeAsksAndTheQuestionNamesTheWorkspace) {
    const std::string longPrompt = " " + std::string(250, 'x');
    const std::pair<json, std::optional<std::string>> cases[] = {
        {{{"mode", "agent"}, {"prompt", longPrompt}},
         "调用 cursor-agent（agent 模式）执行：\n " + std::string(199, 'x') + "\n工作区：" + root},
        {{{"mode", "agent"}, {"workspace", "/srv/repo"}}, "调用 cursor-agent（agent 模式）执行：\n\n工作区：/srv/repo"},
        {{{"mode", "plan"}, {"prompt", "p"}}, std::nullopt},
        {{{"mode", "Agent"}, {"prompt", "p"}}, std::nullopt},
        {{{"prompt", "p"}}, std::nullopt},
    };
    for (const auto& [arguments, message] : cases) EXPECT_EQ(tool->confirmationMessage(arguments), message);
    // The tool supplies no title, action label or destructive flag, whatever the arguments.
    EXPECT_FALSE(tool->confirmationTitle({}));
    EXPECT_FALSE(tool->confirmationActionLabel({}));
    EXPECT_FALSE(tool->confirmationIsDestructive({}));
}

// Seconds are minutes times 60; without a usable value the default 120 minutes gives 7200. Only
// positive whole numbers count, so 3 gives 180, while "30", 2.5 and -30.0 fall back.
TEST_F(CursorAgentToolTest, TimeOutFallsBackToTheDefaultUnlessAPositiveWholeNumberIsGiven) {
    const std::pair<json, double> cases[] = {
        {json::object(), 7200},
        {{{"timeout_minutes", 0}}, 7200},
        {{{"timeout_minutes", -5}}, 7200},
        {{{"timeout_minutes", "30"}}, 7200},
        {{{"timeout_minutes", 2.5}}, 7200},
        {{{"timeout_minutes", 30.5}}, 7200},
        {{{"timeout_minutes", 3}}, 180},
        {{{"timeout_minutes", 30.0}}, 1800},  // a whole number written as a float
        {{{"timeout_minutes", -30.0}}, 7200},
    };
    for (const auto& [arguments, seconds] : cases) EXPECT_EQ(tool->timeoutSeconds(arguments), seconds) << arguments;
}

TEST_F(CursorAgentToolTest, RepliesComeBackWholeAndFailuresAsErrors) {
    // Three million bytes of output come back in full, with nothing cut.
    fake.install("head -c 3000000 /dev/zero | tr '\\0' 'r'");
    const auto big = call({{"mode", "plan"}, {"prompt", "p"}});
    EXPECT_TRUE(big.isSuccess);
    EXPECT_EQ(big.content, std::string(3000000, 'r'));

    // The reply is not trimmed; spaces and the final newline stay.
    fake.install("printf '  reply  \\n'");
    EXPECT_EQ(call({{"mode", "plan"}, {"prompt", "p"}}).content, "  reply  \n");

    // A non-zero exit becomes an error that quotes the exit code and standard error.
    fake.install("echo broken >&2; exit 4");
    const auto failed = call({{"mode", "agent"}, {"prompt", "p"}});
    EXPECT_FALSE(failed.isSuccess);
    EXPECT_EQ(failed.content, "Error: cursor-agent 退出码 4：broken\n");
}

TEST_F(CursorAgentToolTest, TranscriptsAreNamedAfterTheLabelOrTheMode) {
    // Both runs only print "ok"; the test checks which transcript files appear.
    fake.install("echo ok");
    call({{"mode", "agent"}, {"prompt", "p"}});
    call({{"mode", "plan"}, {"prompt", "p"}, {"label", " 修复 登录 "}});

    // The name prefix comes from the harness's clock; an unlabeled call uses the mode name.
    EXPECT_TRUE(std::filesystem::exists(day() / "171502_042_agent.txt"));
    // The agent-mode call also left a live transcript under the same name.
    EXPECT_TRUE(std::filesystem::exists(day() / "171502_042_agent.live.txt"));
    // The label is trimmed and its inner spaces become underscores.
    EXPECT_TRUE(std::filesystem::exists(day() / "171502_042_修复_登录.txt"));
}

// The loop's time-out per call (and likewise the stop of the run) stops the tool's token: the
// program and everything it started end, and both transcripts record the failure.
TEST_F(CursorAgentToolTest, StoppingTheCallEndsTheProgram) {
    // Neither the program nor its child ends by itself: a call that waited for them would never return.
    fake.install("echo editing\n(sleep infinity) &\nsleep infinity");
    // Runs the call through the registry and the tool-call loop, like a real run, instead of
    // calling execute directly.
    corvane::ToolRegistry registry;
    registry.registerTools({tool});
    corvane::AgentContext context;
    corvane::ToolCall cursorCall{"c1", "cursor_agent", {{"mode", "plan"}, {"prompt", "p"}, {"label", "stop"}}, "{}"};

    // The one-second limit ends the call; it is the only way this script stops.
    const auto records = corvane::executeToolCalls({cursorCall}, {}, registry, context, std::chrono::seconds(1));

    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].result.isSuccess);
    // Neither the program nor the background sleep it started is left running.
    EXPECT_TRUE(fake.nothingLeft());
    // The live transcript keeps the output written before the stop, then a failure footer with
    // exit code -1.
    EXPECT_TRUE(corvane::text::endsWith(readFile(day() / "171502_042_stop.live.txt"),
                                        "editing\n\n\n── FAILED ─ exitCode: -1 ─ elapsed: 0s ──\n"));
    // The summary transcript records the call as cancelled.
    EXPECT_THAT(readFile(day() / "171502_042_stop.txt"), ::testing::HasSubstr("error    : cursor-agent 已被取消\n"));
}

TEST_F(CursorAgentToolTest, TheToolAssemblyBuildsItForTheContext) {
    platform::DefaultsStore defaults;
    platform::NotificationCenter center;
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    platform::ManualMainThreadExecutor main;
    CloudSyncManager manager{defaults, io, main, clock};
    CurrentDocumentTracker documents{center};
    KnowledgeGraphEntryPoints graph;
    FileIndexer index{graph, clock};
    PimoMacToolAssembly assembly{manager, io, documents, index, main, clock};
    // Registers the tool with the harness's agent and a supplier that gives one allowed folder.
    assembly.install(CursorAgentTool::registration(agent, [] { return std::vector<std::string>{"/srv/repo"}; }));
    // The context passed here sets the default workspace "/srv/root" and a default time-out of 45
    // minutes.
    const auto tools = assembly.makeTools({"search", "cursor_agent"}, {nullptr, "/srv/root", 45}, "test");

    ASSERT_EQ(tools.size(), 2u);
    // The second built tool must really be a CursorAgentTool, not only a tool that carries its
    // name.
    const auto* built = dynamic_cast<const CursorAgentTool*>(tools[1].get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->name(), "cursor_agent");
    EXPECT_EQ(built->displayName(), "Cursor Agent CLI");
    // The default workspace and time-out come from the context given to makeTools, not from the
    // registration.
    EXPECT_EQ(built->defaultWorkspace(), "/srv/root");
    EXPECT_EQ(built->defaultTimeoutMinutes(), 45);
}
