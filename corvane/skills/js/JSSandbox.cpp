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
// cannot replace them; the second calls whatever JSON.stringify the script left in place, the third
// gives a value's text form, which a value without one (its conversion throws) cannot give.
constexpr auto kGuards = R"js(
    [
        function (code) { try { return [true, (new Function(code))()]; } catch (e) { return [false, e]; } },
        function (value) { try { return [true, JSON.stringify(value)]; } catch (e) { return [false, e]; } },
        function (value) { try { return [true, String(value)]; } catch (e) { return [false, e]; } }
    ]
)js";

// The guards, taken apart.
struct Guards {
    QJSValue runBody;
    QJSValue stringify;
    QJSValue toText;
};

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

// The exception's text form (an empty one too), or "未知错误" when it has none, with a line
// "Stack: ..." when the engine gives a stack. Nothing means the engine was interrupted.
std::optional<std::string> exceptionText(Guards& guards, const QJSValue& exception) {
    auto converted = callGuarded(guards.toText, exception);
    if (converted.end == GuardedCall::End::Interrupted) return std::nullopt;
    std::string message = "未知错误";
    if (converted.end == GuardedCall::End::Returned) {
        message = textOf(converted.value);
        CorvaneLogger::js().error("JS exception: " + message);
    }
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
    auto made = engine.evaluate(QString::fromUtf8(kGuards));
    Guards guards{made.property(0), made.property(1), made.property(2)};
    auto body = callGuarded(guards.runBody, QJSValue(QString::fromStdString(code)));
    if (body.end == GuardedCall::End::Interrupted) return std::nullopt;
    const bool threw = body.end == GuardedCall::End::Threw;
    auto text = threw ? exceptionText(guards, body.value) : valueText(guards.stringify, body.value);
    if (!text) return std::nullopt;
    return JSSandbox::Outcome{threw ? Kind::Exception : Kind::Value, std::move(*text)};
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
