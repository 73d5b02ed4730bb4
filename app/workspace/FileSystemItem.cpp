#include "app/workspace/FileSystemItem.h"

#include <type_traits>

namespace pimo {

const std::filesystem::path& FileSystemItem::id() const {
    return std::visit(
        [](const auto& value) -> const std::filesystem::path& {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, SharedDocument>) {
                return value->id;
            } else {
                return value.id;
            }
        },
        value_);
}

const SharedDocument& FileSystemItem::sharedDocument() const {
    static const SharedDocument none;
    const auto* document = std::get_if<SharedDocument>(&value_);
    return document ? *document : none;
}

}  // namespace pimo
