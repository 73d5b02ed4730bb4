#pragma once

#include <string>

namespace pimo {

// SQLite files opened through a folder held open by descriptor instead of through its path, so
// that renaming a folder on the way or swapping it for a link afterwards cannot lead the database,
// its write-ahead log or its shared memory anywhere else.
namespace sqlite_held_folder {

// The name of the SQLite file system that takes such paths as they are: SQLite's own resolves
// every link in a path before it opens anything, which would turn the path back into the folder's
// current path.
const char* vfsName();

// The path of `name` in the folder open at `folderDescriptor`, through the process's table of
// open descriptors. The descriptor must stay open while the path is in use.
std::string pathIn(int folderDescriptor, const std::string& name);

}  // namespace sqlite_held_folder
}  // namespace pimo
