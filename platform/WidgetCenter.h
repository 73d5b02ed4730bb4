#pragma once

#include <string_view>

namespace pimo::platform {

// Asks the desktop widget host to reload the timelines of one kind of widget, after the
// application has written new data for it.
class WidgetCenter {
public:
    virtual ~WidgetCenter() = default;

    // Never blocks and never fails; without a host nothing happens.
    virtual void reloadTimelines(std::string_view kind) = 0;
};

}  // namespace pimo::platform
