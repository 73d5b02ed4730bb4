#pragma once

#include <QString>
#include <string_view>

#include "platform/WidgetCenter.h"

namespace pimo::platform {

// Sends the widget kind, as one line of UTF-8 text, to the widget host's local socket. The send is
// asynchronous on the calling thread's Qt event loop; when no host listens the request is dropped.
class LocalSocketWidgetCenter final : public WidgetCenter {
public:
    explicit LocalSocketWidgetCenter(QString serverName);

    // The socket of an app group: named after the group, in the user's own runtime folder
    // ($XDG_RUNTIME_DIR) so that no other user can listen on it; Qt's default folder without one.
    static QString serverName(std::string_view groupIdentifier);

    void reloadTimelines(std::string_view kind) override;

private:
    QString serverName_;
};

}  // namespace pimo::platform
