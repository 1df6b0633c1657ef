#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "platform/os_file.h"

namespace krv {

// A file opened read-only for reads at any offset (the zip reader's handle). Move-only,
// closed on destruction. Paths are UTF-8 on every system.
class InFile {
public:
    InFile() = default;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
    InFile(InFile&&) noexcept = default;
    InFile& operator=(InFile&&) noexcept = default;

    // Opens an existing file; the error carries the path and the system's text.
    Error open(const std::string& path);
    // Size of the open file in bytes.
    Error size(uint64_t& out) const;
    // Reads up to n bytes at offset; got is below n only at the end of the file.
    Error readAt(uint64_t offset, void* buf, size_t n, size_t& got) const;
    // Hands the whole file, from its start, to take in blocks; stops at take's first error.
    Error readBlocks(const std::function<Error(const char* data, size_t n)>& take) const;
    // Nothing was written through it: its close has nothing to report.
    void close() { ignore(file_.close()); }
    bool isOpen() const { return file_.isOpen(); }

private:
    OsFile file_;
};

}  // namespace krv
