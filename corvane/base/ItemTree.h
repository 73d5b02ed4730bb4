#pragma once

#include <stop_token>
#include <string>

#include "corvane/base/CopyLimits.h"

// Removing and copying whole item trees beneath open folders. Both walk a tree with at most two
// folders open at a time, reopening each folder by its path from the top (no link followed), so a
// tree of any depth never runs out of descriptors; a path too long to open fails with its errno.
namespace corvane::item_tree {

// Removes the item `name` in `folder`: a file or a link itself, or a folder with everything in it.
// Throws std::system_error with the errno of the call that failed.
void remove(int folder, const std::string& name);

// Copies the item `fromName` in `from` to the new name `toName` in `to`: folders with their contents,
// links as links, regular files with their mode and their holes. Every item is created exclusively,
// so an item already at `toName` is never replaced (EEXIST). `stop` is checked before each item and
// each block of data; `limits` bound what the copy makes. Throws std::system_error: a CopyError, or
// the errno of the call that failed. Whatever the copy made before it failed is removed again.
void copy(int from, const std::string& fromName, int to, const std::string& toName, const CopyLimits& limits = {},
          std::stop_token stop = {});

}  // namespace corvane::item_tree
