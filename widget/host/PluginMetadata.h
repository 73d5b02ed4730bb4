#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "platform/Expected.h"

namespace pimo::widget {

// What a widget plug-in says about itself before it is loaded: its identifier, the app group it
// shares a folder and a reload socket with, and the kinds of widget it offers.
struct PluginMetadata {
    QString bundleIdentifier;
    QString appGroup;
    QStringList kinds;

    // Reads the metadata that Qt's plug-in loader gives for a file (without loading it): the
    // plug-in must implement the widget interface, name itself, name an app group that can be a
    // file name ("group.com.example.app") and list at least one kind, each once.
    static platform::Expected<PluginMetadata> read(const QJsonObject& loaderMetaData);
};

}  // namespace pimo::widget
