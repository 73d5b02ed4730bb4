/*
 * Builds and recognises errors in the host's own "WidgetHost" domain, using the HostErrorCode
 * value as the numeric code.
 */
#include "widget/host/HostError.h"

namespace pimo::widget {

namespace {

constexpr const char* kDomain = "WidgetHost";

}  // namespace

platform::Error hostError(HostErrorCode code, const QString& description) {
    return {kDomain, static_cast<int>(code), description.toStdString()};
}

// Both domain and code must match, so an equal code from another domain is not a host error.
bool isHostError(const platform::Error& error, HostErrorCode code) {
    return error.domain == kDomain && error.code == static_cast<int>(code);
}

}  // namespace pimo::widget
