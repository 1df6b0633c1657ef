/*
 * Reads a file by absolute offset through one Win32 handle: open drops the handle held before, and
 * each readAt names its own position, so no read depends on where the last one ended.
 */
#include "platform/infile.h"

#include <windows.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/win32/utf16.h"

namespace krv {

Error InFile::open(const std::string& path) {
    close();
    // Others may read, and even rename or delete, the archive while we hold it.
    HANDLE h = CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return sysError(FileOp::openFile, path);
    file_.reset(h, path);
    return {};
}

Error InFile::size(uint64_t& out) const {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(file_.get(), &n)) return sysError(FileOp::readFile, file_.path());
    out = static_cast<uint64_t>(n.QuadPart);
    return {};
}

// Loops until n bytes are in or the file ends: success with got below n means the end was reached.
Error InFile::readAt(uint64_t offset, void* buf, size_t n, size_t& got) const {
    got = 0;
    char* p = static_cast<char*>(buf);
    while (got < n) {
        OVERLAPPED at{};
        const uint64_t where = offset + got;
        at.Offset = static_cast<DWORD>(where);
        // Offset 0x100000005 is passed as high 1, low 5.
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        // ReadFile counts in a DWORD: 3 GiB is asked for in 1 GiB pieces, never truncated.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 30));
        DWORD k = 0;
        if (!ReadFile(file_.get(), p + got, want, &k, &at)) {
            const DWORD err = GetLastError();
            // With an explicit offset, a synchronous read starting at the end fails with this
            // code.
            if (err == ERROR_HANDLE_EOF) break;
            return sysError(FileOp::readFile, file_.path(), err);
        }
        if (k == 0) break;
        got += k;
    }
    return {};
}

}  // namespace krv
