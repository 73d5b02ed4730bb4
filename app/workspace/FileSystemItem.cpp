/*
 * Reads the path from whichever case an item holds, and its document if it has one.
 */
#include "app/workspace/FileSystemItem.h"

namespace pimo {

std::filesystem::path FileSystemItem::id() const {
    return std::visit([](const auto& value) -> std::filesystem::path { return value->id; }, value_);
}

const SharedDocument& FileSystemItem::sharedDocument() const {
    // The result is a reference, so an item of another case needs a null that lasts.
    static const SharedDocument none;
    const auto* document = std::get_if<SharedDocument>(&value_);
    return document ? *document : none;
}

}  // namespace pimo
