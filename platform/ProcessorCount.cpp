#include "platform/ProcessorCount.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace pimo::platform {

std::size_t usableProcessorCount() {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) != 0) {
        return std::max(1u, std::thread::hardware_concurrency());
    }
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&processors)));
}

}  // namespace pimo::platform
