#pragma once

#include <optional>

namespace pimo::platform {

// Moves the children this process starts from now on into a new PID namespace: with the right to
// do so (as root), or else inside a new user namespace that maps the caller's own user and group
// to themselves, which the kernel grants without privileges where unprivileged user namespaces are
// enabled. The first child becomes the namespace's init. For a single-threaded process.
class PidNamespace {
public:
    // Nothing when the next child will be the init of a new PID namespace; else the errno with
    // which the kernel refused one.
    static std::optional<int> enter();
};

}  // namespace pimo::platform
