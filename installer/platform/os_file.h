#pragma once
#include <string>
#include <utility>

namespace krv {

// A file the system opened (descriptor or handle) and the path it was opened by, for the error
// texts: what InFile and OutFile both hold. Move-only, closed on destruction.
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
            close();
            path_ = std::move(o.path_);
            native_ = std::exchange(o.native_, kNone);
        }
        return *this;
    }
    ~OsFile() { close(); }

    // Takes ownership of an open file (closing the one held before).
    void reset(Native native, std::string path) {
        close();
        native_ = native;
        path_ = std::move(path);
    }
    Native get() const { return native_; }
    const std::string& path() const { return path_; }
    bool isOpen() const { return native_ != kNone; }
    void close();

private:
    std::string path_;
    Native native_ = kNone;
};

}  // namespace krv
