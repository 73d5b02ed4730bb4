#include "corvane/runtime/JSONSchemaObject.h"

#include "corvane/runtime/JSONSchemaFields.h"

namespace corvane {

nlohmann::json JSONSchemaObject::toJson() const { return json_fields::encodeSharedSchemaFields(*this); }

JSONSchemaObject JSONSchemaObject::fromJson(const nlohmann::json& object) {
    return json_fields::decodeSharedSchemaFields<JSONSchemaObject>(object);
}

}  // namespace corvane
