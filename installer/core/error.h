#pragma once
#include <string>
#include <utility>

namespace krv {

// A failure carried as a value: empty text means success. The caller that reports it
// adds the French context in front, joined with " : ".
struct [[nodiscard]] Error {
    std::string text;
    Error() = default;
    Error(std::string t) : text(std::move(t)) {}
    Error(const char* t) : text(t) {}
    explicit operator bool() const { return !text.empty(); }
};

// For housekeeping whose failure is deliberately ignored.
inline void ignore(const Error&) {}

}  // namespace krv
