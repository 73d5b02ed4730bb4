#include "app/workspace/FileSystemItem.h"

namespace pimo {

const std::filesystem::path& FileSystemItem::id() const {
    return std::visit([](const auto& value) -> const std::filesystem::path& { return value.id; }, value_);
}

}  // namespace pimo
