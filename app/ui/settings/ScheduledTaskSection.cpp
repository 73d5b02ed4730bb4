#include "app/ui/settings/ScheduledTaskSection.h"

#include <QVBoxLayout>
#include <algorithm>

#include "app/automation/schedule/SchedulerService.h"
#include "app/ui/kit/StyledLabel.h"
#include "platform/views/ColorRole.h"

namespace pimo {

using platform::ColorRole;
using platform::TextStyle;

ScheduledTaskSection::ScheduledTaskSection(SchedulerService& scheduler, QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      section_(
          new FormSection(QStringLiteral("定时任务"),
                          QStringLiteral("内置「每日规划」「每周回顾」默认关闭，开启后按计划在应用运行期间自动执行。"
                                         "若Tandel Mac端 正在处理菜单栏对话则顺延至下一周期。"),
                          this)),
      rowsBox_(section_->addRow(new QWidget)),
      addButton_(new SymbolButton(QStringLiteral("addTaskButton"), QStringLiteral("plus.circle"), TextStyle::Body,
                                  ColorRole::Blue, this)) {
    addButton_->setText(QStringLiteral("添加定时任务"));
    addButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    section_->addRow(addButton_);
    auto* rowsLayout = new QVBoxLayout(rowsBox_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);

    connect(addButton_, &QToolButton::clicked, this, &ScheduledTaskSection::addRequested);
    connect(&scheduler_, &SchedulerService::tasksChanged, this, &ScheduledTaskSection::showTasks);
    connect(&scheduler_, &SchedulerService::runningTaskIdsChanged, this, &ScheduledTaskSection::showTasks);
    showTasks();
}

// The rows are made again on every change. The old ones go later, not at once: the row whose
// button caused the change may still be in its click handler. The keyboard stays in its place: on
// the same control of the row now at its position (the row itself when that control is disabled),
// or on the add button when no row is left.
void ScheduledTaskSection::showTasks() {
    const std::optional<KeyboardPlace> place = keyboardPlace();
    QLayout* rowsLayout = rowsBox_->layout();
    std::vector<QWidget*> old;
    while (QLayoutItem* item = rowsLayout->takeAt(0)) {
        old.push_back(item->widget());
        delete item;
    }
    rows_.clear();
    emptyText_ = nullptr;
    const auto& tasks = scheduler_.tasks();
    if (tasks.empty()) {
        emptyText_ = styledLabel(QStringLiteral("暂无定时任务"), "noTasksText", TextStyle::Body, ColorRole::Secondary);
        emptyText_->setAlignment(Qt::AlignCenter);
        emptyText_->setContentsMargins(0, 4, 0, 4);
        rowsLayout->addWidget(emptyText_);
    }
    for (std::size_t position = 0; position < tasks.size(); ++position) {
        const ScheduledTask& task = tasks[position];
        auto* row = new ScheduledTaskRow(task, scheduler_.runningTaskIds().contains(task.id));
        const std::string id = task.id;
        connect(row, &ScheduledTaskRow::editRequested, this, [this, id] {
            if (const ScheduledTask* current = currentTask(id)) Q_EMIT editRequested(*current);
        });
        connect(row, &ScheduledTaskRow::runRequested, this, [this, id] { runTask(id); });
        connect(row, &ScheduledTaskRow::enabledToggled, this,
                [this, id](bool enabled) { setTaskEnabled(id, enabled); });
        connect(row, &ScheduledTaskRow::deleteRequested, this,
                [this, position] { Q_EMIT deleteRequested({position}); });
        rows_.push_back(row);
        rowsLayout->addWidget(row);
        row->show();  // now, not when the layout gets round to it, so that it can take the keyboard
    }
    placeRowsInTabOrder();
    if (place) giveKeyboardTo(*place);
    for (QWidget* widget : old) {
        widget->hide();
        widget->deleteLater();
    }
}

// The row, the run-now button and the switch of each row, in the order Tab walks them.
std::array<QWidget*, 3> ScheduledTaskSection::controlsOf(ScheduledTaskRow& row) {
    return {&row, &row.runNowButton(), &row.enableSwitch()};
}

std::optional<ScheduledTaskSection::KeyboardPlace> ScheduledTaskSection::keyboardPlace() const {
    const QWidget* focused = window()->focusWidget();
    for (std::size_t position = 0; position < rows_.size(); ++position) {
        const auto controls = controlsOf(*rows_[position]);
        const auto found = std::find(controls.begin(), controls.end(), focused);
        if (found != controls.end()) return KeyboardPlace{position, static_cast<std::size_t>(found - controls.begin())};
    }
    return std::nullopt;
}

void ScheduledTaskSection::giveKeyboardTo(const KeyboardPlace& place) {
    if (rows_.empty()) {
        addButton_->setFocus(Qt::OtherFocusReason);
        return;
    }
    ScheduledTaskRow& row = *rows_[std::min(place.position, rows_.size() - 1)];
    QWidget* control = controlsOf(row)[place.control];
    (control->isEnabled() ? control : &row)->setFocus(Qt::OtherFocusReason);
}

// New widgets join the window's tab order at its very end. The rows' controls are chained in from
// the add button's place, and the add button then moves after them, as it stands under the rows.
void ScheduledTaskSection::placeRowsInTabOrder() {
    QWidget* previous = addButton_;
    for (ScheduledTaskRow* row : rows_) {
        for (QWidget* control : controlsOf(*row)) {
            setTabOrder(previous, control);
            previous = control;
        }
    }
    if (previous != addButton_) setTabOrder(previous, addButton_);
}

const ScheduledTask* ScheduledTaskSection::currentTask(const std::string& id) const {
    const auto& tasks = scheduler_.tasks();
    const auto found =
        std::find_if(tasks.begin(), tasks.end(), [&](const ScheduledTask& task) { return task.id == id; });
    return found == tasks.end() ? nullptr : &*found;
}

void ScheduledTaskSection::runTask(const std::string& id) {
    if (scheduler_.runningTaskIds().contains(id)) return;
    if (const ScheduledTask* current = currentTask(id)) scheduler_.runTask(*current);
}

void ScheduledTaskSection::setTaskEnabled(const std::string& id, bool enabled) {
    const ScheduledTask* current = currentTask(id);
    if (!current) return;
    ScheduledTask changed = *current;
    changed.isEnabled = enabled;
    scheduler_.updateTask(changed);
}

}  // namespace pimo
