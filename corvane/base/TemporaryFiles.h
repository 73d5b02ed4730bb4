#pragma once

#include <string>
#include <string_view>

// The temporary files that an atomic write puts beside its target where the file system cannot keep
// the new contents nameless until they are complete. Their names follow one pattern, "." + the
// target's name + ".tmp-" + the writer's process id + "-" + two hexadecimal numbers, so that the
// ones a killed writer left behind can be told from the user's files and removed.
namespace corvane::temporary_files {

// A fresh hidden name for a temporary of `target` (a file name), short enough for the file system
// also when the target's name is at the limit.
std::string nameFor(std::string_view target);

// Removes, from the folder open at `folder`, the regular files of the pattern whose writer no longer
// runs or that were last changed more than a day ago; those of this process are in flight and
// stay. Never fails: what cannot be listed or removed stays.
void removeStale(int folder);

}  // namespace corvane::temporary_files
