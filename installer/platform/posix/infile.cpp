/*
 * Opens a file for reading, gives its size and reads at any offset; pread leaves the descriptor's
 * position alone, so reads do not depend on each other.
 */
#include "platform/infile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace krv {

Error InFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sysError(FileOp::openFile, path);
    file_.reset(fd, path);
    struct stat st;
    // Opening a folder read-only succeeds and only reading it would fail, so it is refused here.
    // EISDIR is passed explicitly because close may change errno.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return sysError(FileOp::openFile, path, EISDIR);
    }
    return {};
}

Error InFile::size(uint64_t& out) const {
    struct stat st;
    if (fstat(file_.get(), &st) != 0) return sysError(FileOp::readFile, file_.path());
    out = static_cast<uint64_t>(st.st_size);
    return {};
}

// Reaching the end is no error: got is then less than n.
Error InFile::readAt(uint64_t offset, void* buf, size_t n, size_t& got) const {
    got = 0;
    char* p = static_cast<char*>(buf);
    while (got < n) {
        const ssize_t k = ::pread(file_.get(), p + got, n - got, static_cast<off_t>(offset + got));
        if (k < 0) {
            if (errno == EINTR) continue;
            return sysError(FileOp::readFile, file_.path());
        }
        if (k == 0) break;
        got += static_cast<size_t>(k);
    }
    return {};
}

}  // namespace krv
