/*
 * Builds the view's child widgets once, in the constructor, with one builder per family. Small
 * helpers each create a label or symbol and apply its text style and colour role. Helpers for
 * optional parts return nullptr, and addAll skips those. Everything is created unparented and
 * owned through the layouts it is added to. Nothing is rebuilt afterwards, so a new entry needs a
 * new view.
 */
#include "widget/todayplan/TodayPlanWidgetView.h"

#include <QBoxLayout>
#include <algorithm>

#include "platform/views/ColorRole.h"
#include "platform/views/LineLimitedLabel.h"
#include "platform/views/TextStyle.h"
#include "widget/todayplan/SideBySideColumns.h"
#include "widget/todayplan/SymbolImage.h"
#include "widget/todayplan/TodayPlanTexts.h"

namespace pimo::widget {

namespace {

using platform::applyColorRole;
using platform::applyTextStyle;
using platform::ColorRole;
using platform::LineLimitedLabel;
using platform::TextStyle;
using Snapshot = TodayPlanWidgetSnapshot;

constexpr int kNoLineLimit = 0;
// Only medium applies these caps; small shows neither tags nor tasks, and large shows all of them.
constexpr std::size_t kMediumTags = 3;
constexpr std::size_t kMediumTasks = 4;

// The fields after style have defaults, so call sites can brace-initialise only the leading ones,
// e.g. {TextStyle::Body}.
struct TextLook {
    TextStyle style;
    ColorRole color = ColorRole::Primary;
    int maximumLines = kNoLineLimit;
    QFont::Weight weight = QFont::Normal;
};

// Returns an unparented label; whoever adds it to a layout on a widget makes that widget its
// owner.
QWidget* textLabel(const char* name, const QString& text, const TextLook& look) {
    auto* label = new LineLimitedLabel(text, look.maximumLines);
    label->setObjectName(QLatin1String(name));
    applyTextStyle(*label, look.style, look.weight);
    applyColorRole(*label, look.color);
    return label;
}

QWidget* symbol(const char* name, const char* symbolName, TextStyle style, ColorRole color,
                QFont::Weight weight = QFont::Normal) {
    auto* image = new SymbolImage(QLatin1String(symbolName));
    image->setObjectName(QLatin1String(name));
    applyTextStyle(*image, style, weight);
    applyColorRole(*image, color);
    return image;
}

// Zero margins keep nested stacks from adding padding. A null owner gives a layout that gets its
// parent later through addLayout.
template <class Box>
Box* stack(QWidget* owner, int spacing) {
    auto* box = new Box(owner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

QWidget* planHeader(WidgetFamily family) {
    // Small draws the header smaller and fainter: caption and secondary, against subheadline and
    // primary in medium and large.
    const bool small = family == WidgetFamily::Small;
    const TextStyle style = small ? TextStyle::Caption : TextStyle::Subheadline;
    const ColorRole color = small ? ColorRole::Secondary : ColorRole::Primary;
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("planHeader"));
    auto* row = stack<QHBoxLayout>(header, 4);
    row->addWidget(symbol("headerSymbol", "list.bullet.clipboard", style, color, QFont::DemiBold), 0, Qt::AlignVCenter);
    row->addWidget(textLabel("headerText", QString::fromUtf8(TodayPlanTexts::kHeader),
                             {style, color, kNoLineLimit, QFont::DemiBold}),
                   0, Qt::AlignVCenter);
    // The trailing stretch keeps the symbol and the word at the left instead of spreading them
    // across the row.
    row->addStretch();
    return header;
}

// Nothing without a document or a title; an empty title still makes a line.
QWidget* documentTitle(const Snapshot& snapshot, WidgetFamily family) {
    if (!snapshot.hasDocument || !snapshot.documentTitle) return nullptr;
    const QString title = QString::fromStdString(*snapshot.documentTitle);
    if (family == WidgetFamily::Small)
        return textLabel("documentTitle", title, {TextStyle::Caption2, {}, 1, QFont::Bold});
    return textLabel("documentTitle", title, {TextStyle::Subheadline, {}, kNoLineLimit, QFont::Bold});
}

QWidget* tagsLine(const Snapshot& snapshot, WidgetFamily family) {
    // No tags give no line at all, rather than an empty label.
    if (snapshot.tags.empty()) return nullptr;
    if (family == WidgetFamily::Medium) {
        return textLabel("tagsLine", TodayPlanTexts::tags(snapshot.tags, kMediumTags),
                         {TextStyle::Caption2, ColorRole::Secondary, 1});
    }
    return textLabel("tagsLine", TodayPlanTexts::tags(snapshot.tags, std::nullopt),
                     {TextStyle::Caption, ColorRole::Secondary});
}

QWidget* description(const Snapshot& snapshot, WidgetFamily family) {
    const QString text = QString::fromStdString(snapshot.description);
    if (family == WidgetFamily::Small) {
        // In small a non-empty description is capped at four lines.
        if (!text.isEmpty()) return textLabel("description", text, {TextStyle::Caption2, ColorRole::Primary, 4});
        // Only small tells a missing document apart: without a document it shows the setup hint,
        // while medium and large show "暂无描述" in either case.
        const char* hint = snapshot.hasDocument ? TodayPlanTexts::kNoDescription : TodayPlanTexts::kNoDocumentHint;
        return textLabel("description", QString::fromUtf8(hint), {TextStyle::Caption2, ColorRole::Tertiary});
    }
    const QString shown = text.isEmpty() ? QString::fromUtf8(TodayPlanTexts::kNoDescription) : text;
    if (family == WidgetFamily::Medium)
        return textLabel("description", shown, {TextStyle::Callout, ColorRole::Primary, 4});
    // Large shows the whole description in body style with no line cap.
    return textLabel("description", shown, {TextStyle::Body});
}

// Always present; TodayPlanTexts::progress picks between a percentage and the dash.
QWidget* progressLine(const Snapshot& snapshot) {
    return textLabel("progressLine", TodayPlanTexts::progress(snapshot),
                     {TextStyle::Caption, ColorRole::Secondary, kNoLineLimit, QFont::Medium});
}

QWidget* tasksHeading() {
    return textLabel("tasksHeading", QString::fromUtf8(TodayPlanTexts::kTasksHeading),
                     {TextStyle::Caption, ColorRole::Secondary, kNoLineLimit, QFont::DemiBold});
}

QWidget* noTasks(TextStyle style) {
    return textLabel("noTasks", QString::fromUtf8(TodayPlanTexts::kNoTasks), {style, ColorRole::Tertiary});
}

// A ticked simple task is done and drawn faint and struck through; a linked task is never struck
// through, ticked or not, as its own plan tells how far it is.
QWidget* taskRow(const Snapshot::TaskRow& task) {
    // A ticked linked task is not done: it keeps the arrow symbol, accent colour and an unstruck
    // title.
    const bool done = task.isChecked && !task.isComplex;
    // Unticked simple task → "circle"; ticked simple task → "checkmark.circle.fill"; linked task →
    // "arrow.turn.down.right".
    const char* symbolName = task.isComplex ? "arrow.turn.down.right" : done ? "checkmark.circle.fill" : "circle";
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("taskRow"));
    auto* line = stack<QHBoxLayout>(row, 6);
    line->addWidget(
        symbol("taskSymbol", symbolName, TextStyle::Caption, done ? ColorRole::Secondary : ColorRole::Accent), 0,
        Qt::AlignTop);
    // The text stack gets its parent when it is added to the row below; stretch 1 gives it all the
    // width the symbol leaves.
    auto* texts = stack<QVBoxLayout>(nullptr, 2);
    QWidget* title = textLabel("taskTitle", QString::fromStdString(task.title),
                               {TextStyle::Body, done ? ColorRole::Secondary : ColorRole::Primary});
    // The strike-out is set on the font the label already has from its text style, so its size and
    // weight are kept.
    QFont font = title->font();
    font.setStrikeOut(done);
    title->setFont(font);
    texts->addWidget(title);
    // The count line appears only for a linked task that has at least one nested item.
    if (const auto count = TodayPlanTexts::nestedCount(task)) {
        texts->addWidget(textLabel("taskCount", *count, {TextStyle::Caption2, ColorRole::Secondary}));
    }
    line->addLayout(texts, 1);
    return row;
}

// Null entries come from documentTitle and tagsLine when there is nothing to show.
void addAll(QBoxLayout& box, std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) {
        if (widget) box.addWidget(widget);
    }
}

void buildSmall(QWidget& view, const Snapshot& snapshot) {
    // Passing the view installs this layout on it, which makes the view the owner of every widget
    // added.
    auto* column = stack<QVBoxLayout>(&view, 6);
    column->setContentsMargins(12, 12, 12, 12);
    addAll(*column, {planHeader(WidgetFamily::Small), documentTitle(snapshot, WidgetFamily::Small),
                     description(snapshot, WidgetFamily::Small), progressLine(snapshot)});
    // The stretch pushes the content to the top; anything taller than the view is cut off at the
    // bottom.
    column->addStretch();
}

// Returns the unparented column and hands back its layout through `rows`, so the caller can fill
// it.
QWidget* column(const char* name, QVBoxLayout*& rows) {
    auto* widget = new QWidget;
    widget->setObjectName(QLatin1String(name));
    rows = stack<QVBoxLayout>(widget, 6);
    return widget;
}

// The document's column beside a column of the first four tasks.
void buildMedium(QWidget& view, const Snapshot& snapshot) {
    QVBoxLayout* document = nullptr;
    QWidget* documentColumn = column("documentColumn", document);
    addAll(*document, {planHeader(WidgetFamily::Medium), documentTitle(snapshot, WidgetFamily::Medium),
                       tagsLine(snapshot, WidgetFamily::Medium), description(snapshot, WidgetFamily::Medium),
                       progressLine(snapshot)});
    document->addStretch();
    QVBoxLayout* tasks = nullptr;
    QWidget* taskColumn = column("taskColumn", tasks);
    tasks->addWidget(tasksHeading());
    // Tasks beyond the fourth are dropped, with no sign that more exist.
    const std::size_t shown = std::min(snapshot.tasks.size(), kMediumTasks);
    for (std::size_t i = 0; i < shown; ++i) tasks->addWidget(taskRow(snapshot.tasks[i]));
    // The tasks heading stays above the "暂无" line even when there are no tasks.
    if (snapshot.tasks.empty()) tasks->addWidget(noTasks(TextStyle::Callout));
    tasks->addStretch();
    auto* frame = stack<QVBoxLayout>(&view, 0);
    frame->setContentsMargins(12, 12, 12, 12);
    // The columns are 10 pixels apart inside 12-pixel margins; SideBySideColumns reparents both
    // columns to itself.
    frame->addWidget(new SideBySideColumns(documentColumn, taskColumn, 10));
}

void buildLarge(QWidget& view, const Snapshot& snapshot) {
    auto* column = stack<QVBoxLayout>(&view, 8);
    column->setContentsMargins(14, 14, 14, 14);
    addAll(*column, {planHeader(WidgetFamily::Large), documentTitle(snapshot, WidgetFamily::Large),
                     tagsLine(snapshot, WidgetFamily::Large), description(snapshot, WidgetFamily::Large),
                     progressLine(snapshot), tasksHeading()});
    // With no tasks, the "暂无" line sits in the main column in body style instead of an empty list.
    if (snapshot.tasks.empty()) {
        column->addWidget(noTasks(TextStyle::Body));
    } else {
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("taskList"));
        // Rows in the list are 4 pixels apart, tighter than the column's spacing of 8.
        auto* rows = stack<QVBoxLayout>(list, 4);
        for (const Snapshot::TaskRow& task : snapshot.tasks) rows->addWidget(taskRow(task));
        column->addWidget(list);
    }
    column->addStretch();
}

}  // namespace

TodayPlanWidgetView::TodayPlanWidgetView(const TodayPlanEntry& entry, WidgetFamily family, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("todayPlanWidgetView"));
    // A family outside these three gets no layout and no children, so the view stays blank.
    switch (family) {
        case WidgetFamily::Small: buildSmall(*this, entry.snapshot()); break;
        case WidgetFamily::Medium: buildMedium(*this, entry.snapshot()); break;
        case WidgetFamily::Large: buildLarge(*this, entry.snapshot()); break;
    }
}

}  // namespace pimo::widget
