#include "corvane/base/Clock.h"

#include <chrono>

namespace corvane {

Date SystemClock::now() const {
    using namespace std::chrono;
    const auto since = duration<double>(system_clock::now().time_since_epoch()).count();
    return Date::fromUnixSeconds(since);
}

Clock& SystemClock::shared() {
    static auto* clock = new SystemClock();
    return *clock;
}

}  // namespace corvane
