#include "app/automation/cursoragent/CursorAgentRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"
#include "platform/PseudoTerminal.h"

namespace pimo {
namespace {

using std::chrono::steady_clock;

constexpr std::size_t kReadSize = 4096;
// Reads of the output per wake-up, so the other descriptors and the deadlines get their turn.
constexpr int kReadsPerWakeUp = 64;
constexpr std::size_t kErrorReadSize = 65536;
// The output is kept in blocks of this size while it streams, so a long output is never copied
// whole into a larger buffer on its way to the result. Blocks this large are mapped apart from the
// heap, so each one goes back to the system as soon as it is copied into the result.
constexpr std::size_t kOutputBlockSize = std::size_t{32} << 20;
// How often the process group is looked at while it is given time to end.
constexpr auto kGroupCheckInterval = std::chrono::milliseconds(100);
// How often the exit is asked for when the kernel gives no descriptor for it.
constexpr auto kExitCheckInterval = std::chrono::milliseconds(50);
constexpr std::size_t kLoggedStandardErrorCharacters = 300;
// A time-out beyond this is no time-out in practice, and would overflow the clock's arithmetic.
constexpr double kLongestTimeoutSeconds = 10.0 * 365 * 24 * 3600;

struct Pipe {
    corvane::FileDescriptor readEnd;
    corvane::FileDescriptor writeEnd;
};

platform::Expected<Pipe> openPipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return platform::Error::posix(errno, "pipe");
    return Pipe{corvane::FileDescriptor(ends[0]), corvane::FileDescriptor(ends[1])};
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

steady_clock::duration timeoutDuration(double seconds) {
    const double bounded = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLongestTimeoutSeconds);
    return std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(bounded));
}

std::string logPrefix(const std::string& label) { return "[CursorAgent][" + label + "] "; }

}  // namespace

CursorAgentRun::CursorAgentRun(Settings settings) : settings_(std::move(settings)) {}

CursorAgentRun::~CursorAgentRun() = default;

std::variant<std::shared_ptr<CursorAgentRun>, CursorAgentError> CursorAgentRun::launch(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment, Settings settings) {
    std::shared_ptr<CursorAgentRun> run(new CursorAgentRun(std::move(settings)));
    if (auto failure = run->start(executable, arguments, environment)) {
        cursorAgentLogger().error(logPrefix(run->label()) + "process launch failed: path=" + executable.string() +
                                  " error=" + failure->localizedDescription);
        return CursorAgentError(CursorAgentError::LaunchFailed{std::move(*failure)});
    }
    cursorAgentLogger().info(logPrefix(run->label()) + "process launched: pid=" + std::to_string(run->child_->pid()) +
                             " binary=" + executable.string() +
                             " pty=" + (run->usesPseudoTerminal_ ? "true" : "false"));
    return run;
}

std::optional<platform::Error> CursorAgentRun::start(const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments,
                                                     const std::map<std::string, std::string>& environment) {
    corvane::FileDescriptor outputWriteEnd;
    if (settings_.allowPseudoTerminal) {
        if (auto terminal = platform::PseudoTerminal::open()) {
            output_ = std::move(terminal.value().master);
            slave_ = std::move(terminal.value().slave);
            usesPseudoTerminal_ = true;
        }
    }
    if (!usesPseudoTerminal_) {
        auto pipe = openPipe();
        if (!pipe) return pipe.error();
        output_ = std::move(pipe.value().readEnd);
        outputWriteEnd = std::move(pipe.value().writeEnd);
    }
    auto errorPipe = openPipe();
    if (!errorPipe) return errorPipe.error();
    errors_ = std::move(errorPipe.value().readEnd);
    wake_ = corvane::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.isOpen()) return platform::Error::posix(errno, "eventfd");
    setNonBlocking(output_.get());
    setNonBlocking(errors_.get());

    startedAt_ = steady_clock::now();
    nextHeartbeat_ = startedAt_ + settings_.heartbeatInterval;
    auto child = platform::ChildProcess::spawn({executable, arguments, environment,
                                                usesPseudoTerminal_ ? slave_.get() : outputWriteEnd.get(),
                                                errorPipe.value().writeEnd.get()});
    if (!child) return child.error();
    child_.emplace(std::move(child.value()));
    return std::nullopt;
}

void CursorAgentRun::supervise() {
    switch (pump(startedAt_ + timeoutDuration(settings_.timeoutSeconds), Watch::running)) {
        case Event::exited: finishAfterExit(); break;
        case Event::deadline:
            cursorAgentLogger().error(logPrefix(label()) + "timeout after " +
                                      std::to_string(static_cast<std::int64_t>(settings_.timeoutSeconds)) +
                                      "s, terminating");
            deliver(CursorAgentError(CursorAgentError::Timeout{settings_.timeoutSeconds}));
            break;
        case Event::stopped:
            cursorAgentLogger().error(logPrefix(label()) + "cancelled after " + std::to_string(elapsedSeconds()) +
                                      "s, terminating");
            deliver(CursorAgentError(CursorAgentError::Cancelled{}));
            break;
        case Event::streamsClosed: break;
    }
    endProcessGroup();
    output_.close();
    errors_.close();
    child_->reap();
}

CursorAgentOutcome CursorAgentRun::waitForOutcome(std::stop_token stop) {
    std::stop_callback onStop(stop, [this] { requestStop(); });
    std::unique_lock lock(mutex_);
    outcomeReady_.wait(lock, [&] { return outcome_.has_value(); });
    return std::move(*outcome_);
}

