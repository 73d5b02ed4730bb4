#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/workspace/DocumentList.h"
#include "app/workspace/PlannerDocument.h"
#include "app/workspace/WorkspaceAuxiliaryFile.h"
#include "app/workspace/WorkspaceDownloadStatus.h"

namespace pimo {

class FileSystemItem;

// A folder of the workspace tree with its children, sorted as the tree sorts every folder. Declared
// here because folders and items hold each other.
struct FolderItem {
    std::filesystem::path id;
    std::string name;
    std::vector<FileSystemItem> children;
    WorkspaceDownloadStatus iCloudDownloadStatus = WorkspaceDownloadStatus::local;
};

// One node of the workspace tree: a folder, a Markdown document or any other file. Two items are
// equal when they stand for the same file, whatever they hold.
class FileSystemItem {
public:
    FileSystemItem(FolderItem folder) : value_(std::make_shared<const FolderItem>(std::move(folder))) {}
    FileSystemItem(SharedDocument document) : value_(std::move(document)) {}
    FileSystemItem(PlannerDocument document) : value_(std::make_shared<const PlannerDocument>(std::move(document))) {}
    FileSystemItem(WorkspaceAuxiliaryFile file)
        : value_(std::make_shared<const WorkspaceAuxiliaryFile>(std::move(file))) {}

    std::filesystem::path id() const;

    // The held value when the item is of that case, else null.
    const FolderItem* folder() const { return held<FolderItem>(); }
    const PlannerDocument* document() const { return sharedDocument().get(); }
    const SharedDocument& sharedDocument() const;
    const WorkspaceAuxiliaryFile* auxiliaryFile() const { return held<WorkspaceAuxiliaryFile>(); }

    bool operator==(const FileSystemItem& other) const { return id() == other.id(); }

private:
    template <class T>
    const T* held() const {
        const auto* value = std::get_if<std::shared_ptr<const T>>(&value_);
        return value ? value->get() : nullptr;
    }

    // Each case is held by a pointer, so that an item costs a pointer whatever it holds: a large
    // workspace holds an item for every document.
    std::variant<std::shared_ptr<const FolderItem>, SharedDocument, std::shared_ptr<const WorkspaceAuxiliaryFile>>
        value_;
};

}  // namespace pimo

template <>
struct std::hash<pimo::FileSystemItem> {
    std::size_t operator()(const pimo::FileSystemItem& item) const noexcept {
        return std::filesystem::hash_value(item.id());
    }
};
