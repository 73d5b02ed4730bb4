#pragma once

#include <QtPlugin>
#include <vector>

#include "widget/extension/WidgetConfiguration.h"

namespace pimo::widget {

// The entry point of a widget plug-in: the kinds of widget it offers. Its JSON metadata names the
// plug-in ("bundleIdentifier"), the app group whose folder and reload socket it shares with its
// application ("appGroup") and its kinds ("kinds"), so the host can check a plug-in before using it.
class WidgetBundle {
public:
    virtual ~WidgetBundle() = default;

    virtual std::vector<WidgetConfiguration> widgets() const = 0;
};

}  // namespace pimo::widget

#define PIMO_WIDGET_BUNDLE_IID "com.qel.pimomac.WidgetExtension/1"
Q_DECLARE_INTERFACE(pimo::widget::WidgetBundle, PIMO_WIDGET_BUNDLE_IID)
