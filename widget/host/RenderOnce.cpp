/*
 * Renders a single widget off screen into a PNG. It asks the window's provider for a snapshot,
 * then runs the event loop until the answer arrives or ten seconds pass. It then paints the window
 * into a premultiplied ARGB image at double density and saves it.
 */
#include "widget/host/RenderOnce.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include "widget/host/HostError.h"
#include "widget/host/WidgetWindow.h"

namespace pimo::widget {

namespace {

constexpr int kPixelDensity = 2;
constexpr int kProviderDeadlineMilliseconds = 10000;

platform::Error renderFailed(const QString& reason) { return hostError(HostErrorCode::RenderFailed, reason); }

}  // namespace

platform::Expected<void> renderOnce(const WidgetConfiguration& widget, WidgetFamily family, const QString& outputFile) {
    WidgetWindow window(widget, family);
    window.showSnapshot();
    const QDeadlineTimer deadline(kProviderDeadlineMilliseconds);
    // Events are processed in slices of at most 50 ms so that the provider's callback can run,
    // while the deadline bounds the whole wait.
    while (window.isWaitingForProvider() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (window.isWaitingForProvider())
        return renderFailed(QStringLiteral("小组件“%1”没有及时给出内容").arg(widget.kind));

    // At density 2 a medium window of 364×170 gives a 728×340 image, and render() still paints at
    // logical size through the pixel ratio.
    QImage image(window.size() * kPixelDensity, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPixelDensity);
    image.fill(Qt::transparent);
    window.render(&image);
    if (!image.save(outputFile, "PNG")) return renderFailed(QStringLiteral("无法写入图片 %1").arg(outputFile));
    return {};
}

}  // namespace pimo::widget
