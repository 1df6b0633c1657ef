#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace krv {

// A file opened read-only for reads at any offset (the zip reader's handle). Move-only,
// closed on destruction. Paths are UTF-8 on every system.
class InFile {
public:
    InFile() = default;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
    InFile(InFile&& o) noexcept;
    InFile& operator=(InFile&& o) noexcept;
    ~InFile();

    // Opens an existing file; the error carries the path and the system's text.
    Error open(const std::string& path);
    // Size of the open file in bytes.
    Error size(uint64_t& out) const;
    // Reads up to n bytes at offset; got is below n only at the end of the file.
    Error readAt(uint64_t offset, void* buf, size_t n, size_t& got) const;
    void close();
    bool isOpen() const;

private:
    std::string path_;  // for the error texts
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace krv
