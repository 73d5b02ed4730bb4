#include "corvane/skills/js/JSSandbox.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {
namespace {

using Kind = JSSandbox::Outcome::Kind;

constexpr std::string_view kUndefinedHint =
    "undefined。可能原因：1) 代码末尾缺少 return 语句；2) 执行过程中抛出异常（如对 const "
    "变量赋值、引用未定义变量等）未到达 return。请检查并修正。";

// Calls that report how they ended: returned, threw, or (when the value is not the [ok, value]
// pair) interrupted, which JavaScript cannot catch. They are made before the script runs, so it
// cannot replace them; the second calls whatever JSON.stringify the script left in place.
constexpr auto kGuards = R"js(
    [
        function (code) { try { return [true, (new Function(code))()]; } catch (e) { return [false, e]; } },
        function (value) { try { return [true, JSON.stringify(value)]; } catch (e) { return [false, e]; } }
    ]
)js";

struct GuardedCall {
    enum class End { Returned, Threw, Interrupted } end;
    QJSValue value;
};

GuardedCall callGuarded(QJSValue& guard, const QJSValue& argument) {
    auto result = guard.call({argument});
    if (!result.isArray()) return {GuardedCall::End::Interrupted, result};
    bool returned = result.property(0).toBool();
    return {returned ? GuardedCall::End::Returned : GuardedCall::End::Threw, result.property(1)};
}

std::string textOf(const QJSValue& value) { return value.toString().toStdString(); }

// The exception's text, with a line "Stack: ..." when the engine gives a stack.
std::string exceptionText(const QJSValue& exception) {
    auto message = textOf(exception);
    if (message.empty()) message = "未知错误";
    CorvaneLogger::js().error("JS exception: " + message);
    auto stack = textOf(exception.property("stack"));
    if (!stack.empty() && stack != "undefined") message += "\nStack: " + stack;
    return message;
}

// The returned value as text: JSON for what JSON.stringify takes, else the value's own text.
std::optional<std::string> valueText(QJSValue& stringify, const QJSValue& value) {
    if (value.isUndefined()) return std::string(kUndefinedHint);
    if (value.isNull()) return "null";
    auto json = callGuarded(stringify, value);
    if (json.end == GuardedCall::End::Interrupted) return std::nullopt;
    if (json.end == GuardedCall::End::Returned) {
        auto text = textOf(json.value);
        if (!text.empty()) return text;
    }
    auto own = textOf(value);
    return own.empty() ? "(non-serializable JS value)" : own;
}

// Evaluates on the engine's own thread. Nothing means the engine was interrupted.
std::optional<JSSandbox::Outcome> evaluate(QJSEngine& engine, const std::string& code) {
    auto guards = engine.evaluate(QString::fromUtf8(kGuards));
    auto runBody = guards.property(0);
    auto stringify = guards.property(1);
    auto body = callGuarded(runBody, QJSValue(QString::fromStdString(code)));
    switch (body.end) {
        case GuardedCall::End::Interrupted: return std::nullopt;
        case GuardedCall::End::Threw: return JSSandbox::Outcome{Kind::Exception, exceptionText(body.value)};
        case GuardedCall::End::Returned: break;
    }
    auto text = valueText(stringify, body.value);
    if (!text) return std::nullopt;
    return JSSandbox::Outcome{Kind::Value, std::move(*text)};
}

// What the engine's thread and the watching thread share.
struct Watch {
    std::mutex mutex;
    std::condition_variable_any changed;
    QJSEngine* engine = nullptr;  // while the script runs
    bool interrupted = false;
    bool finished = false;
    std::optional<JSSandbox::Outcome> outcome;

    // On the engine's thread: makes the engine, runs the script, reports.
    void runScript(const std::string& code) {
        QJSEngine own;
        {
            std::lock_guard lock(mutex);
            engine = &own;
            if (interrupted) own.setInterrupted(true);
        }
        auto result = evaluate(own, code);
        {
            std::lock_guard lock(mutex);
            engine = nullptr;
            outcome = std::move(result);
            finished = true;
        }
        changed.notify_all();
    }

    // On the calling thread: waits for the script, interrupting it at the deadline or on `stop`.
    // Gives why it was interrupted, if it was.
    std::optional<Kind> watch(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
        std::unique_lock lock(mutex);
        if (changed.wait_until(lock, stop, deadline, [&] { return finished; })) return std::nullopt;
        interrupted = true;
        if (engine) engine->setInterrupted(true);
        return stop.stop_requested() ? Kind::Stopped : Kind::TimedOut;
    }
};

}  // namespace

JSSandbox::Outcome JSSandbox::run(const std::string& code, std::chrono::milliseconds timeLimit, std::stop_token stop) {
    if (!QCoreApplication::instance()) return {Kind::Unavailable, {}};
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    Watch watch;
    std::thread engineThread([&watch, &code] { watch.runScript(code); });
    auto interruption = watch.watch(deadline, std::move(stop));
    engineThread.join();
    if (watch.outcome) return std::move(*watch.outcome);
    return {interruption.value_or(Kind::TimedOut), {}};
}

}  // namespace corvane