CursorAgentRun::Event CursorAgentRun::pump(TimePoint deadline, Watch watch) {
    const bool running = watch == Watch::running;
    for (;;) {
        if (running && child_->exitDescriptor() < 0 && child_->exitStatus()) return Event::exited;
        if (watch == Watch::outputUntilClosed && !output_.isOpen() && !errors_.isOpen()) return Event::streamsClosed;
        if (steady_clock::now() >= deadline) {
            return running && child_->exitStatus() ? Event::exited : Event::deadline;
        }
        std::array<pollfd, 4> fds{};
        std::size_t count = 0;
        const auto watchFd = [&](int fd) {
            fds[count] = pollfd{fd, POLLIN, 0};
            return count++;
        };
        const std::size_t outputSlot = output_.isOpen() ? watchFd(output_.get()) : fds.size();
        const std::size_t errorSlot = errors_.isOpen() ? watchFd(errors_.get()) : fds.size();
        const std::size_t exitSlot =
            running && child_->exitDescriptor() >= 0 ? watchFd(child_->exitDescriptor()) : fds.size();
        const std::size_t wakeSlot = running ? watchFd(wake_.get()) : fds.size();
        if (::poll(fds.data(), count, pollTimeout(deadline, watch)) < 0) continue;  // EINTR

        const auto ready = [&](std::size_t slot) { return slot < count && fds[slot].revents != 0; };
        if (ready(outputSlot)) readOutput();
        if (ready(errorSlot)) readErrors();
        if (running) logHeartbeatIfDue();
        if (ready(exitSlot)) return Event::exited;
        if (ready(wakeSlot)) return Event::stopped;
    }
}

int CursorAgentRun::pollTimeout(TimePoint deadline, Watch watch) const {
    auto until = deadline;
    if (watch == Watch::running) {
        until = std::min(until, nextHeartbeat_);
        if (child_->exitDescriptor() < 0) until = std::min(until, steady_clock::now() + kExitCheckInterval);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, INT_MAX));
}

void CursorAgentRun::readOutput() {
    std::array<char, kReadSize> buffer;
    for (int read = 0; read < kReadsPerWakeUp; ++read) {
        const ssize_t count = ::read(output_.get(), buffer.data(), buffer.size());
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count <= 0) {  // the end, or EIO once no process holds the terminal any more
            output_.close();
            return;
        }
        if (delivered_) continue;
        const std::string text = decoder_.decode(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (text.empty()) continue;
        keepOutput(text);
        if (settings_.onChunk) settings_.onChunk(text);
    }
}

void CursorAgentRun::keepOutput(std::string_view text) {
    while (!text.empty()) {
        if (outputBlocks_.empty() || outputBlocks_.back().size() == kOutputBlockSize) {
            outputBlocks_.emplace_back().reserve(kOutputBlockSize);
        }
        std::string& block = outputBlocks_.back();
        const std::size_t taken = std::min(text.size(), kOutputBlockSize - block.size());
        block.append(text.substr(0, taken));
        text.remove_prefix(taken);
        outputSize_ += taken;
    }
}

std::string CursorAgentRun::takeOutput() {
    std::string output;
    output.reserve(outputSize_);
    for (auto& block : outputBlocks_) {
        output += block;
        std::string().swap(block);  // each block is given back once it is copied
    }
    outputBlocks_.clear();
    outputSize_ = 0;
    return output;
}

void CursorAgentRun::readErrors() {
    std::array<char, kErrorReadSize> buffer;
    const ssize_t count = ::read(errors_.get(), buffer.data(), buffer.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        errors_.close();
        return;
    }
    if (!delivered_) errorBytes_.append(buffer.data(), static_cast<std::size_t>(count));
}

void CursorAgentRun::logHeartbeatIfDue() {
    if (steady_clock::now() < nextHeartbeat_) return;
    nextHeartbeat_ += settings_.heartbeatInterval;
    cursorAgentLogger().info(logPrefix(label()) + "⏱ +" + std::to_string(elapsedSeconds()) +
                             "s: still running, pid=" + std::to_string(child_->pid()));
}

void CursorAgentRun::finishAfterExit() {
    slave_.close();
    pump(steady_clock::now() + settings_.drainLimit, Watch::outputUntilClosed);
    const int status = child_->exitStatus().value_or(-1);
    keepOutput(decoder_.finish());
    std::string standardError = corvane::text::sanitizeUtf8(errorBytes_);
    errorBytes_.clear();
    if (status == 0) {
        deliver(CursorAgentOutput{takeOutput(), std::move(standardError)});
        return;
    }
    cursorAgentLogger().error(
        logPrefix(label()) + "nonZeroExit: code=" + std::to_string(status) + " stderr=" +
        corvane::CorvaneLogger::redactSecrets(corvane::text::suffix(standardError, kLoggedStandardErrorCharacters)));
    deliver(CursorAgentError(CursorAgentError::NonZeroExit{status, std::move(standardError)}));
}

void CursorAgentRun::endProcessGroup() {
    slave_.close();
    if (!child_->groupIsAlive()) return;
    child_->signalGroup(SIGTERM);
    const auto killAt = steady_clock::now() + settings_.gracePeriod;
    while (child_->groupIsAlive() && steady_clock::now() < killAt)
        pump(std::min(killAt, steady_clock::now() + kGroupCheckInterval), Watch::output);
    if (child_->groupIsAlive()) child_->signalGroup(SIGKILL);
    pump(steady_clock::now() + settings_.drainLimit, Watch::outputUntilClosed);
}

void CursorAgentRun::deliver(CursorAgentOutcome outcome) {
    delivered_ = true;
    settings_.onChunk = nullptr;
    {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    outcomeReady_.notify_all();
}

void CursorAgentRun::requestStop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

std::int64_t CursorAgentRun::elapsedSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - startedAt_).count();
}

}  // namespace pimo
