#include "app/knowledge/sqlite/SQLiteHeldFolder.h"

#include <sqlite3.h>

#include <cstring>

namespace pimo::sqlite_held_folder {

namespace {

constexpr const char* kVfsName = "pimo-held-folder";

// The path exactly as given: "/proc/self/fd/N/name" must stay a path through the descriptor.
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    const std::size_t length = std::strlen(name);
    if (name[0] != '/' || length + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

sqlite3_vfs* registered() {
    static sqlite3_vfs* vfs = [] {
        auto* held = new sqlite3_vfs(*sqlite3_vfs_find(nullptr));  // everything else as the default does
        held->zName = kVfsName;
        held->pNext = nullptr;
        held->xFullPathname = fullPathname;
        sqlite3_vfs_register(held, 0);
        return held;
    }();
    return vfs;
}

}  // namespace

const char* vfsName() { return registered()->zName; }

std::string pathIn(int folderDescriptor, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folderDescriptor) + "/" + name;
}

}  // namespace pimo::sqlite_held_folder
