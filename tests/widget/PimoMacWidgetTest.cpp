/*
 * Loads the built widget plug-in from the folder the build names and checks it from both sides of
 * the load. The first test reads only the loader's metadata, which is available without creating
 * the plug-in's object. The second creates that object, casts it to WidgetBundle and checks the
 * single widget it offers, along with its names and families.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "widget/extension/WidgetBundle.h"

using namespace pimo;
using namespace pimo::widget;

namespace {

QString pluginFile() {
    // The shared library's file name is fixed, so renaming the build target breaks both tests.
    return QDir(QStringLiteral(PIMO_WIDGET_PLUGINS)).filePath(QStringLiteral("libPimoMacWidget.so"));
}

// The length is passed explicitly because a string_view need not end in a null character.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// What the host reads before loading any code: the plug-in's identity, the app group it shares with
// the application and its one kind, which must be the ones the application writes and reloads.
TEST(PimoMacWidgetTest, TheMetadataNamesThePluginItsAppGroupAndItsKind) {
    QPluginLoader loader(pluginFile());
    const QJsonObject metadata = loader.metaData();
    EXPECT_EQ(metadata.value(QLatin1String("IID")).toString(), QLatin1String(PIMO_WIDGET_BUNDLE_IID));
    // Qt places the plug-in's own JSON under "MetaData", beside the IID at the top level.
    const QJsonObject own = metadata.value(QLatin1String("MetaData")).toObject();
    EXPECT_EQ(own.value(QLatin1String("bundleIdentifier")).toString(), "com.qel.pimomac.TodayPlanWidget");
    EXPECT_EQ(own.value(QLatin1String("appGroup")).toString(), qstring(TodayPlanWidgetSnapshot::kAppGroupIdentifier));
    // Comparing against the whole array also proves there is exactly one kind.
    EXPECT_EQ(own.value(QLatin1String("kinds")).toArray(), QJsonArray{qstring(TodayPlanWidgetSnapshot::kWidgetKind)});
}

TEST(PimoMacWidgetTest, TheBundleOffersExactlyTheTodayPlanWidget) {
    QPluginLoader loader(pluginFile());
    // instance() loads the library and creates its root object; qobject_cast yields null when that
    // object is not a WidgetBundle, and errorString then says why.
    auto* bundle = qobject_cast<WidgetBundle*>(loader.instance());
    ASSERT_TRUE(bundle) << loader.errorString().toStdString();
    const std::vector<WidgetConfiguration> widgets = bundle->widgets();
    ASSERT_EQ(widgets.size(), 1u);
    const WidgetConfiguration& widget = widgets.front();
    EXPECT_EQ(widget.kind, "TodayPlanWidget");
    EXPECT_EQ(widget.displayName, "计划");
    EXPECT_EQ(widget.description,
              "显示与Tandel Mac端 首页计划卡相同的描述、进度与任务（需保持Tandel Mac端 "
              "在运行或先打开过以同步工作区）。");
    EXPECT_EQ(widget.supportedFamilies,
              (std::vector<WidgetFamily>{WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large}));
    ASSERT_TRUE(widget.makeProvider);
    // Only makeProvider is called; makeView is only checked to be set.
    EXPECT_TRUE(widget.makeProvider());
    EXPECT_TRUE(widget.makeView);
}
