#pragma once

#include <string_view>

// The application's notification names, posted on its one platform::NotificationCenter.
namespace pimo::notification_names {

// Posted by the LLM configuration store whenever it stores settings the agent must follow; the
// object is the corvane::LLMProviderConfig they describe, no user info.
inline constexpr std::string_view llmConfigDidChange = "llmConfigDidChange";

// Posted by the LLM configuration store right after it announces a full save of the vendor
// settings; no object, no user info.
inline constexpr std::string_view pimoHomeFeedShouldRebuild = "pimoHomeFeedShouldRebuild";
// Posted when a document body is updated; user info "documentID" (its file) and "newBody" (its text).
inline constexpr std::string_view pimoCurrentDocumentDidUpdate = "pimoCurrentDocumentDidUpdate";

}  // namespace pimo::notification_names
