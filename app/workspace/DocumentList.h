#pragma once

#include <memory>
#include <vector>

#include "app/workspace/PlannerDocument.h"

namespace pimo {

// One document as the workspace tree, the file index and the document cache share it: an
// immutable value that is never copied between them.
using SharedDocument = std::shared_ptr<const PlannerDocument>;

// Documents of the workspace in tree order.
using DocumentList = std::vector<SharedDocument>;

}  // namespace pimo
