/*
 * Starts the agent program behind the guard program and watches it on one I/O thread until no
 * process of the run is left. start() opens the output channel (a pseudo-terminal master, or a
 * pipe when none opens), the error pipe, an eventfd for stop requests and a report pipe, spawns
 * the guard and reads its launch report. supervise() runs pump(), which polls these descriptors
 * and the exit descriptor, reads output into the bounded buffers and returns the first event. That
 * event picks the one outcome, which deliver() publishes under mutex_ to waitForOutcome().
 * endProcessGroup() then ends what is left, the streams are drained and closed, and the child is
 * reaped.
 */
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
#include <span>

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"
#include "platform/PseudoTerminal.h"

namespace pimo {
namespace {

using std::chrono::steady_clock;

// The most a read takes: a pipe may hold this much; a pseudo-terminal gives at most 4095 bytes.
constexpr std::size_t kReadSize = 65536;
// Reads of the output per wake-up, so the other descriptors and the deadlines get their turn.
constexpr int kReadsPerWakeUp = 64;
// How often the guard's exit is looked for while it ends the run's processes.
constexpr auto kGroupCheckInterval = std::chrono::milliseconds(100);
// Time the guard has beyond its grace period to see the last process go.
constexpr auto kGuardAllowance = std::chrono::seconds(1);
// How often the exit is asked for when the kernel gives no descriptor for it.
constexpr auto kExitCheckInterval = std::chrono::milliseconds(50);
// How much of the end of the standard error goes into the log line of a failed run, cut by
// text::suffix.
constexpr std::size_t kLoggedStandardErrorCharacters = 300;
// The guard's word for a PID namespace where the kernel gives one (its usage line, in
// platform/guard/ChildGuard.h).
constexpr const char* kGuardPidNamespace = "pid-namespace";
// A time-out beyond this is no time-out in practice, and would overflow the clock's arithmetic.
constexpr double kLongestTimeoutSeconds = 10.0 * 365 * 24 * 3600;

struct Pipe {
    corvane::FileDescriptor readEnd;
    corvane::FileDescriptor writeEnd;
};

// Both ends are opened with close-on-exec, so no end leaks into an executed program; the ends the
// child needs are passed to spawn.
platform::Expected<Pipe> openPipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return platform::Error::posix(errno, "pipe");
    return Pipe{corvane::FileDescriptor(ends[0]), corvane::FileDescriptor(ends[1])};
}

// Keeps the flags already set and adds O_NONBLOCK, so read() gives EAGAIN instead of blocking; the
// readers take EAGAIN as "nothing more for now".
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// NaN becomes 0 and the value is clamped to [0, ten years]: -5 gives 0 and 1.5 gives 1.5 s. With
// 0, the deadline equals startedAt_, so pump() returns at its first check unless the child has
// already exited.
steady_clock::duration timeoutDuration(double seconds) {
    const double bounded = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLongestTimeoutSeconds);
    return std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(bounded));
}

std::string logPrefix(const std::string& label) { return cursorAgentTag(label); }

}  // namespace

CursorAgentRun::CursorAgentRun(Settings settings) : settings_(std::move(settings)) {}

CursorAgentRun::~CursorAgentRun() = default;

std::variant<std::shared_ptr<CursorAgentRun>, CursorAgentError> CursorAgentRun::launch(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment, Settings settings) {
    // Built with new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<CursorAgentRun> run(new CursorAgentRun(std::move(settings)));
    if (auto failure = run->start(executable, arguments, environment)) {
        cursorAgentLogger().error(logPrefix(run->label()) +
                                  "process launch failed: path=" + privateInLog(executable.string()) +
                                  " error=" + privateInLog(failure->localizedDescription));
        return CursorAgentError(CursorAgentError::LaunchFailed{std::move(*failure)});
    }
    cursorAgentLogger().info(logPrefix(run->label()) + "process launched: pid=" + std::to_string(run->child_->pid()) +
                             " binary=" + privateInLog(executable.string()) +
                             " pty=" + (run->usesPseudoTerminal_ ? "true" : "false"));
    return run;
}

