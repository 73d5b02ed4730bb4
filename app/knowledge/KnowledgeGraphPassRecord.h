#pragma once

#include "app/knowledge/KnowledgeGraphFileRecord.h"
#include "app/knowledge/KnowledgeGraphLinkRecord.h"

namespace pimo {

// What the passes over one workspace learned, kept from one pass to the next: what each document's
// file held, and what the link resolution depended on.
struct KnowledgeGraphPassRecord {
    KnowledgeGraphFileRecord files;
    KnowledgeGraphLinkRecord links;
};

}  // namespace pimo
