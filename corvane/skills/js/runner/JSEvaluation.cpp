#include "corvane/skills/js/runner/JSEvaluation.h"

#include <QJSEngine>
#include <QJSValue>

namespace corvane::js_evaluation {
namespace {

constexpr const char* kUndefinedHint =
    "undefined。可能原因：1) 代码末尾缺少 return 语句；2) 执行过程中抛出异常（如对 const "
    "变量赋值、引用未定义变量等）未到达 return。请检查并修正。";

// Calls that report how they ended, returned ([true, value]) or threw ([false, exception]). They
// are made before the script runs, so it cannot replace them; the second calls whatever
// JSON.stringify the script left in place, the third gives a value's text form, which a value
// without one (its conversion throws) cannot give.
constexpr const char* kGuards = R"js(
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
    bool returned;
    QJSValue value;
};

GuardedCall callGuarded(QJSValue& guard, const QJSValue& argument) {
    const auto result = guard.call({argument});
    return {result.property(0).toBool(), result.property(1)};
}

std::string textOf(const QJSValue& value) { return value.toString().toStdString(); }

// The returned value as text: JSON for what JSON.stringify takes, else the value's own text.
std::string valueText(QJSValue& stringify, const QJSValue& value) {
    if (value.isUndefined()) return kUndefinedHint;
    if (value.isNull()) return "null";
    const auto json = callGuarded(stringify, value);
    if (json.returned) {
        auto text = textOf(json.value);
        if (!text.empty()) return text;
    }
    auto own = textOf(value);
    return own.empty() ? "(non-serializable JS value)" : own;
}

// The exception's text form (an empty one too) and its stack.
JSSandboxReply exceptionReply(Guards& guards, const QJSValue& exception) {
    const auto stack = textOf(exception.property("stack"));
    const auto text = callGuarded(guards.toText, exception);
    if (!text.returned) return {JSSandboxReply::Kind::exceptionWithoutText, {}, stack};
    return {JSSandboxReply::Kind::exception, textOf(text.value), stack};
}

}  // namespace

JSSandboxReply evaluate(const std::string& code) {
    QJSEngine engine;
    const auto made = engine.evaluate(QString::fromUtf8(kGuards));
    Guards guards{made.property(0), made.property(1), made.property(2)};
    const auto body = callGuarded(guards.runBody, QJSValue(QString::fromStdString(code)));
    if (!body.returned) return exceptionReply(guards, body.value);
    return {JSSandboxReply::Kind::value, valueText(guards.stringify, body.value), {}};
}

}  // namespace corvane::js_evaluation
