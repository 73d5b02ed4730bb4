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
// JSON.stringify the script left in place.
constexpr const char* kGuards = R"js(
    [
        function (code) { try { return [true, (new Function(code))()]; } catch (e) { return [false, e]; } },
        function (value) { try { return [true, JSON.stringify(value)]; } catch (e) { return [false, e]; } }
    ]
)js";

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

}  // namespace

JSSandboxReply evaluate(const std::string& code) {
    QJSEngine engine;
    auto guards = engine.evaluate(QString::fromUtf8(kGuards));
    auto runBody = guards.property(0);
    auto stringify = guards.property(1);
    const auto body = callGuarded(runBody, QJSValue(QString::fromStdString(code)));
    if (!body.returned) {
        return {JSSandboxReply::Kind::exception, textOf(body.value), textOf(body.value.property("stack"))};
    }
    return {JSSandboxReply::Kind::value, valueText(stringify, body.value), {}};
}

}  // namespace corvane::js_evaluation
