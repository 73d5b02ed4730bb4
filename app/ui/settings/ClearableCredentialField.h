#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "app/ui/settings/Binding.h"
#include "app/ui/settings/ClearableFormField.h"

namespace pimo {

// A secret field (an API key): a clearable field, masked unless the bound visibility is on, and a
// show/hide button that turns the visibility over. The button reads "显示" with the symbol "eye"
// while the secret is masked, "隐藏" with "eye.slash" while it is shown.
class ClearableCredentialField final : public QWidget {
    Q_OBJECT
public:
    ClearableCredentialField(const QString& placeholder, Binding<std::string> text, Binding<bool> isVisible,
                             QWidget* parent = nullptr);

    void setPlaceholder(const QString& placeholder);

    ClearableFormField& input() { return *input_; }
    QToolButton& visibilityButton() { return *visibilityButton_; }

private:
    void showVisibility();

    Binding<bool> isVisible_;
    ClearableFormField* input_;
    QToolButton* visibilityButton_;
};

}  // namespace pimo
