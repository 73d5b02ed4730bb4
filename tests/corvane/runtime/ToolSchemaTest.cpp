/*
 * Tests encoding and decoding of JSONSchemaObject, JSONSchemaProperty and LLMToolSpec to and from
 * nlohmann::json. Optional fields that are unset are left out of the output, while empty lists,
 * empty maps and false flags are written. Decoding turns a missing or null key back into unset and
 * keeps empty values as present. Properties nest through properties and items, and encoding then
 * decoding gives the same JSON back. Malformed or incomplete input throws a json::exception.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/runtime/JSONSchemaObject.h"
#include "corvane/runtime/LLMToolSpec.h"

using namespace corvane;
using nlohmann::json;

namespace {

// A two-property schema with an enum on operation and both properties required, reused as the
// parameters of the specs below.
JSONSchemaObject fileToolSchema() {
    return JSONSchemaObject{
        "object",
        JSONSchemaProperties{
            {"operation", {"string", "what to do", std::vector<std::string>{"read", "write"}}},
            {"path", {"string", "workspace path"}},
        },
        std::vector<std::string>{"operation", "path"},
    };
}

}  // namespace

TEST(ToolSchemaTest, ToolSpecEncodesWithTheFunctionShape) {
    // The function part is built from name, description and parameters, in that order.
    LLMToolSpec spec({"icloud_file", "Reads and writes files", fileToolSchema()});
    EXPECT_EQ(spec.type(), "function");
    // The spec puts the schema under function.parameters next to "type": "function".
    EXPECT_EQ(spec.toJson(), json::parse(R"({
        "type": "function",
        "function": {
            "name": "icloud_file",
            "description": "Reads and writes files",
            "parameters": {
                "type": "object",
                "properties": {
                    "operation": {"type": "string", "description": "what to do", "enum": ["read", "write"]},
                    "path": {"type": "string", "description": "workspace path"}
                },
                "required": ["operation", "path"]
            }
        }
    })"));
}

TEST(ToolSchemaTest, AbsentIsLeftOutAndEmptyOrFalseIsWritten) {
    struct Case {
        const char* name;
        json encoded;
        json expected;
    };
    // Positional arguments follow the fields. For JSONSchemaObject the order is type, properties,
    // required, description, additionalProperties; for JSONSchemaProperty it is type, description,
    // enum, items.
    const Case cases[] = {
        {"empty map and list", JSONSchemaObject{"object", JSONSchemaProperties{}, std::vector<std::string>{}}.toJson(),
         json::parse(R"({"type":"object","properties":{},"required":[]})")},
        {"all absent", JSONSchemaObject{"object"}.toJson(), json::parse(R"({"type":"object"})")},
        {"false kept", JSONSchemaObject{"object", std::nullopt, std::nullopt, "d", false}.toJson(),
         json::parse(R"({"type":"object","description":"d","additionalProperties":false})")},
        {"empty enum", JSONSchemaProperty{"string", std::nullopt, std::vector<std::string>{}}.toJson(),
         json::parse(R"({"type":"string","enum":[]})")},
        {"array items", JSONSchemaProperty{"array", "list", std::nullopt, JSONSchemaItems{"string"}}.toJson(),
         json::parse(R"({"type":"array","description":"list","items":{"type":"string"}})")},
    };
    // Each case compares the whole encoded object, so any extra key written for an unset field
    // would fail it.
    for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(ToolSchemaTest, DecodingDistinguishesAbsentFromEmpty) {
    // An unknown key is ignored rather than rejected.
    auto bare = JSONSchemaObject::fromJson(json::parse(R"({"type":"object","unknown":1})"));
    EXPECT_EQ(bare.type, "object");
    EXPECT_FALSE(bare.properties);
    EXPECT_FALSE(bare.required);
    EXPECT_FALSE(bare.description);
    EXPECT_FALSE(bare.additionalProperties);

    // A null value decodes the same as a missing key.
    auto nulls =
        JSONSchemaObject::fromJson(json::parse(R"({"type":"object","properties":null,"additionalProperties":null})"));
    EXPECT_FALSE(nulls.properties);
    EXPECT_FALSE(nulls.additionalProperties);

    auto present = JSONSchemaObject::fromJson(
        json::parse(R"({"type":"object","properties":{},"required":[],"additionalProperties":false})"));
    ASSERT_TRUE(present.properties && present.required && present.additionalProperties);
    EXPECT_TRUE(present.properties->empty());
    EXPECT_TRUE(present.required->empty());
    EXPECT_FALSE(*present.additionalProperties);
    // true decodes too, whatever the type.
    EXPECT_EQ(
        JSONSchemaObject::fromJson(json::parse(R"({"type":"x","additionalProperties":true})")).additionalProperties,
        true);
}

TEST(ToolSchemaTest, NestedPropertiesRoundTrip) {
    // A property can carry its own properties, required list and additionalProperties, so it nests
    // like an object; tags is an array whose items are strings.
    JSONSchemaProperty address{
        "object",
        "where",
        std::nullopt,
        std::nullopt,
        JSONSchemaProperties{{"city", {"string"}},
                             {"tags", {"array", std::nullopt, std::nullopt, JSONSchemaItems{"string"}}}},
        std::vector<std::string>{"city"},
        false};
    JSONSchemaObject schema{"object", JSONSchemaProperties{{"address", address}}, std::vector<std::string>{}};
    auto encoded = schema.toJson();
    EXPECT_EQ(encoded["properties"]["address"]["required"], json::parse(R"(["city"])"));
    EXPECT_EQ(encoded["properties"]["address"]["properties"]["city"], json::parse(R"({"type":"string"})"));

    auto decoded = JSONSchemaObject::fromJson(encoded);
    // The decoded schema encodes back to exactly the same JSON.
    EXPECT_EQ(decoded.toJson(), encoded);
    ASSERT_TRUE(decoded.properties && !decoded.properties->empty());
    // Decoded properties are indexed as name and property pairs; address is the only entry, and
    // within it tags is the second of two.
    const auto& nested = decoded.properties->at(0).second;
    ASSERT_TRUE(nested.properties);
    EXPECT_EQ(nested.properties->size(), 2u);
    EXPECT_EQ(nested.required, std::vector<std::string>{"city"});
    EXPECT_EQ(nested.additionalProperties, false);
    ASSERT_TRUE(nested.properties->at(1).second.items);
    EXPECT_EQ(nested.properties->at(1).second.items->type, "string");

    auto spec = LLMToolSpec({"t", "d", schema});
    // The same round trip holds for a whole spec.
    EXPECT_EQ(LLMToolSpec::fromJson(spec.toJson()).toJson(), spec.toJson());
}

TEST(ToolSchemaTest, ToolSpecDecodingKeepsItsTypeAndFailsOnMissingKeys) {
    // The decoded type is kept as given, even when it is not "function".
    auto other = LLMToolSpec::fromJson(
        json::parse(R"({"type":"custom","function":{"name":"n","description":"d","parameters":{"type":"object"}}})"));
    EXPECT_EQ(other.type(), "custom");
    EXPECT_EQ(other.function().name, "n");

    // Each entry breaks one rule, in this order: no type, no function, no description, no
    // parameters, and parameters without a type. Then come a property without a type, properties
    // as an array, required as a string and additionalProperties as a string. The last three are a
    // non-string enum value, a numeric type, and a top-level array.
    const char* broken[] = {
        R"({"function":{"name":"n","description":"d","parameters":{"type":"object"}}})",
        R"({"type":"function"})",
        R"({"type":"function","function":{"name":"n","parameters":{"type":"object"}}})",
        R"({"type":"function","function":{"name":"n","description":"d"}})",
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{}}})",
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object","properties":{"p":{"description":"no type"}}}}})",
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object","properties":[]}}})",
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object","required":"p"}}})",
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object","additionalProperties":"no"}}})",
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object","properties":{"p":{"type":"string","enum":[1]}}}}})",
        R"({"type":1,"function":{"name":"n","description":"d","parameters":{"type":"object"}}})",
        R"([])",
    };
    for (const char* text : broken) EXPECT_THROW(LLMToolSpec::fromJson(json::parse(text)), json::exception) << text;
    // A property decoded on its own also needs a type.
    EXPECT_THROW(JSONSchemaProperty::fromJson(json::parse(R"({"description":"no type"})")), json::exception);
}
