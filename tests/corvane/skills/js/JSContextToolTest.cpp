/*
 * Tests JSContextTool, which runs JavaScript in a child process started through a JSSandbox
 * runner. Each test builds a tool from an optional skills root and a sandbox with limits, then
 * calls execute with a JSON object holding source or sourcePath and a stop token, and compares the
 * ToolResult it returns. The tests cover how results are turned into text, how exceptions are
 * reported and logged, which globals scripts lack, the time, memory and reply limits,
 * cancellation, isolation between calls, and loading scripts below the skills root. Before each
 * test the fixture writes its files into a fresh temporary directory, and the file tests depend on
 * that layout.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "corvane/skills/js/JSContextTool.h"
#include "corvane/skills/js/SandboxEnvironment.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/LogCapture.h"

using corvane::JSContextTool;
using corvane::ToolResult;
using nlohmann::json;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

namespace fs = std::filesystem;

// A script that reaches its end without returning gets this exact text back as a successful
// result, as the "no return" case below checks.
constexpr const char* kUndefinedHint =
    "undefined。可能原因：1) 代码末尾缺少 return 语句；2) 执行过程中抛出异常（如对 const "
    "变量赋值、引用未定义变量等）未到达 return。请检查并修正。";
// Compared as ToolResult{false, kNoSource}, so the text itself carries the "Error: " prefix that
// failure() results show in their content.
constexpr const char* kNoSource = "Error: 缺少代码来源：请提供 source（JS 源码）或 sourcePath（bundle 内脚本路径）";

// The sandbox on the runner of this build.
corvane::JSSandbox sandbox(corvane::JSSandbox::Limits limits = {}) {
    // CORVANE_JS_SANDBOX_RUNNER is a macro naming the runner. Tests that pass no limits get the
    // default Limits.
    return corvane::JSSandbox(CORVANE_JS_SANDBOX_RUNNER, limits);
}

// Each call builds a new tool with no skills root, so only source can run. The default stop token
// never requests a stop.
ToolResult run(const std::string& source, std::stop_token stop = {}) {
    return JSContextTool(std::nullopt, sandbox()).execute({{"source", source}}, stop);
}

class JSContextToolTest : public ::testing::Test {
protected:
    // A skills root with one script, and a file beside it that scripts must not reach.
    JSContextToolTest() {
        // The script computes 6 * 7 and returns an object, which the file tests expect back as
        // {"answer":42}.
        writeFile(root / "skills/calc/scripts/main.js", "var n = 6 * 7;\nreturn {answer: n};\n");
        writeFile(root / "skills/empty.js", "");
        // The byte \xe9 on its own is not valid UTF-8, so loading this file must fail instead of
        // running it.
        writeFile(root / "skills/latin.js", "return 'caf\xe9';");
        writeFile(root / "outside.js", "return 'escaped';");
        // outside.js lies beside the skills root, not below it. Reaching it through "..", an
        // absolute path or this symlink must all fail in ScriptFileThatCannotBeLoaded.
        fs::create_symlink(root / "outside.js", root / "skills/link.js");
    }

    ToolResult runFile(const std::string& sourcePath) { return tool.execute({{"sourcePath", sourcePath}}, {}); }

    // root is declared before tool, so it is built first and the tool receives an existing skills
    // folder.
    TemporaryDirectory root;
    JSContextTool tool{root / "skills", sandbox()};
};

TEST_F(JSContextToolTest, NameDescriptionAndSchema) {
    EXPECT_EQ(tool.name(), "js_context");
    EXPECT_EQ(tool.displayName(), "执行脚本");
    EXPECT_TRUE(tool.description().starts_with("在沙盒内执行 JavaScript 代码。传入 source（完整 JS 源码）"));
    EXPECT_TRUE(tool.description().ends_with("3) 禁止使用 console.log、alert、print 等调试代码。"));
    EXPECT_EQ(tool.parameters().toJson(), json::parse(R"({
        "type": "object",
        "properties": {
            "source": {"type": "string", "description": "JS 源码字符串，直接执行。与 sourcePath 二选一"},
            "sourcePath": {"type": "string", "description": "相对 skills 根目录的脚本路径，从 bundle 加载后执行。与 source 二选一"}
        },
        "required": []
    })"));
    // A falsy result means the tool needs no confirmation and reports no read path, even when
    // given a sourcePath.
    EXPECT_FALSE(tool.confirmationMessage(json::object()));
    EXPECT_FALSE(tool.readPath({{"sourcePath", "calc/scripts/main.js"}}));
}

// The loop adds this after the tool messages of an answer with a failed script.
TEST_F(JSContextToolTest, AFailedScriptEarnsTheModelAHint) {
    EXPECT_EQ(tool.failureHint(),
              "[系统提示] js_context 执行出错，请仔细检查代码语法和逻辑后重新生成，确保 return "
              "正确的结果对象。不要重复读取已成功的文件，只需修正 js_context 调用本身。");
}

TEST_F(JSContextToolTest, ReturnedValuesComeBackAsText) {
    struct Case {
        const char* name;
        std::string source;
        std::string expected;
    };
    // A returned string comes back JSON-encoded in quotes. A function comes back as plain
    // "undefined", not the hint. When JSON.stringify is replaced or the value is cyclic, the
    // value's own toString gives "[object Object]". In the quotes case the JS string is say "hi"
    // back\slash, and JSON encoding escapes its quote and backslash characters again.
    const Case cases[] = {
        {"object as JSON", "return {a: 1, b: [1, 'x']};", R"({"a":1,"b":[1,"x"]})"},
        {"string in JSON quotes", "return '你好';", "\"你好\""},
        {"number", "return 1.5 * 2;", "3"},
        {"null", "return null;", "null"},
        {"no return gives the hint", "var x = 1;", kUndefinedHint},
        {"function gives undefined", "return function () {};", "undefined"},
        {"modern syntax", "let a = 1; const f = (x) => x * 2; return `v${f(a)}`;", "\"v2\""},
        {"quotes, backslashes and lines survive",
         "var s = \"say \\\"hi\\\"\";\r\nvar t = 'back\\\\slash';\nreturn s + ' ' + t;", R"("say \"hi\" back\\slash")"},
        {"replaced JSON falls back to the own text", "JSON.stringify = undefined; return {a: 1};", "[object Object]"},
        {"unserialisable object falls back to the own text", "var o = {}; o.self = o; return o;", "[object Object]"},
        {"surrounding blanks are trimmed", "\n  return 7;  \n", "7"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.source), ToolResult::success(c.expected));
    }
}

TEST_F(JSContextToolTest, ExceptionIsAFailureWithItsStackAndIsLogged) {
    LogCapture logs;
    // null.x throws a TypeError inside inner, so the stack after "Stack: " must name the inner@
    // frame.
    auto thrown = run("function inner() { return null.x; }\nreturn inner();");

    EXPECT_FALSE(thrown.isSuccess);
    EXPECT_TRUE(thrown.content.starts_with("Error: JS 执行错误: TypeError: Cannot read property 'x' of null\nStack: "))
        << thrown.content;
    EXPECT_NE(thrown.content.find("inner@"), std::string::npos) << thrown.content;
    // A thrown plain string has no stack, so its result holds only its text.
    EXPECT_EQ(run("throw 'plain';"), ToolResult::failure("JS 执行错误: plain"));

    std::vector<std::string> expected{"JS exception: TypeError: Cannot read property 'x' of null",
                                      "JS exception: plain"};
    // One error-level record per exception, in order, under the "js" category.
    EXPECT_EQ(logs.messages("js"), expected);
    EXPECT_EQ(logs.records().front().level, corvane::LogLevel::Error);
}

// An exception's text form is its message even when it is empty; only an exception without one
// (its conversion to text throws) reads "未知错误", and is not logged.
TEST_F(JSContextToolTest, AnExceptionWithoutTextIsReportedAsItIs) {
    LogCapture logs;
    // An empty thrown string is still text: it is reported and logged as empty.
    EXPECT_EQ(run("throw '';"), ToolResult::failure("JS 执行错误: "));
    EXPECT_EQ(run("throw Object.create(null);"), ToolResult::failure("JS 执行错误: 未知错误"));
    EXPECT_EQ(run("throw {toString() { throw new Error('no text'); }};"), ToolResult::failure("JS 执行错误: 未知错误"));
    EXPECT_EQ(logs.messages("js"), std::vector<std::string>{"JS exception: "});
}

TEST_F(JSContextToolTest, ScriptsReachNothingBeyondTheLanguage) {
    // Each script must fail with an execution error, because the name is absent or the syntax is
    // refused in the script body.
    const char* reaches[] = {
        "return require('fs').readFileSync('/etc/hostname');",
        "var r = new XMLHttpRequest(); r.open('GET', 'file:///etc/hostname', false); r.send(); return "
        "r.responseText;",
        "return import('/etc/hostname');",
        "import fs from 'fs'; return fs;",
        "return fetch('http://127.0.0.1/');",
        "return readFile('/etc/hostname');",
        "return load('/etc/hostname');",
        "setTimeout(function () {}, 0); return 1;",
        "console.log('x'); return 1;",
        "print('x'); return 1;",
        "return Qt.include('/etc/hostname');",
        "return process.env;",
    };
    for (const auto* reach : reaches) {
        SCOPED_TRACE(reach);
        auto result = run(reach);
        EXPECT_FALSE(result.isSuccess);
        EXPECT_TRUE(result.content.starts_with("Error: JS 执行错误: ")) << result.content;
    }
    // typeof on an undeclared name gives "undefined" without throwing, which shows each global is
    // missing rather than throwing on use.
    EXPECT_EQ(run("return [typeof require, typeof XMLHttpRequest, typeof fetch, typeof console, typeof print,"
                  " typeof setTimeout, typeof Qt, typeof process, typeof importScripts].join(' ');"),
              ToolResult::success("\"undefined undefined undefined undefined undefined undefined undefined "
                                  "undefined undefined\""));
}

TEST_F(JSContextToolTest, EndlessScriptIsInterruptedAtTheTimeLimit) {
    // The first Limits field is the time, here 300 ms, which the expected message states as 0.3
    // seconds.
    JSContextTool limited(std::nullopt, sandbox({std::chrono::milliseconds(300)}));
    // The second script catches inside an endless loop. If the interruption were an exception the
    // script could catch, the outer loop would simply start again.
    for (const char* endless : {"while (true) {}", "for (;;) { try { while (true) {} } catch (e) {} }"}) {
        SCOPED_TRACE(endless);
        std::stop_source giveUp;  // ends the script if the time limit fails to
        auto call = std::async(std::launch::async, [&] {
            return limited.execute({{"source", endless}}, giveUp.get_token());
        });
        // The 60-second watchdog is far longer than the 300 ms limit, so it only fires when the
        // limit failed.
        if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            giveUp.request_stop();
            FAIL() << "the script ran past its time limit";
        }
        EXPECT_EQ(call.get(), ToolResult::failure("JS 执行超时：脚本运行超过 0.3 秒，已被中断"));
    }
}

TEST_F(JSContextToolTest, EndlessScriptIsInterruptedWhenTheCallIsStopped) {
    std::stop_source stop;
    auto call =
        std::async(std::launch::async, [&] { return run("var n = 0; while (true) { n++; }", stop.get_token()); });
    // The pause gives the child time to start, so the stop arrives while the loop is running.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();

    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(call.get(), ToolResult::failure("JS 执行已被中断"));
}

// A value nested 20,000 deep overflows the engine's native stack when it is returned or turned
// into text: that ends the child process, and the call fails while this process goes on.
TEST_F(JSContextToolTest, NestingThatOverflowsTheEnginesStackFailsOnlyTheCall) {
    // Each pass wraps a in one more array, so the value ends up 20,000 levels deep.
    const std::string nest = "var a = []; for (var i = 0; i < 20000; i++) a = [a]; ";
    for (const std::string ending : {"return a;", "return JSON.stringify(a);", "return '' + a;"}) {
        SCOPED_TRACE(ending);
        const auto result = run(nest + ending);
        EXPECT_FALSE(result.isSuccess);
        EXPECT_TRUE(result.content.starts_with("Error: JS 执行错误: ")) << result.content;
    }
    // A plain call after the crashes still succeeds, showing the failure stayed inside the child.
    EXPECT_EQ(run("return 6 * 7;"), ToolResult::success("42"));
}

// Native work (a sort, a fill) runs on past any interruption of the script, and the engine has no
// heap limit of its own: the child is killed at the deadline and its address space is capped, so
// each call ends within the time limit plus what starting and ending a child takes (a second, or
// four times a quick call's whole time on this machine, whichever is more), and the child never grew
// past its cap.
TEST_F(JSContextToolTest, NativeWorkAndMemoryEndWithinTheLimits) {
    // Two seconds, and 256 << 20 = 268,435,456 bytes of address space.
    const corvane::JSSandbox::Limits limits{std::chrono::seconds(2), std::size_t{256} << 20};
    JSContextTool limited(std::nullopt, sandbox(limits));
    const auto quickStart = std::chrono::steady_clock::now();
    ASSERT_EQ(limited.execute({{"source", "return 1;"}}, {}), ToolResult::success("1"));
    // For example, if the quick call takes 300 ms, four times that is 1.2 s, which beats 1 s. Each
    // call below must then end within 3.2 s.
    const auto slack = std::max<std::chrono::steady_clock::duration>(
        std::chrono::seconds(1), 4 * (std::chrono::steady_clock::now() - quickStart));
    // These are, in order: a native sort of 3,000,000 numbers, a fill of the largest array length,
    // memory that grows without end, and endless work inside the text fallback.
    const char* scripts[] = {
        "var a = new Array(3000000); for (var i = 0; i < a.length; i++) a[i] = Math.random(); a.sort(); return 1;",
        "return new Array(2 ** 31 - 1).fill(0).length;",
        "var kept = []; while (true) kept.push(new Array(1e6).fill(1)); return kept.length;",
        // JSON.stringify throws, then the value's own text never ends: a time-out, not "undefined".
        "return {toJSON: function () { throw 1; }, toString: function () { while (true) {} }};",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::stop_source giveUp;  // ends the script if the limits fail to
        const auto started = std::chrono::steady_clock::now();
        auto call = std::async(std::launch::async, [&] {
            return limited.execute({{"source", script}}, giveUp.get_token());
        });
        if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            giveUp.request_stop();
            FAIL() << "the script ran past its limits";
        }
        const auto result = call.get();
        EXPECT_LE(std::chrono::steady_clock::now() - started, limits.time + slack);
        EXPECT_FALSE(result.isSuccess);
        EXPECT_TRUE(result.content.starts_with("Error: JS 执行")) << result.content;
        // RUSAGE_CHILDREN covers the children already waited for, so ru_maxrss is the peak of the
        // largest one so far. It is in kilobytes, hence the factor of 1024.
        rusage children{};
        ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
        EXPECT_LE(static_cast<std::size_t>(children.ru_maxrss) * 1024, limits.addressSpaceBytes);
    }
}

TEST_F(JSContextToolTest, AReplyBeyondItsLimitEndsTheCall) {
    // The third limit caps the reply at 1 << 20 = 1,048,576 bytes. A string of 1024 * 1024
    // characters, plus its two JSON quotes, is 1,048,578 bytes and fails. The 1,000,000-character
    // string, at 1,000,002 bytes, fits.
    JSContextTool limited(std::nullopt,
                          sandbox({std::chrono::seconds(10), std::size_t{256} << 20, std::size_t{1} << 20}));
    EXPECT_EQ(limited.execute({{"source", "return 'x'.repeat(1024 * 1024);"}}, {}),
              ToolResult::failure("JS 执行错误: 脚本结果超过 1 MB"));
    EXPECT_TRUE(limited.execute({{"source", "return 'x'.repeat(1000 * 1000);"}}, {}).isSuccess);
}

TEST_F(JSContextToolTest, WithoutItsRunnerNoScriptRuns) {
    // A runner path that does not exist makes every call fail with this text instead of running
    // the script.
    JSContextTool lost(std::nullopt, corvane::JSSandbox(root / "no-such-runner", {}));
    EXPECT_EQ(lost.execute({{"source", "return 1;"}}, {}), ToolResult::failure("无法创建 JSContext"));
    EXPECT_EQ(corvane::JSSandbox::runnerBesideExecutable().filename(), "corvane-js-sandbox");
}

TEST_F(JSContextToolTest, CallsShareNothing) {
    // The global and the prototype change made by the first call must not be visible to the
    // second.
    EXPECT_EQ(run("leaked = 5; Object.prototype.polluted = 1; return leaked;"), ToolResult::success("5"));
    EXPECT_EQ(run("return typeof leaked + ' ' + typeof ({}).polluted;"),
              ToolResult::success("\"undefined undefined\""));

    // Four calls run at once. Each must return its own n, so concurrent children do not mix up
    // their replies.
    std::vector<std::future<ToolResult>> calls;
    for (int i = 0; i < 4; ++i) {
        calls.push_back(std::async(std::launch::async, [i] {
            return run("var n = " + std::to_string(i) + "; for (var k = 0; k < 100000; k++) {} return n;");
        }));
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(calls[i].wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(calls[i].get(), ToolResult::success(std::to_string(i)));
    }
}

TEST_F(JSContextToolTest, ScriptFileBelowTheSkillsRoot) {
    EXPECT_EQ(runFile("calc/scripts/main.js"), ToolResult::success(R"({"answer":42})"));
    // Surrounding whitespace is trimmed, and a leading slash is read relative to the skills root.
    EXPECT_EQ(runFile("  /calc/scripts/main.js \n"), ToolResult::success(R"({"answer":42})"))
        << "a leading separator stays below the root";
    // A ".." that stays inside the root is allowed.
    EXPECT_EQ(runFile("calc/scripts/../scripts/main.js"), ToolResult::success(R"({"answer":42})"));
    EXPECT_EQ(tool.execute({{"source", "return 1;"}, {"sourcePath", "missing.js"}}, {}), ToolResult::success("1"))
        << "the source wins and the file is not read";
}

TEST_F(JSContextToolTest, ScriptFileThatCannotBeLoaded) {
    // calc is a directory. Every path fails with the same message, which echoes the path as given.
    const std::string paths[] = {"missing.js",    "empty.js",
                                 "latin.js",      "calc",
                                 "../outside.js", "calc/../../outside.js",
                                 "link.js",       (root / "outside.js").string()};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(runFile(path), ToolResult::failure("无法从 sourcePath 加载脚本: " + path));
    }
}

TEST_F(JSContextToolTest, MissingCodeSource) {
    // Without a skills root a sourcePath cannot be used, so it is reported the same way as a
    // missing source.
    EXPECT_EQ(JSContextTool(std::nullopt, sandbox()).execute({{"sourcePath", "calc/scripts/main.js"}}, {}),
              (ToolResult{false, kNoSource}))
        << "no skills root";
    EXPECT_EQ(tool.execute({{"source", " \n\t "}}, {}), (ToolResult{false, kNoSource}));
    // A non-string source is ignored, and a blank sourcePath counts as absent.
    EXPECT_EQ(tool.execute({{"source", 5}, {"sourcePath", " "}}, {}), (ToolResult{false, kNoSource}));
    EXPECT_EQ(tool.execute(json::object(), {}), (ToolResult{false, kNoSource}));
}

TEST(SandboxEnvironmentTest, SandboxDirectoryIsInTheTemporaryFolder) {
    EXPECT_EQ(corvane::SandboxEnvironment::sandboxDirectory(), fs::temp_directory_path() / "CorvaneSandbox");
}

}  // namespace
