#pragma once

#include <QString>

#include "platform/Error.h"

namespace pimo::widget {

// What went wrong in the widget host, for the host's own errors ("WidgetHost" domain).
enum class HostErrorCode {
    BadArguments = 1,
    BadPlugin,
    NoWidget,
    BadPlacements,
    AlreadyRunning,
    SocketUnavailable,
    RenderFailed,
};

platform::Error hostError(HostErrorCode code, const QString& description);
bool isHostError(const platform::Error& error, HostErrorCode code);

}  // namespace pimo::widget
