#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/Date.h"

namespace pimo {

// Today's plan as the desktop widget shows it. The application writes it as one JSON file in the
// folder it shares with the widget, and the widget reads it back; both programs compile this record,
// which alone defines the file's format.
struct TodayPlanWidgetSnapshot {
    // One checkbox line of today's plan.
    struct TaskRow {
        std::string title;
        // The line links to another plan, whose items it stands for.
        bool isComplex = false;
        bool isChecked = false;
        int nestedDone = 0;
        int nestedTotal = 0;

        bool operator==(const TaskRow&) const = default;
    };

    static constexpr int kSchemaVersion = 2;
    // Where the file lives: the shared folder of this app group, under this name.
    static constexpr std::string_view kAppGroupIdentifier = "group.com.qel.pimomac";
    static constexpr std::string_view kFileName = "today-plan-widget.json";
    // The kind of widget whose timelines a new snapshot reloads.
    static constexpr std::string_view kWidgetKind = "TodayPlanWidget";

    int schemaVersion = kSchemaVersion;
    corvane::Date updatedAt;
    bool hasDocument = false;
    // Present exactly when there is a document.
    std::optional<std::string> documentTitle;
    std::vector<std::string> tags;
    std::string description;
    // The share of done items, 0 to 1.
    double progress = 0;
    std::vector<TaskRow> tasks;

    // The snapshot of a day without a plan, made at `now`.
    static TodayPlanWidgetSnapshot empty(corvane::Date now);

    // Compact JSON with "updatedAt" in seconds since 2001-01-01 UTC and no "documentTitle" key
    // without a title (never null). A text that is not valid UTF-8 is written with U+FFFD in place
    // of its bad bytes.
    std::string toJSON() const;
    // Nothing unless `json` is a whole snapshot: every key but "documentTitle" (which may be
    // missing or null) present with its JSON type, counts as integers. Other keys are ignored.
    static std::optional<TodayPlanWidgetSnapshot> fromJSON(std::string_view json);

    bool operator==(const TodayPlanWidgetSnapshot&) const = default;
};

}  // namespace pimo
