#pragma once

namespace pimo::widget {

// The sizes a desktop widget comes in.
enum class WidgetFamily { Small, Medium, Large };

}  // namespace pimo::widget
