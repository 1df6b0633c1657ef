/*
 * Carries out file and folder operations with direct POSIX calls and turns their failures into
 * Error values. The shorter sysError reads errno, so it has to run straight after the failing
 * call, before another call can change it. Removal and walking use lstat and so treat a symbolic
 * link as an entry of its own, while isDirectory, fileSize and makeDirs follow links. Lasting
 * writes take several steps: OutFile::flush for the contents, then replaceFile, which renames and
 * flushes the folder.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/env.h"
#include "platform/path.h"

namespace krv {
namespace {

// Closes a listing on every way out of the walk.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

}  // namespace

Error sysError(FileOp op, const std::string& path, uint32_t code) {
    const int err = static_cast<int>(code);
    Error e = fileError(op, path, std::strerror(err));
    // A full disk and an exhausted quota are the same to the user. Codes not listed here keep the
    // kind fileError gave.
    if (err == ENOSPC || err == EDQUOT) return e.withKind(ErrorKind::disk);
    if (err == EBUSY || err == ETXTBSY) return e.withKind(ErrorKind::inUse);
    return e;
}

Error sysError(FileOp op, const std::string& path) { return sysError(op, path, static_cast<uint32_t>(errno)); }

// A dangling link exists here, since lstat looks at the link itself.
bool exists(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

EntryKind entryKind(const std::string& path) {
    struct stat st;
    if (path.empty()) return EntryKind::missing;
    // ENOTDIR means that a parent is not a folder, so nothing can be at this path. Other errors,
    // such as EACCES, leave it open whether something is there.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? EntryKind::missing : EntryKind::unreadable;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::file;
}

// Creates missing parents first: for /a/b/c with only /a present, the call for /a/b runs mkdir
// before the one for /a/b/c. Folders made before a failure stay.
Error makeDirs(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return sysError(FileOp::createFolder, path, ENOTDIR);
    }
    const std::string parent = pathDir(path);
    if (parent != path && parent != "." && parent != "/")
        if (Error e = makeDirs(parent)) return e;
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return sysError(FileOp::createFolder, path);
    return {};
}

Error readFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sysError(FileOp::openFile, path);
    OsFile file;
    file.reset(fd, path);
    // Cleared only once the file is open: a failed open leaves out as it was, a failed read leaves
    // the part read so far.
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysError(FileOp::readFile, path);
        }
        if (n == 0) return {};
        out.append(buf, static_cast<size_t>(n));
    }
}

Error removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return sysError(FileOp::remove, path);
    return {};
}

Error appendFile(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return sysError(FileOp::openFile, path);
    OsFile file;
    file.reset(fd, path);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t k = ::write(fd, data.data() + done, data.size() - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return sysError(FileOp::writeFile, path);
        done += static_cast<size_t>(k);
    }
    // Returned rather than ignored, since some file systems report a failed write only at close.
    return file.close();
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    // A folder's st_size is its listing's size, not a file's length.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// The rename swaps the name in one step, so a reader of to sees either the old file or the new
// one. Both paths must be on one file system. An error from flushFolder comes after the rename,
// when to is already replaced.
Error replaceFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return sysError(FileOp::writeFile, to);
    return flushFolder(pathDir(to));
}

namespace {

// fsync of the folder itself, or syncfs of its whole file system.
Error syncFolder(const std::string& path, int (*sync)(int)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return sysError(FileOp::openFile, path);
    const bool ok = sync(fd) == 0;
    // Built before the close, which may change errno.
    const Error e = ok ? Error() : sysError(FileOp::writeFile, path);
    ::close(fd);
    return e;
}

}  // namespace

Error flushFolder(const std::string& path) { return syncFolder(path, ::fsync); }

Error flushTree(const std::string& root) { return syncFolder(root, ::syncfs); }

// Names come in the order readdir gives them, unsorted, and without the folder's path. names is
// emptied even when the folder cannot be opened.
Error listFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* d = opendir(path.c_str());
    if (!d) return sysError(FileOp::listFolder, path);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return {};
}

Error removeEmptyFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return sysError(FileOp::remove, path);
    return {};
}

// RENAME_NOREPLACE makes the move fail with EEXIST when to already exists, with no gap between
// check and move. Nothing is copied, so a move to another file system fails too.
Error movePath(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return sysError(FileOp::move, from);
    return {};
}

// The path need not exist yet: the nearest existing ancestor is measured, so /opt/app/bin is
// measured at /opt when only that exists. If no figure can be had, a default VolumeSpace comes
// back.
VolumeSpace volumeSpace(const std::string& path) {
    std::string p = absolutePath(path);
    struct stat st;
    while (!p.empty() && stat(p.c_str(), &st) != 0 && pathDir(p) != p) p = pathDir(p);
    VolumeSpace out;
    struct statvfs v;
    if (p.empty() || statvfs(p.c_str(), &v) != 0 || stat(p.c_str(), &st) != 0) return out;
    // f_bavail counts the blocks open to ordinary users, without the reserve kept for root, in
    // units of f_frsize: 1000 blocks of 4096 give 4096000 bytes.
    out.freeBytes = static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
    // The mount point: the highest ancestor still on the same device.
    for (std::string up = pathDir(p); up != p; p = up, up = pathDir(p)) {
        struct stat ust;
        if (stat(up.c_str(), &ust) != 0 || ust.st_dev != st.st_dev) break;
    }
    out.name = p;
    return out;
}

// A folder that cannot be opened counts as not empty.
bool isEmptyFolder(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    bool empty = true;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

Error removeTree(const std::string& path) {
    struct stat st;
    // An entry that is already gone counts as removed, so a repeated call succeeds.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Error() : sysError(FileOp::remove, path);
    if (!S_ISDIR(st.st_mode)) return removeFile(path);
    Error first;
    if (Dir d{opendir(path.c_str())}) {
        while (dirent* e = readdir(d.get())) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            Error err = removeTree(path + "/" + name);
            // One failure does not stop the rest from being removed; the first error is kept, as
            // the later rmdir failures of the parents only follow from it.
            if (err && !first) first = err;
        }
    } else {
        // A folder we may not list: make it ours once, then try again.
        chmod(path.c_str(), st.st_mode | S_IRWXU);
        // Starts again only after an opendir has succeeded, which keeps the recursion from
        // repeating on a folder that stays closed.
        if (Dir{opendir(path.c_str())}) return removeTree(path);
        return sysError(FileOp::listFolder, path);
    }
    if (::rmdir(path.c_str()) != 0 && !first) first = sysError(FileOp::remove, path);
    return first;
}

// Visits a folder before its contents, so a visitor that deletes entries cannot simply remove
// folders as they come. A link is reported but not entered.
void walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) {
    struct stat st;
    WalkEntry e;
    e.path = root;
    if (lstat(root.c_str(), &st) != 0) {
        e.failed = true;
        visit(e);
        return;
    }
    e.isLink = S_ISLNK(st.st_mode);
    e.isDir = S_ISDIR(st.st_mode);
    e.size = e.isDir ? 0 : static_cast<int64_t>(st.st_size);
    Dir d{e.isDir ? opendir(root.c_str()) : nullptr};
    // The folder itself is still reported, with failed set to say that its contents are missing
    // from the walk.
    if (e.isDir && !d) e.failed = true;
    visit(e);
    if (!d) return;
    while (dirent* de = readdir(d.get())) {
        const std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        walk(root + "/" + name, visit);
    }
}

Error OutFile::open(const std::string& path, unsigned mode) {
    ignore(file_.close());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return sysError(FileOp::createFile, path);
    file_.reset(fd, path);
    return {};
}

// Reopens an existing file to go on writing after its first keep bytes: with keep 4096, a file of
// 10000 bytes is cut to 4096 and the next write lands there. It does not create the file, and a
// keep beyond the end would extend it with zeros.
Error OutFile::openAt(const std::string& path, int64_t keep) {
    if (Error e = file_.close()) return e;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return sysError(FileOp::openFile, path);
    file_.reset(fd, path);
    if (::ftruncate(fd, keep) != 0 || ::lseek(fd, keep, SEEK_SET) != keep) return sysError(FileOp::writeFile, path);
    return {};
}

// written is exact even on failure, so the caller knows how many bytes were handed to the system
// before the error.
Error OutFile::write(const void* data, size_t n, size_t& written) {
    written = 0;
    const char* p = static_cast<const char*>(data);
    while (written < n) {
        const ssize_t k = ::write(file_.get(), p + written, n - written);
        if (k < 0) {
            if (errno == EINTR) continue;
            return sysError(FileOp::writeFile, file_.path());
        }
        written += static_cast<size_t>(k);
    }
    return {};
}

// Covers the contents only; a new or changed name also needs flushFolder on its folder.
Error OutFile::flush() {
    if (::fsync(file_.get()) != 0) return sysError(FileOp::writeFile, file_.path());
    return {};
}

Error OsFile::close() {
    if (native_ < 0) return {};
    // The descriptor is forgotten before the result is known. Even after a failed close its number
    // may already belong to another file, so it must not be closed again.
    const int closed = ::close(std::exchange(native_, kNone));
    return closed == 0 ? Error() : sysError(FileOp::writeFile, path_);
}

std::string selfPath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no final zero and cuts a long path without an error, so a full buffer is taken
    // as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// "/var/tmp/" becomes "/var/tmp", while "/" stays. A relative TMPDIR gives "" and not /tmp.
std::string tempDir() {
    std::string t = getEnv("TMPDIR");
    if (t.empty()) t = "/tmp";
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return isAbsolutePath(t) ? t : std::string();
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return {};
    if (isAbsolutePath(path)) return cleanPath(path);
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return {};
    return joinPath({buf, path});
}

// Where realpath fails, for instance on a path that does not exist yet, the unresolved absolute
// path is returned.
std::string resolvedPath(const std::string& path) {
    const std::string abs = absolutePath(path);
    if (abs.empty()) return {};
    char buf[PATH_MAX];
    return realpath(abs.c_str(), buf) ? std::string(buf) : abs;
}

}  // namespace krv
