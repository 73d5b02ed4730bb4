#pragma once

#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "app/ui/settings/Binding.h"

namespace pimo {

// A text field with a clear button: the field edits the bound text (every keystroke is written
// back), and the clear button, shown while the text is not empty (a space counts), empties it.
// A secure field masks what it holds.
class ClearableFormField final : public QWidget {
    Q_OBJECT
public:
    ClearableFormField(const QString& placeholder, Binding<std::string> text, bool isSecure, QWidget* parent = nullptr);

    // Masks the text, or shows it, keeping the text and the cursor.
    void setSecure(bool isSecure);
    bool isSecure() const;
    // Shows the bound text again (the owner's observe does this on every change).
    void refresh();

    QLineEdit& field() { return *field_; }
    QToolButton& clearButton() { return *clearButton_; }

private:
    Binding<std::string> text_;
    QLineEdit* field_;
    QToolButton* clearButton_;
};

}  // namespace pimo
