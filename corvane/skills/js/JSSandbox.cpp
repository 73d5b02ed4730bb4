#include "corvane/skills/js/JSSandbox.h"

#include <csignal>
#include <system_error>

#include "corvane/base/process/ChildEnd.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/skills/js/JSSandboxProcess.h"
#include "corvane/skills/js/reply/JSSandboxReply.h"

namespace corvane {
namespace {

using Kind = JSSandbox::Outcome::Kind;

// The exception's text form (an empty one too; logged), or "未知错误" when it has none, with a
// line "Stack: ..." when the engine gave a stack.
std::string exceptionText(const JSSandboxReply& reply) {
    std::string message = "未知错误";
    if (reply.kind == JSSandboxReply::Kind::exception) {
        message = reply.text;
        CorvaneLogger::js().error("JS exception: " + message);
    }
    if (!reply.stack.empty() && reply.stack != "undefined") message += "\nStack: " + reply.stack;
    return message;
}

// How a runner that ended by itself ended: its reply, or how it failed to give one.
JSSandbox::Outcome outcomeOfEnd(ChildEnd end, const std::string& output) {
    if (end.bySignal) {
        if (end.value == SIGXCPU) return {Kind::TimedOut, {}};  // its processor-time limit
        return {Kind::Aborted,
                "脚本进程异常终止（信号 " + std::to_string(end.value) + "），可能是嵌套过深或内存超出限制"};
    }
    const int code = end.value;
    const auto reply = code == 0 ? JSSandboxReply::decode(output) : std::nullopt;
    if (!reply) return {Kind::Aborted, "脚本进程异常退出（退出码 " + std::to_string(code) + "）"};
    if (reply->kind == JSSandboxReply::Kind::value) return {Kind::Value, reply->text};
    return {Kind::Exception, exceptionText(*reply)};
}

}  // namespace

JSSandbox::JSSandbox(std::filesystem::path runner, Limits limits) : runner_(std::move(runner)), limits_(limits) {}

std::filesystem::path JSSandbox::runnerBesideExecutable() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : self.parent_path()) / kRunnerName;
}

JSSandbox::Outcome JSSandbox::run(const std::string& code, std::stop_token stop) const {
    const auto result = JSSandboxProcess::run(runner_, limits_, code, std::move(stop));
    if (!result) return {Kind::Unavailable, {}};
    switch (result->end) {
        case JSSandboxProcess::Result::End::stopped: return {Kind::Stopped, {}};
        case JSSandboxProcess::Result::End::timedOut: return {Kind::TimedOut, {}};
        case JSSandboxProcess::Result::End::replyTooLarge:
            return {Kind::Aborted, "脚本结果超过 " + std::to_string(limits_.replyBytes >> 20) + " MB"};
        case JSSandboxProcess::Result::End::exited: break;
    }
    return outcomeOfEnd(result->childEnd, result->output);
}

}  // namespace corvane
