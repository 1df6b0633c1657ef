#include "platform/infile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace krv {

InFile::InFile(InFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }
InFile& InFile::operator=(InFile&& o) noexcept {
    if (this != &o) {
        close();
        path_ = std::move(o.path_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}
InFile::~InFile() { close(); }

Error InFile::open(const std::string& path) {
    close();
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return fileError(FileOp::openFile, path, std::strerror(errno));
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return fileError(FileOp::openFile, path, std::strerror(EISDIR));
    }
    return {};
}

Error InFile::size(uint64_t& out) const {
    struct stat st;
    if (fstat(fd_, &st) != 0) return fileError(FileOp::readFile, path_, std::strerror(errno));
    out = static_cast<uint64_t>(st.st_size);
    return {};
}

Error InFile::readAt(uint64_t offset, void* buf, size_t n, size_t& got) const {
    got = 0;
    char* p = static_cast<char*>(buf);
    while (got < n) {
        const ssize_t k = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
        if (k < 0) {
            if (errno == EINTR) continue;
            return fileError(FileOp::readFile, path_, std::strerror(errno));
        }
        if (k == 0) break;
        got += static_cast<size_t>(k);
    }
    return {};
}

void InFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool InFile::isOpen() const { return fd_ >= 0; }

}  // namespace krv
