#pragma once

#include <exception>
#include <string>

namespace corvane {

// What a caught exception says, for the log lines of threads that must not let it escape: the
// what() text of a std::exception, "未知错误" for anything else. Not masked; callers pass it through
// the redaction before they log it.
std::string exceptionText(std::exception_ptr exception);

}  // namespace corvane
