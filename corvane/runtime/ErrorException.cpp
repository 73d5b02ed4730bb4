#include "corvane/runtime/ErrorException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace corvane {
namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

OtherError unknownFailure() { return OtherError{"未知错误", "unknown exception"}; }

}  // namespace

Error errorFromException(std::exception_ptr exception) {
    if (!exception) return unknownFailure();
    try {
        std::rethrow_exception(exception);
    } catch (const ErrorException& e) {
        return e.error();
    } catch (const std::exception& e) {
        return OtherError{e.what(), typeName(typeid(e))};
    } catch (...) {
        return unknownFailure();
    }
}

}  // namespace corvane
