#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string_view>

#include "platform/Expected.h"

#include "platform/WidgetCenter.h"

namespace pimo::platform {

// Sends the widget kind, as one line of UTF-8 text, to the widget host's local socket. The send is
// asynchronous on the Qt event loop of the thread that made the center, the only thread that may
// call it; when no host listens, or there is no socket name, the request is dropped. A request
// still under way when the center ends (the event loop ended first, as at a quit) ends with it.
class LocalSocketWidgetCenter final : public WidgetCenter {
public:
    explicit LocalSocketWidgetCenter(const Expected<QString>& serverName);

    // The socket of an app group: named after the group, in the user's private runtime folder
    // (privateRuntimeFolder) so that no other user can listen on it.
    static Expected<QString> serverName(std::string_view groupIdentifier);

    void reloadTimelines(std::string_view kind) override;

private:
    std::optional<QString> serverName_;
    QObject requests_;  // the parent of the requests under way
};

}  // namespace pimo::platform
