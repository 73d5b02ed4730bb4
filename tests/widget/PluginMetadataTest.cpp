/*
 * PluginMetadata::read takes the object Qt's plug-in loader reports, with the interface IID at the
 * top and the plug-in's own JSON under "MetaData". It returns the bundle identifier, app group and
 * kinds. A helper builds that shape from a JSON text and an optional IID. One test reads a
 * well-formed plug-in. A table then shows which plug-ins are refused, each with a BadPlugin error
 * and an exact localized reason.
 */
#include "widget/host/PluginMetadata.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "widget/extension/WidgetBundle.h"
#include "widget/host/HostError.h"

using namespace pimo::widget;

namespace {

// What Qt's loader reports for a plug-in with `own` as its JSON metadata.
QJsonObject loaderMetaData(const char* own, const char* iid = PIMO_WIDGET_BUNDLE_IID) {
    // If `own` is not valid JSON, fromJson gives a null document and object() an empty one, so
    // MetaData would read as having no fields.
    return QJsonObject{{"IID", iid}, {"MetaData", QJsonDocument::fromJson(own).object()}};
}

}  // namespace

TEST(PluginMetadataTest, ReadsAWellFormedPlugin) {
    const auto metadata = PluginMetadata::read(
        loaderMetaData(R"({"bundleIdentifier":"com.example.W","appGroup":"group.com.example","kinds":["A","B"]})"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata.value().bundleIdentifier, "com.example.W");
    EXPECT_EQ(metadata.value().appGroup, "group.com.example");
    // The kinds keep the order in which the plug-in lists them.
    EXPECT_EQ(metadata.value().kinds, (QStringList{"A", "B"}));
}

// The app group becomes a file name in the user's runtime and data folders, so it may not reach
// out of them.
TEST(PluginMetadataTest, RefusesPluginsThatAreNotOursOrDoNotSayEnough) {
    struct Case {
        QJsonObject metadata;
        const char* reason;
    };
    // A foreign IID is refused even when the metadata is complete. A missing app group is reported
    // as invalid, with an empty value quoted. Both a parent-folder step and a slash are refused. A
    // missing kinds array and an empty one get the same reason, and a duplicated kind is named in
    // its message.
    const std::vector<Case> cases = {
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"g","kinds":["A"]})", "org.qt-project.Qt.QPA"),
         "不是 Pimo 小组件插件"},
        {loaderMetaData(R"({"appGroup":"g","kinds":["A"]})"), "插件缺少标识（bundleIdentifier）"},
        {loaderMetaData(R"({"bundleIdentifier":"b","kinds":["A"]})"), "插件的应用组（appGroup）无效：“”"},
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"../x","kinds":["A"]})"),
         "插件的应用组（appGroup）无效：“../x”"},
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"a/b","kinds":["A"]})"),
         "插件的应用组（appGroup）无效：“a/b”"},
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"g"})"), "插件没有列出小组件种类（kinds）"},
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"g","kinds":[]})"), "插件没有列出小组件种类（kinds）"},
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"g","kinds":[""]})"), "小组件种类必须是非空文本"},
        {loaderMetaData(R"({"bundleIdentifier":"b","appGroup":"g","kinds":["A","A"]})"), "小组件种类重复：A"},
    };
    for (const Case& c : cases) {
        const auto metadata = PluginMetadata::read(c.metadata);
        ASSERT_FALSE(metadata) << c.reason;
        EXPECT_TRUE(isHostError(metadata.error(), HostErrorCode::BadPlugin));
        EXPECT_EQ(metadata.error().localizedDescription, c.reason);
    }
}
