#pragma once
#include <string>
#include <utility>

namespace krv {

// What class of failure an error is, so a run mode can tell them apart (exit status).
enum class ErrorKind { other, refused, network, disk, inUse, npm, busy, leftovers, untrusted };

// A failure carried as a value: empty text means success. Read it forwards: `if (e.ok())` for
// success, `if (Error e = f())` for "if f failed". The caller that reports it adds the French
// context in front, joined with " : " (within).
struct [[nodiscard]] Error {
    std::string text;
    ErrorKind kind = ErrorKind::other;
    Error() = default;
    Error(std::string t) : text(std::move(t)) {}
    Error(const char* t) : text(t) {}
    bool ok() const { return text.empty(); }
    // True when something failed.
    explicit operator bool() const { return !text.empty(); }
    // "context : cause".
    Error within(const std::string& context) const { return Error(context + " : " + text).withKind(kind); }
    Error withKind(ErrorKind k) const {
        Error e = *this;
        e.kind = k;
        return e;
    }
};

// For housekeeping whose failure is deliberately ignored.
inline void ignore(const Error&) {}

}  // namespace krv
