/*
 * Shows a window-modal message box built from a ConfirmationGate::Request and reports the answer
 * through answered, with the request's id. Any click emits answered, true only for the confirm
 * button. Cancel is both the default and the escape button, so neither Enter nor Esc confirms.
 */
#include "app/ui/kit/ConfirmationDialog.h"

#include <QPushButton>

#include "app/ui/kit/AppIcon.h"

namespace pimo {

namespace {

constexpr int kIconSide = 48;

}  // namespace

ConfirmationDialog::ConfirmationDialog(const corvane::ConfirmationGate::Request& request, QWidget* parent)
    : QMessageBox(parent), requestId_(request.id) {
    setObjectName(QStringLiteral("confirmationDialog"));
    setWindowModality(Qt::WindowModal);
    setIconPixmap(AppIcon::image(kIconSide, devicePixelRatioF()));
    setWindowTitle(QString::fromStdString(request.title));
    setText(QString::fromStdString(request.title));
    setInformativeText(QString::fromStdString(request.message));

    QPushButton* confirm = addButton(QString::fromStdString(request.confirmActionLabel),
                                     request.isDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setProperty("buttonRole", request.isDestructive ? QStringLiteral("destructive") : QString());
    // A destructive confirm button gets red text through a style sheet; otherwise the style's own
    // colour stays.
    if (request.isDestructive) confirm->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255, 59, 48); }"));
    QPushButton* cancel = addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(QStringLiteral("取消"));
    // Making cancel the default means Enter declines rather than approving by accident.
    setDefaultButton(cancel);
    setEscapeButton(cancel);

    // Every button other than confirm, including cancel reached through Esc, gives approved =
    // false.
    connect(this, &QMessageBox::buttonClicked, this,
            [this, confirm](QAbstractButton* button) { Q_EMIT answered(requestId_, button == confirm); });
}

}  // namespace pimo