std::optional<platform::Error> CursorAgentRun::start(const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments,
                                                     const std::map<std::string, std::string>& environment) {
    corvane::FileDescriptor outputWriteEnd;
    // When the pseudo-terminal cannot be opened, the code goes on with a pipe and reports no
    // error.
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
    // The standard error always goes through a pipe, even when the output uses a terminal.
    auto errorPipe = openPipe();
    if (!errorPipe) return errorPipe.error();
    errors_ = std::move(errorPipe.value().readEnd);
    // stop() writes to it from any thread and pump() polls it while the child runs; nothing reads
    // it back, so it stays readable once written.
    wake_ = corvane::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.isOpen()) return platform::Error::posix(errno, "eventfd");
    setNonBlocking(output_.get());
    setNonBlocking(errors_.get());

    auto report = openPipe();
    if (!report) return report.error();

    // Set before the spawn: the time-out and the heartbeats count from here.
    startedAt_ = steady_clock::now();
    nextHeartbeat_ = startedAt_ + settings_.heartbeatInterval;
    // The guard's arguments: this process's pid, the grace period in whole milliseconds (5 s gives
    // "5000"), the namespace word or "none", then the program and its own arguments.
    std::vector<std::string> guarded{
        std::to_string(::getpid()),
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.gracePeriod).count()),
        settings_.allowPidNamespace ? kGuardPidNamespace : "none", executable.string()};
    guarded.insert(guarded.end(), arguments.begin(), arguments.end());
    auto child = platform::ChildProcess::spawn(
        {settings_.guard, guarded, environment, usesPseudoTerminal_ ? slave_.get() : outputWriteEnd.get(),
         errorPipe.value().writeEnd.get(), report.value().writeEnd.get(), settings_.workingDirectory});
    if (!child) return child.error();
    child_.emplace(std::move(child.value()));
    // The parent's write end must be closed, or read() in readLaunchReport() could never see end
    // of file and would block for good.
    report.value().writeEnd.close();
    return readLaunchReport(report.value().readEnd.get(), executable);
}

// The guard's report: the kernel's refusal of a PID namespace as its errno negated, when there was
// one; then nothing once the program runs, or the errno of its failed start.
std::optional<platform::Error> CursorAgentRun::readLaunchReport(int report, const std::filesystem::path& executable) {
    // Each word is read in turn. A negative word is kept as a refusal (-1 is stored as 1) and
    // reading goes on; end of file means the program runs; any other word, such as 2, or a short
    // read (as EIO), is the start's failure, after which the child is reaped and dropped.
    for (;;) {
        int word = 0;
        ssize_t got = 0;
        // The report descriptor stays blocking, so this waits for the guard; EINTR only retries.
        while ((got = ::read(report, &word, sizeof word)) < 0 && errno == EINTR) {
        }
        if (got == 0) return std::nullopt;
        if (got == sizeof word && word < 0) {
            pidNamespaceRefusal_ = -word;
            continue;
        }
        child_->reap();
        child_.reset();
        return platform::Error::posix(got == sizeof word ? word : EIO, executable);
    }
}

// A single pump() covers the whole life of the child, up to startedAt_ plus the time-out. Only an
// exit goes to finishAfterExit(), which chooses the outcome from the status; deadline, stop and
// flood deliver their error here. streamsClosed comes only from the outputUntilClosed watch, so it
// is not expected here.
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
        case Event::tooMuchOutput:
            cursorAgentLogger().error(logPrefix(label()) + "output beyond " +
                                      std::to_string(settings_.mostOutputBytes) + " bytes, terminating");
            deliver(CursorAgentError(CursorAgentError::OutputTooLarge{settings_.mostOutputBytes}));
            break;
        case Event::streamsClosed: break;
    }
    // Runs after a normal exit too, for descendants still in the group; it returns early when the
    // group is gone.
    endProcessGroup();
    output_.close();
    errors_.close();
    child_->reap();
}

