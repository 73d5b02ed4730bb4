#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace pimo {

// One section of a grouped settings form: a header above a rounded box of rows, with an optional
// footer text below it.
class FormSection final : public QWidget {
    Q_OBJECT
public:
    // An empty header or footer is left out.
    explicit FormSection(const QString& header, const QString& footer = {}, QWidget* parent = nullptr);

    // Appends `row` to the box (the section takes it over) and returns it.
    QWidget* addRow(QWidget* row);

    QLabel* header() { return header_; }
    QLabel* footer() { return footer_; }

private:
    QLabel* header_ = nullptr;
    QLabel* footer_ = nullptr;
    QFrame* box_;
    QVBoxLayout* rows_;
};

}  // namespace pimo
