#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace pimo {

// A file path kept as its text alone. A std::filesystem::path also keeps each of its components
// apart, which costs several hundred bytes for every document of a large workspace; this one builds
// such a path only when asked. It compares and hashes as a std::filesystem::path does, so it stands
// in for one wherever a path is expected.
class CompactPath {
public:
    CompactPath() = default;
    CompactPath(const std::filesystem::path& path) : text_(path.native()) {}
    CompactPath(std::string text) : text_(std::move(text)) {}
    CompactPath(const char* text) : text_(text) {}

    operator std::filesystem::path() const { return path(); }
    std::filesystem::path path() const { return std::filesystem::path(text_); }

    const std::string& native() const { return text_; }
    const std::string& string() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    std::filesystem::path filename() const;
    std::filesystem::path stem() const;

    friend bool operator==(const CompactPath& a, const CompactPath& b) { return a.equals(b.text_); }
    friend bool operator==(const CompactPath& a, const std::filesystem::path& b) { return a.equals(b.native()); }
    friend bool operator==(const CompactPath& a, const std::string& b) { return a.equals(b); }
    friend bool operator==(const CompactPath& a, const char* b) { return a.equals(b); }
    friend std::ostream& operator<<(std::ostream& out, const CompactPath& path);

private:
    // Equal texts are the same path; other texts compare component by component, as paths do.
    bool equals(const std::string& other) const;

    std::string text_;
};

}  // namespace pimo

template <>
struct std::hash<pimo::CompactPath> {
    std::size_t operator()(const pimo::CompactPath& path) const noexcept {
        return std::filesystem::hash_value(path.path());
    }
};
