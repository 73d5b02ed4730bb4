#pragma once

#include <QLabel>
#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/automation/schedule/ScheduledTask.h"
#include "app/ui/kit/SymbolButton.h"
#include "app/ui/settings/FormSection.h"
#include "app/ui/settings/ScheduledTaskRow.h"

namespace pimo {

class SchedulerService;

// The "定时任务" section: one row per timed task in the scheduler's order, or "暂无定时任务", and
// "添加定时任务". It follows the scheduler's published tasks and running ids. The run-now button and
// the switch go straight to the scheduler, always with the task as the scheduler holds it now;
// adding, editing and deleting are the window's. Tab walks each row and then its run-now button and
// switch, and the keyboard keeps its place when the rows change.
class ScheduledTaskSection final : public QWidget {
    Q_OBJECT
public:
    explicit ScheduledTaskSection(SchedulerService& scheduler, QWidget* parent = nullptr);

    const std::vector<ScheduledTaskRow*>& rows() const { return rows_; }
    QLabel* emptyText() { return emptyText_; }
    SymbolButton& addButton() { return *addButton_; }

Q_SIGNALS:
    void addRequested();
    void editRequested(const ScheduledTask& task);
    // Positions in the list as shown.
    void deleteRequested(const std::set<std::size_t>& positions);

private:
    // Where the keyboard is among the rows: the row's position and which of its controls.
    struct KeyboardPlace {
        std::size_t position;
        std::size_t control;
    };

    void showTasks();
    static std::array<QWidget*, 3> controlsOf(ScheduledTaskRow& row);
    std::optional<KeyboardPlace> keyboardPlace() const;
    void giveKeyboardTo(const KeyboardPlace& place);
    void placeRowsInTabOrder();
    // The task with `id` as the scheduler holds it now, or null.
    const ScheduledTask* currentTask(const std::string& id) const;
    void runTask(const std::string& id);
    void setTaskEnabled(const std::string& id, bool enabled);

    SchedulerService& scheduler_;
    FormSection* section_;
    QWidget* rowsBox_;
    std::vector<ScheduledTaskRow*> rows_;
    QLabel* emptyText_ = nullptr;
    SymbolButton* addButton_;
};

}  // namespace pimo