CursorAgentOutcome CursorAgentRun::waitForOutcome(std::stop_token stop) {
    // std::stop_callback runs stop() at once when the stop was requested before this line, so an
    // early request still ends in Cancelled.
    std::stop_callback onStop(stop, [this] { this->stop(); });
    std::unique_lock lock(mutex_);
    outcomeReady_.wait(lock, [&] { return outcome_.has_value(); });
    return std::move(*outcome_);
}

CursorAgentRun::Event CursorAgentRun::pump(TimePoint deadline, Watch watch) {
    const bool running = watch == Watch::running;
    for (;;) {
        // Without an exit descriptor the status is asked for on each pass; pollTimeout() then caps
        // a wait at kExitCheckInterval.
        if (running && child_->exitDescriptor() < 0 && child_->exitStatus()) return Event::exited;
        if (watch == Watch::outputUntilClosed && !output_.isOpen() && !errors_.isOpen()) return Event::streamsClosed;
        // An exit found at the deadline wins, so a child that ended just in time gets its real
        // outcome rather than Timeout.
        if (steady_clock::now() >= deadline) {
            return running && child_->exitStatus() ? Event::exited : Event::deadline;
        }
        // At most four descriptors: output, errors, exit and wake. A slot equal to fds.size()
        // marks one not watched, and ready() rejects any slot at or above count.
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
        // Any failure of poll() is retried; the deadline is checked again at the top.
        if (::poll(fds.data(), count, pollTimeout(deadline, watch)) < 0) continue;  // EINTR

        const auto ready = [&](std::size_t slot) { return slot < count && fds[slot].revents != 0; };
        // Output is read before the events are checked, so bytes that arrived with the exit are
        // kept. The order below makes a flood win over an exit, and an exit over a stop, in the
        // same wake-up.
        if (ready(outputSlot)) readOutput();
        if (ready(errorSlot)) readErrors();
        if (running && tooMuchOutput()) return Event::tooMuchOutput;
        if (running) logHeartbeatIfDue();
        if (ready(exitSlot)) return Event::exited;
        if (ready(wakeSlot)) return Event::stopped;
    }
}

// Sleeps until the earliest of the deadline, the next heartbeat and, without an exit descriptor,
// 50 ms from now. Rounding up keeps poll() from waking just short of a deadline (2.3 ms left gives
// 3), and the clamp fits the wait into poll()'s int.
int CursorAgentRun::pollTimeout(TimePoint deadline, Watch watch) const {
    auto until = deadline;
    if (watch == Watch::running) {
        until = std::min(until, nextHeartbeat_);
        if (child_->exitDescriptor() < 0) until = std::min(until, steady_clock::now() + kExitCheckInterval);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, INT_MAX));
}

// Reads straight into the kept output; once the outcome is delivered, output is only drained.
void CursorAgentRun::readOutput() {
    // Scratch space for output no longer kept: it is still read and dropped, so the child never
    // blocks on a full pipe or terminal.
    std::array<char, 4096> drained;
    for (int read = 0; read < kReadsPerWakeUp; ++read) {
        // Checked before each read, since each commit() raises the totals that tooMuchOutput()
        // compares.
        const bool keep = !delivered_ && !tooMuchOutput();
        const std::span<char> space = keep ? outputKept_.space(kReadSize) : std::span<char>(drained);
        const ssize_t count = ::read(output_.get(), space.data(), space.size());
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count <= 0) {  // the end, or EIO once no process holds the terminal any more
            output_.close();
            return;
        }
        if (!keep) continue;
        const std::string_view text = outputKept_.commit(static_cast<std::size_t>(count));
        // Only complete characters reach the handler; a read that just began a character gives an
        // empty view and no call.
        if (!text.empty() && settings_.onChunk) settings_.onChunk(text);
    }
}

// One read per wake-up, unlike readOutput(); the loop in pump() comes back while data remains.
void CursorAgentRun::readErrors() {
    std::array<char, 4096> drained;
    const bool keep = !delivered_ && !tooMuchOutput();
    const std::span<char> space = keep ? errorsKept_.space(kReadSize) : std::span<char>(drained);
    const ssize_t count = ::read(errors_.get(), space.data(), space.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        errors_.close();
        return;
    }
    if (keep) errorsKept_.commit(static_cast<std::size_t>(count));
}

