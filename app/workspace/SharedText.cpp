#include "app/workspace/SharedText.h"

#include <ostream>

namespace pimo {

SharedText::SharedText(std::string text) {
    if (text.empty()) return;
    auto owned = std::make_shared<const std::string>(std::move(text));
    view_ = *owned;
    storage_ = std::move(owned);
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace pimo
