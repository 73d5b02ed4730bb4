/*
 * Opens a non-native, directories-only dialog starting at the home folder and reports the user's
 * choice through the completion once the dialog finishes. The dialog deletes itself on close, and
 * the completion sits in shared state so that the finished handler takes it only once.
 */
#include "app/ui/settings/FileDialogWorkFolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <memory>

namespace pimo {

std::filesystem::path defaultWorkFolderDirectory() { return QDir::homePath().toStdString(); }

void FileDialogWorkFolderPicker::present(QWidget* parent, Completion completion) {
    auto* dialog =
        new QFileDialog(parent, QStringLiteral("选择Tandel Mac端 的工作目录（建议在 iCloud Drive 中新建专属文件夹）"),
                        QString::fromStdString(defaultWorkFolderDirectory().string()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    // The completion runs once: with the folder on accept, with nothing on any other close.
    auto pending = std::make_shared<Completion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
        // Taking the completion leaves nullptr behind, so a later finished signal returns without
        // calling it a second time.
        const Completion done = std::exchange(*pending, nullptr);
        if (!done) return;
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) return done(std::nullopt);
        done(std::filesystem::path(chosen.first().toStdString()));
    });
    dialog->open();
}

}  // namespace pimo
