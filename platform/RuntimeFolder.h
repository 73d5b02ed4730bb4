#pragma once

#include <filesystem>

#include "platform/Expected.h"

namespace pimo::platform {

// The user's own folder for local sockets and lock files, which no other user may enter: a socket
// or lock there cannot be taken first, or listened on, by someone else to keep a program from
// starting or to hear its requests. It is $XDG_RUNTIME_DIR when that is set, absolute, a folder
// (not a link) of this user and closed to others; else "pimo-runtime" in $XDG_CACHE_HOME (or
// ~/.cache), made with mode 0700 where missing and closed to others where it was not. Never the
// shared temporary folder. Fails when neither can be had: no home, or a fallback folder that
// belongs to someone else (EPERM) or is no folder.
Expected<std::filesystem::path> privateRuntimeFolder();

}  // namespace pimo::platform
