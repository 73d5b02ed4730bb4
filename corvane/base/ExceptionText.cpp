/*
 * Turns a captured exception into text by rethrowing it and catching it by type.
 */
#include "corvane/base/ExceptionText.h"

namespace corvane {

std::string exceptionText(std::exception_ptr exception) {
    // Rethrowing a null pointer is undefined behaviour, so it is answered first.
    if (!exception) return "未知错误";
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace corvane
