#pragma once

#include <exception>
#include <string>

#include "corvane/runtime/Error.h"

namespace corvane {

// Carries an Error up the stack of one thread, where an operation "fails with an error" (a tool's
// execute, ToolCall::parse). The edge of the thread catches it and passes the Error on as a value.
class ErrorException : public std::exception {
public:
    explicit ErrorException(Error error) : error_(std::move(error)), what_(error_.description()) {}
    const Error& error() const noexcept { return error_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Error error_;
    std::string what_;
};

// The Error of a caught exception: an ErrorException gives its Error; any other std::exception an
// OtherError with its what() text; anything else an OtherError with a generic text.
Error errorFromException(std::exception_ptr exception);

}  // namespace corvane
