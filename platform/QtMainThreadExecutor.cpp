#include "platform/QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "corvane/base/Logger.h"

namespace pimo::platform {

void QtMainThreadExecutor::post(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        corvane::Logger("com.kestrow.pimo", "main-thread").error("task posted without a running application");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

}  // namespace pimo::platform
