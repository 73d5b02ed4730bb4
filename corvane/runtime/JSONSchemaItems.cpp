#include "corvane/runtime/JSONSchemaItems.h"

#include "corvane/base/JsonFields.h"

namespace corvane {

nlohmann::json JSONSchemaItems::toJson() const { return {{"type", type}}; }

JSONSchemaItems JSONSchemaItems::fromJson(const nlohmann::json& object) {
    return {json_fields::requiredString(object, "type")};
}

}  // namespace corvane
