#pragma once

// Included by a fuzz target whose code under test logs: only faults are recorded, so writing log
// lines neither slows the fuzzer nor buries its report.
#include "corvane/base/Logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::Logger::setMinimumLevel(corvane::LogLevel::Fault);
    return 0;
}