// Counts every byte written, the dropped ones too: with the 256 MiB default, more than 268435456
// bytes over both streams ends the run. Always false after delivery, so later draining never
// triggers it again.
bool CursorAgentRun::tooMuchOutput() const {
    return !delivered_ && outputKept_.totalBytes() + errorsKept_.totalBytes() > settings_.mostOutputBytes;
}

void CursorAgentRun::logHeartbeatIfDue() {
    if (steady_clock::now() < nextHeartbeat_) return;
    // Advances by one interval rather than from now, so the heartbeats keep a fixed step; after a
    // long stall, several are logged on successive passes.
    nextHeartbeat_ += settings_.heartbeatInterval;
    cursorAgentLogger().info(logPrefix(label()) + "⏱ +" + std::to_string(elapsedSeconds()) +
                             "s: still running, pid=" + std::to_string(child_->pid()));
}

void CursorAgentRun::finishAfterExit() {
    // Closing the parent's slave lets the master report end or EIO once no other process holds the
    // terminal; the drain then waits for both streams to close, at most drainLimit.
    slave_.close();
    pump(steady_clock::now() + settings_.drainLimit, Watch::outputUntilClosed);
    // -1 when no status can be had; the standard error is taken for every branch below.
    const int status = child_->exitStatus().value_or(-1);
    std::string standardError = errorsKept_.take();
    if (status == 0) {
        deliver(CursorAgentOutput{outputKept_.take(), std::move(standardError)});
        return;
    }
    // Only the end of the standard error goes to the log, with secrets redacted and the text
    // wrapped by privateInLog().
    const std::string loggedError = privateInLog(
        corvane::CorvaneLogger::redactSecrets(corvane::text::suffix(standardError, kLoggedStandardErrorCharacters)));
    if (child_->endedBySignal()) {
        CursorAgentError::EndedBySignal ended{status, std::move(standardError), outputKept_.take()};
        cursorAgentLogger().error(logPrefix(label()) + "ended by signal: " + ended.signalName() +
                                  " stderr=" + loggedError);
        deliver(CursorAgentError(std::move(ended)));
        return;
    }
    cursorAgentLogger().error(logPrefix(label()) + "nonZeroExit: code=" + std::to_string(status) +
                              " stderr=" + loggedError);
    deliver(CursorAgentError(CursorAgentError::NonZeroExit{status, std::move(standardError)}));
}

// The guard ends the tree below it (its own grace period, then SIGKILL) and exits last; should it
// not, the group is killed.
void CursorAgentRun::endProcessGroup() {
    // Closed here too, because a time-out, a stop or a flood reach this without finishAfterExit().
    slave_.close();
    if (!child_->groupIsAlive()) return;
    child_->signalGroup(SIGTERM);
    // The guard gets twice its grace period and one second more (5 s gives 11 s) to exit. Output
    // is pumped in 100 ms slices meanwhile; Watch::output polls neither the exit nor the wake
    // descriptor, so the loop condition asks for the exit.
    const auto killAt = steady_clock::now() + 2 * settings_.gracePeriod + kGuardAllowance;
    while (!child_->exitStatus() && steady_clock::now() < killAt)
        pump(std::min(killAt, steady_clock::now() + kGroupCheckInterval), Watch::output);
    if (child_->groupIsAlive()) child_->signalGroup(SIGKILL);
    pump(steady_clock::now() + settings_.drainLimit, Watch::outputUntilClosed);
}

// delivered_ is set and the handler dropped before the outcome is published, so no chunk reaches
// the caller once waitForOutcome() can return.
void CursorAgentRun::deliver(CursorAgentOutcome outcome) {
    delivered_ = true;
    settings_.onChunk = nullptr;
    {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    outcomeReady_.notify_all();
}

// Adds 1 to the eventfd counter, which makes it readable for pump(); a failed write is ignored.
void CursorAgentRun::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

// Whole seconds, truncated toward zero.
std::int64_t CursorAgentRun::elapsedSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - startedAt_).count();
}

}  // namespace pimo
