#pragma once
#include <string>
#include <utility>

#include "core/error.h"

namespace krv {

// A file the system opened (descriptor or handle) and the path it was opened by, for the error
// texts: what InFile, OutFile and the pipes of a child process hold. Move-only, closed on
// destruction.
class OsFile {
public:
#ifdef _WIN32
    using Native = void*;  // a HANDLE
    static constexpr Native kNone = nullptr;
#else
    using Native = int;
    static constexpr Native kNone = -1;
#endif

    OsFile() = default;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;
    OsFile(OsFile&& o) noexcept : path_(std::move(o.path_)), native_(std::exchange(o.native_, kNone)) {}
    OsFile& operator=(OsFile&& o) noexcept {
        if (this != &o) {
            ignore(close());
            path_ = std::move(o.path_);
            native_ = std::exchange(o.native_, kNone);
        }
        return *this;
    }
    // Unchecked: the owner that wrote closes it first and looks.
    ~OsFile() { ignore(close()); }

    // Takes ownership of an open file (closing the one held before).
    void reset(Native native, std::string path) {
        ignore(close());
        native_ = native;
        path_ = std::move(path);
    }
    Native get() const { return native_; }
    const std::string& path() const { return path_; }
    bool isOpen() const { return native_ != kNone; }
    // The system's last word on what was written through it (a delayed write that failed lands
    // here), as a write failure on path. Closed afterwards either way.
    Error close();

private:
    std::string path_;
    Native native_ = kNone;
};

}  // namespace krv
