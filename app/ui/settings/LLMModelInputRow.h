#pragma once

#include <QFrame>
#include <QMenu>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "app/ui/settings/Binding.h"
#include "app/ui/settings/ClearableFormField.h"

namespace pimo {

// The model-id row: optionally a "常用模型" menu of preset ids and a divider, then a clearable
// field for the id. Choosing a preset replaces the whole id.
class LLMModelInputRow final : public QWidget {
    Q_OBJECT
public:
    LLMModelInputRow(std::vector<std::string> presetOptions, Binding<std::string> modelId, bool showsPresetMenu,
                     const QString& placeholder, bool usesMonospacedFont, QWidget* parent = nullptr);

    // The menu's items, in order; each id must appear once.
    void setPresetOptions(const std::vector<std::string>& options);

    // Null when the menu is not shown.
    QToolButton* presetButton() { return presetButton_; }
    QMenu* presetMenu() { return presetMenu_; }
    ClearableFormField& field() { return *field_; }

private:
    Binding<std::string> modelId_;
    QToolButton* presetButton_ = nullptr;
    QMenu* presetMenu_ = nullptr;
    ClearableFormField* field_;
};

}  // namespace pimo
