#include "platform/ConfigFolder.h"

#include <cstdlib>

namespace pimo::platform {

std::filesystem::path pimoConfigFolder() {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::filesystem::path(home ? home : "") / ".config";
    }
    return config / "pimo";
}

}  // namespace pimo::platform
