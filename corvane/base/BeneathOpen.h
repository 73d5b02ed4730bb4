#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "corvane/base/FileDescriptor.h"

// The calls that reach an item beneath an open folder and never outside it, shared by the confined
// folder and the walks over item trees.
namespace corvane::beneath {

[[noreturn]] void throwErrno(int code);

// openat2 beneath `folder` (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS and `resolve`); -1 with errno on
// failure. A path that leaves the folder fails with EXDEV.
int openBeneath(int folder, const std::string& path, int flags, std::uint64_t resolve = 0);
// The path `path` beneath `folder`, no link followed on the way or at its end: an O_PATH descriptor
// of a link itself when the last component is one.
FileDescriptor openComponent(int folder, const std::string& path, int flags);
// The folder at `path` beneath `folder` (O_PATH), no link followed; throws the errno.
FileDescriptor openFolderAt(int folder, const std::string& path);
// The item's status, a link itself when it is one; throws the errno.
struct stat statusAt(int folder, const std::string& name);
std::string readLinkAt(int folder, const char* name);

}  // namespace corvane::beneath
