#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace pimo {

// A text that may share its storage with other texts: a document's body is a part of the block that
// holds the bodies of every document read with it, so that a large workspace costs one allocation per
// read batch instead of one per document, and no more than its bytes. Copies share the storage, which
// lives as long as any text in it. Reads like a std::string_view.
class SharedText {
public:
    SharedText() = default;
    // A text with storage of its own.
    SharedText(std::string text);
    SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}
    // `part`, which lies in `storage`.
    SharedText(std::string_view part, std::shared_ptr<const void> storage)
        : view_(part), storage_(std::move(storage)) {}

    operator std::string_view() const { return view_; }
    operator std::string() const { return std::string(view_); }
    std::string_view view() const { return view_; }
    const char* data() const { return view_.data(); }
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }

    friend bool operator==(const SharedText& a, std::string_view b) { return a.view_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

private:
    std::string_view view_;
    std::shared_ptr<const void> storage_;
};

}  // namespace pimo
