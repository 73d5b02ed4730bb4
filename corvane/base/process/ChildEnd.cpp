/*
 * Maps waitid()'s report to ChildEnd; killed or core-dumped counts as ended by signal.
 */
#include "corvane/base/process/ChildEnd.h"

namespace corvane {

ChildEnd ChildEnd::of(const siginfo_t& info) {
    return {info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED, info.si_status};
}

}  // namespace corvane
