#pragma once

#include <stdexcept>
#include <utility>

#include "platform/Error.h"

namespace pimo {

// Why the knowledge graph's folder or database file of a workspace was not opened: a link on the
// way (refused with the workspace's own wording, "“.planner”链接到工作区之外。"), or the error of
// the file system.
class KnowledgeGraphFolderError : public std::runtime_error {
public:
    explicit KnowledgeGraphFolderError(platform::Error error)
        : std::runtime_error(error.localizedDescription), error_(std::move(error)) {}

    const platform::Error& error() const { return error_; }
    // A link was found on the way: nothing is opened through it, whatever it points at.
    bool isLinkRefused() const { return error_.isOutsideWorkspace(); }

private:
    platform::Error error_;
};

}  // namespace pimo
