#pragma once

#include <QTranslator>

namespace pimo {

// Qt's own texts, the labels and buttons of its dialogs (the folder chooser's among them) and the
// command line's help, in the interface's language, simplified Chinese, whatever the user's locale,
// for as long as the object lives: so Qt's dialogs read as the rest of the window. Qt's catalog for
// the language comes in a package of its own; the few texts of the folder chooser that it lacks are
// filled in here. Made on the main thread once the application object exists.
class QtTranslations final : public QTranslator {
public:
    QtTranslations();

    // Whether Qt's catalog for the language is there; without it Qt's texts stay in English.
    bool loaded() const { return loaded_; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    bool loaded_;
};

}  // namespace pimo
