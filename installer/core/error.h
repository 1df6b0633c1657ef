#pragma once
#include <string>
#include <utility>

namespace krv {

// A failure carried as a value: empty text means success. Read it forwards: `if (e.ok())` for
// success, `if (Error e = f())` for "if f failed". The caller that reports it adds the French
// context in front, joined with " : " (within).
struct [[nodiscard]] Error {
    std::string text;
    Error() = default;
    Error(std::string t) : text(std::move(t)) {}
    Error(const char* t) : text(t) {}
    bool ok() const { return text.empty(); }
    // True when something failed.
    explicit operator bool() const { return !text.empty(); }
    // "context : cause".
    Error within(const std::string& context) const { return Error(context + " : " + text); }
};

// For housekeeping whose failure is deliberately ignored.
inline void ignore(const Error&) {}

}  // namespace krv
