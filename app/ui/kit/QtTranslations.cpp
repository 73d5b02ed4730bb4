/*
 * A translator that loads Qt's qtbase catalog for Chinese (China) from Qt's translations folder
 * and installs itself. translate() falls back to a small built-in table for the
 * QAbstractFileIconProvider context when the catalog has no entry.
 */
#include "app/ui/kit/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstring>

namespace pimo {

namespace {

// The kinds of entry that the folder chooser's list names, which Qt's catalog lacks.
QString entryKind(const char* sourceText) {
    // An exact, case-sensitive match; an unknown text gives an empty string, which Qt treats as
    // untranslated.
    if (std::strcmp(sourceText, "Folder") == 0) return QStringLiteral("文件夹");
    if (std::strcmp(sourceText, "Drive") == 0) return QStringLiteral("驱动器");
    if (std::strcmp(sourceText, "File") == 0) return QStringLiteral("文件");
    return {};
}

}  // namespace

QtTranslations::QtTranslations()
    : loaded_(load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Installed even when loading fails, so the built-in table still fills in its texts.
    QCoreApplication::installTranslator(this);
}

QString QtTranslations::translate(const char* context, const char* sourceText, const char* disambiguation,
                                  int n) const {
    QString translated = QTranslator::translate(context, sourceText, disambiguation, n);
    // The catalog's own translation wins; the null check on context guards the strcmp.
    if (translated.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0) {
        translated = entryKind(sourceText);
    }
    return translated;
}

}  // namespace pimo
