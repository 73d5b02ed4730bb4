#include "corvane/base/process/ChildEnd.h"

#include <gtest/gtest.h>

using namespace corvane;

// The kernel's report of a child that ended, as waitid() fills it in. A core dump counts as the
// end by a signal that it is: the machines that run the tests write no core files, so no real child
// shows that case.
TEST(ChildEndTest, AnEndIsAnExitCodeOrASignalCoreFileOrNot) {
    struct Case {
        const char* name;
        int code;
        int status;
        ChildEnd expected;
    };
    const Case cases[] = {
        {"exit 0", CLD_EXITED, 0, {.bySignal = false, .value = 0}},
        {"exit 3", CLD_EXITED, 3, {.bySignal = false, .value = 3}},
        {"exit 9, the number of SIGKILL", CLD_EXITED, SIGKILL, {.bySignal = false, .value = SIGKILL}},
        {"exit 255", CLD_EXITED, 255, {.bySignal = false, .value = 255}},
        {"killed by SIGKILL", CLD_KILLED, SIGKILL, {.bySignal = true, .value = SIGKILL}},
        {"killed by SIGTERM", CLD_KILLED, SIGTERM, {.bySignal = true, .value = SIGTERM}},
        {"SIGSEGV with a core file", CLD_DUMPED, SIGSEGV, {.bySignal = true, .value = SIGSEGV}},
        {"SIGABRT with a core file", CLD_DUMPED, SIGABRT, {.bySignal = true, .value = SIGABRT}},
    };
    for (const auto& c : cases) {
        siginfo_t info{};
        info.si_signo = SIGCHLD;
        info.si_code = c.code;
        info.si_pid = 4242;
        info.si_status = c.status;

        const ChildEnd end = ChildEnd::of(info);

        EXPECT_EQ(end.bySignal, c.expected.bySignal) << c.name;
        EXPECT_EQ(end.value, c.expected.value) << c.name;
    }
}
