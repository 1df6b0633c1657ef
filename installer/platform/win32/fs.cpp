/*
 * Carries out file and folder work through the wide-character Win32 calls. Paths come in as UTF-8
 * and are widened just before a system call; names from the system are converted back. Failures
 * become an Error through sysError, which depends on the thread's last error code being read
 * before another call can replace it. listDir supplies the entries for walk, removeTree,
 * listFolder and isEmptyFolder, and walk in turn drives flushTree. Both recursions treat links as
 * leaves, so they stay inside the tree they were given. OutFile keeps its open handle in file_,
 * which open or openAt must set before write or flush.
 */
#include "platform/fs.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/path.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace krv {

// Takes the code as a parameter for callers that made another system call since the failure, or
// that pick the code themselves, as makeDirs does with ERROR_ALREADY_EXISTS.
Error sysError(FileOp op, const std::string& path, uint32_t code) {
    Error e = fileError(op, path, systemErrorText(code));
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return e.withKind(ErrorKind::disk);
    // A folder whose files another program holds open cannot be renamed: access is denied.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || (op == FileOp::move && code == ERROR_ACCESS_DENIED))
        return e.withKind(ErrorKind::inUse);
    // Other codes keep the kind fileError gave them. Access denied on a remove ends here, since it
    // counts as in use for a move alone.
    return e;
}

// Call this straight after the failing function: a system call in between may replace the last
// error.
Error sysError(FileOp op, const std::string& path) { return sysError(op, path, GetLastError()); }

namespace {

// The first code means the last part of the path is absent, the second that a folder on the way
// is. deleteEntry and removeTree take both as already deleted.
bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Adds a separator unless dir ends in one: "C:\a" and "x" give "C:\a\x", "C:\" and "x" give
// "C:\x". An empty dir yields the bare name.
std::string child(const std::string& dir, const wchar_t* name) {
    const char last = dir.empty() ? '\\' : dir.back();
    return dir + (last == '\\' || last == '/' ? "" : "\\") + toUtf8(name);
}

// "C:", "C:\\", "\\\\host\\share\\" or "\\": nothing left to create above.
bool isVolumeRoot(const std::string& p) {
    // For "C:\" the volume part is 2 long and the size is 3, so the single separator left over
    // makes it a root; "C:\a" has size 4 and is not.
    const size_t v = volumeNameLength(p);
    return p.size() == v || (p.size() == v + 1 && (p[v] == '\\' || p[v] == '/'));
}

// Matches exactly "." and "..". Names such as ".git" or "..a" differ at the second or third
// character and are kept.
bool isDotName(const wchar_t* n) { return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)); }

// Lists dir; false (with GetLastError set) when the folder cannot be read.
bool listDir(const std::string& dir, std::vector<WIN32_FIND_DATAW>& out) {
    WIN32_FIND_DATAW fd;
    FindHandle h(FindFirstFileExW(toWidePath(child(dir, L"*")).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                  nullptr, 0));
    if (!h.ok()) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty volume root has no entries at all
    // The search call has already filled fd with the first entry, so the body runs once before
    // FindNextFileW.
    do {
        if (!isDotName(fd.cFileName)) out.push_back(fd);
    } while (FindNextFileW(h.get(), &fd));
    // FindNextFileW returns false both at the end of the list and on a real failure; the code
    // alone tells them apart.
    const DWORD err = GetLastError();
    // Entries gathered before a failure stay in out, and walk and removeTree still handle them.
    if (err != ERROR_NO_MORE_FILES) {
        SetLastError(err);
        return false;
    }
    return true;
}

// Deletes a file or a link; a read-only file loses that attribute first.
Error deleteEntry(const std::string& path, DWORD attrs) {
    const std::wstring w = toWidePath(path);
    // DeleteFileW refuses a read-only file. The result is not checked because a failure here shows
    // up in the deletion below.
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // A link to a folder (symbolic or junction) is a folder entry: removing it never touches its target.
    const BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
    // An entry that vanished between the listing and this call counts as deleted.
    if (!ok) {
        const DWORD err = GetLastError();
        if (isMissing(err)) return {};
        return sysError(FileOp::remove, path, err);
    }
    return {};
}

}  // namespace

// False also covers a path whose attributes cannot be read, for instance for lack of access;
// entryKind tells that apart from a missing one. A link is judged by itself, not by its target.
bool exists(const std::string& path) {
    return !path.empty() && GetFileAttributesW(toWidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A link to a folder carries the directory bit too, so it gives true here while entryKind calls it
// a link.
bool isDirectory(const std::string& path) {
    const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(toWidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

EntryKind entryKind(const std::string& path) {
    const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(toWidePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        // No system call was made for an empty path, so the last error would be a stale one; a
        // fixed code stands in for it.
        const DWORD e = path.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? EntryKind::missing : EntryKind::unreadable;
    }
    // Must come before the folder test, because a link to a folder has both bits set.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
}

// True means the listing succeeded and held nothing. A missing path, a file and an unreadable
// folder all give false.
bool isEmptyFolder(const std::string& path) {
    std::vector<WIN32_FIND_DATAW> entries;
    return isDirectory(path) && listDir(path, entries) && entries.empty();
}

// Creates parents first by calling itself. For C:\a\b\c with only C:\a present, the call for
// C:\a\b finds C:\a, creates b, and then c is created here. An existing folder is a success, an
// existing file an error.
Error makeDirs(const std::string& path) {
    const std::wstring w = toWidePath(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
        if (a & FILE_ATTRIBUTE_DIRECTORY) return {};
        // The attribute query succeeded and left no error code to read, so one is supplied.
        return sysError(FileOp::createFolder, path, ERROR_ALREADY_EXISTS);
    }
    const std::string parent = pathDir(path);
    // These tests end the recursion: a path that is its own parent, a relative path with nothing
    // above it, and a root, which cannot be created.
    if (parent != path && parent != "." && !isVolumeRoot(parent))
        if (Error e = makeDirs(parent)) return e;
    if (!CreateDirectoryW(w.c_str(), nullptr)) {
        const DWORD err = GetLastError();
        // Another process may have created the folder since the check above; that is the wanted
        // result. A file of the same name is still an error.
        if (err == ERROR_ALREADY_EXISTS && isDirectory(path)) return {};
        return sysError(FileOp::createFolder, path, err);
    }
    return {};
}

Error readFile(const std::string& path, std::string& out) {
    // Sharing everything lets the read succeed beside a program that has the file open for
    // writing, provided that program shares reading.
    Handle h(CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return sysError(FileOp::openFile, path);
    // Cleared after the open succeeded: a failed open leaves the caller's string alone, while a
    // failed read leaves the part read so far.
    out.clear();
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return sysError(FileOp::readFile, path);
        if (n == 0) break;
        out.append(buf, n);
    }
    return {};
}

// Tries a plain delete first and touches the attributes only when that is refused on a read-only
// file. Unlike deleteEntry, it reports a missing file as an error.
Error removeFile(const std::string& path) {
    const std::wstring w = toWidePath(path);
    if (DeleteFileW(w.c_str())) return {};
    // Saved now because the attribute query below may overwrite it.
    DWORD err = GetLastError();
    const DWORD a = GetFileAttributesW(w.c_str());
    if (err == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
        !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(w.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
        if (DeleteFileW(w.c_str())) return {};
        err = GetLastError();
        // The second attempt failed too, so the attributes go back and the file is left as it was
        // found.
        SetFileAttributesW(w.c_str(), a);
    }
    return sysError(FileOp::remove, path, err);
}

// Creates the file when it is missing. Opened with FILE_APPEND_DATA alone, each write goes to the
// current end of the file, so no seek is needed.
Error appendFile(const std::string& path, std::string_view data) {
    // Shared for writing too: another run of the program may be appending at the same time.
    HANDLE h = CreateFileW(toWidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return sysError(FileOp::openFile, path);
    OsFile file;
    file.reset(h, path);
    size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        // Writes at most 1 MiB at a time: 2.5 MiB goes out as 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
        // A write that succeeds with zero bytes is treated as a failure, since the loop would
        // otherwise never end.
        if (!WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return sysError(FileOp::writeFile, path);
        done += n;
    }
    // Closing can fail as well, so its result is the final answer.
    return file.close();
}

// Gives -1 for a folder, a missing file or one whose attributes cannot be read, which keeps 0 for
// a file that is really empty.
int64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(toWidePath(path).c_str(), GetFileExInfoStandard, &d) ||
        (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    // The high half is widened before the shift. A 5 GiB file has high 1 and low 1073741824,
    // giving 4294967296 + 1073741824.
    return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// Overwrites an existing target and waits for the move to reach the disk. The error names the
// target as a failed write, so access denied is not turned into inUse as it is in movePath.
Error replaceFile(const std::string& from, const std::string& to) {
    if (!MoveFileExW(toWidePath(from).c_str(), toWidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return sysError(FileOp::writeFile, to);
    return {};
}

// Gives bare names in the order the system lists them, which callers should not take as sorted. On
// failure names is left empty.
Error listFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::vector<WIN32_FIND_DATAW> entries;
    if (!listDir(path, entries)) return sysError(FileOp::listFolder, path);
    for (const auto& fd : entries) names.push_back(toUtf8(fd.cFileName));
    return {};
}

// The system refuses to remove a folder that still has entries, so contents cannot be lost here.
Error removeEmptyFolder(const std::string& path) {
    if (!RemoveDirectoryW(toWidePath(path).c_str())) return sysError(FileOp::remove, path);
    return {};
}

// Without the replace flag an existing target makes the move fail instead of being overwritten.
// With no copy flag either, a file cannot move to another volume.
Error movePath(const std::string& from, const std::string& to) {
    if (!MoveFileExW(toWidePath(from).c_str(), toWidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return sysError(FileOp::move, from);
    return {};
}

// Reports success without touching the folder; the renames in this code ask for write-through in
// the move itself.
Error flushFolder(const std::string&) { return {}; }

Error flushTree(const std::string& root) {
    Error first;
    walk(root, [&](const WalkEntry& e) {
        // walk has no way to stop early, so after the first failure the remaining visits return at
        // once.
        if (first || e.isDir || e.isLink || e.failed) return;
        HANDLE h = CreateFileW(toWidePath(e.path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A read-only file cannot be opened for writing, and so cannot be flushed: its data went
        // through the same cache as the rest and is only a little less sure to be on the disk.
        if (h == INVALID_HANDLE_VALUE) return;
        // The error is built before CloseHandle, which could replace the last error.
        if (!FlushFileBuffers(h)) first = sysError(FileOp::writeFile, e.path);
        CloseHandle(h);
    });
    return first;
}

VolumeSpace volumeSpace(const std::string& path) {
    std::string p = absolutePath(path);
    // The path may not exist yet, so this climbs to the nearest ancestor that does: with
    // C:\new\app wholly absent it asks about C:\. A path that is its own parent ends the climb.
    while (!p.empty() && GetFileAttributesW(toWidePath(p).c_str()) == INVALID_FILE_ATTRIBUTES && pathDir(p) != p)
        p = pathDir(p);
    VolumeSpace out;
    const std::wstring w = toWidePath(p);
    ULARGE_INTEGER avail;
    if (p.empty() || !GetDiskFreeSpaceExW(w.c_str(), &avail, nullptr, nullptr)) return out;
    // This is what the calling user may still use, so a disk quota can make it less than the free
    // space of the volume.
    out.freeBytes = static_cast<int64_t>(avail.QuadPart);
    wchar_t root[MAX_PATH + 1];
    if (GetVolumePathNameW(w.c_str(), root, MAX_PATH + 1)) {
        out.name = toUtf8(root);
        // Drops the 4 characters of the long prefix, then trailing backslashes: "C:\" becomes
        // "C:", where the length test stops.
        if (out.name.rfind("\\\\?\\", 0) == 0) out.name.erase(0, 4);
        while (out.name.size() > 2 && out.name.back() == '\\') out.name.pop_back();
    }
    return out;
}

// Carries on after a failure so that as much as possible is removed, and returns the first error
// met. An empty or missing path is a success.
Error removeTree(const std::string& path) {
    if (path.empty()) return {};
    const DWORD a = GetFileAttributesW(toWidePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        return isMissing(err) ? Error() : sysError(FileOp::remove, path, err);
    }
    // A link to a folder must be deleted here as an entry; listing it would reach, and delete, the
    // contents of its target.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return deleteEntry(path, a);
    Error first;
    std::vector<WIN32_FIND_DATAW> entries;
    if (!listDir(path, entries)) first = sysError(FileOp::listFolder, path);
    for (const auto& fd : entries) {
        const std::string p = child(path, fd.cFileName);
        Error e = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                      ? removeTree(p)
                      : deleteEntry(p, fd.dwFileAttributes);
        if (e && !first) first = e;
    }
    // Tried even after a failure inside. It then tends to fail as "not empty", which is why the
    // earlier error, nearer the cause, is preferred below.
    Error self = deleteEntry(path, a);
    return first ? first : self;
}

// Visits a folder before its entries. The listing is complete and its search handle closed before
// visit runs, so the visitor holds up no open search.
void walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit) {
    WalkEntry e;
    e.path = root;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(toWidePath(root).c_str(), GetFileExInfoStandard, &data)) {
        // The visitor still hears of a path that cannot be queried, once, with failed set and no
        // other details filled in.
        e.failed = true;
        visit(e);
        return;
    }
    // Reparse points (symbolic links, junctions) are reported as links and never entered.
    e.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !e.isLink;
    e.size = e.isDir ? 0 : static_cast<int64_t>((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    std::vector<WIN32_FIND_DATAW> entries;
    // An unreadable folder is visited with isDir and failed both set.
    if (e.isDir && !listDir(root, entries)) e.failed = true;
    visit(e);
    // Each child is queried afresh by its own call, so one deleted since the listing arrives as
    // failed.
    for (const auto& fd : entries) walk(child(root, fd.cFileName), visit);
}

Error OutFile::open(const std::string& path, unsigned mode) {
    // An error from closing the previous file is dropped here, whereas openAt returns it.
    ignore(file_.close());
    // Permission bits map to the one attribute Windows has: no owner write bit means read-only.
    const DWORD attrs = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // Empties an existing file. The read-only attribute applies to later opens, so this handle can
    // still write the contents.
    HANDLE h = CreateFileW(toWidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, attrs, nullptr);
    if (h == INVALID_HANDLE_VALUE) return sysError(FileOp::createFile, path);
    file_.reset(h, path);
    return {};
}

// Reopens an existing file to continue at byte keep. With keep 1000 on a file of 1500 bytes, the
// last 500 are cut and writing resumes at 1000.
Error OutFile::openAt(const std::string& path, int64_t keep) {
    if (Error e = file_.close()) return e;
    HANDLE h = CreateFileW(toWidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return sysError(FileOp::openFile, path);
    file_.reset(h, path);
    LARGE_INTEGER at;
    at.QuadPart = keep;
    // The seek must come first, because SetEndOfFile cuts or extends the file at the current
    // position.
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return sysError(FileOp::writeFile, path);
    return {};
}

// written stays accurate on failure too, so the caller can tell how much was accepted.
Error OutFile::write(const void* data, size_t n, size_t& written) {
    written = 0;
    const char* p = static_cast<const char*>(data);
    while (written < n) {
        // WriteFile takes a 32-bit count, so a larger buffer is split: 2.5 GiB goes out as 1, 1
        // and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - written, 1u << 30));
        DWORD k = 0;
        if (!WriteFile(file_.get(), p + written, chunk, &k, nullptr))
            return sysError(FileOp::writeFile, file_.path());
        written += k;
    }
    return {};
}

Error OutFile::flush() {
    if (!FlushFileBuffers(file_.get())) return sysError(FileOp::writeFile, file_.path());
    return {};
}

Error OsFile::close() {
    if (!native_) return {};
    // native_ is emptied before the handle is closed, so a second call returns success and cannot
    // close the same handle twice, even after a failure.
    return CloseHandle(std::exchange(native_, kNone)) ? Error() : sysError(FileOp::writeFile, path_);
}

std::string selfPath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A truncated name fills the whole buffer and returns its size, so a strictly smaller
        // count proves the name is complete.
        if (n < buf.size()) return toUtf8(std::wstring_view(buf.data(), n));
        // The buffer doubles from 260 and passes this limit at 33280; a name that does not fit
        // even then gives an empty result.
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string tempDir() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    // A count beyond the buffer is the size needed, and means buf was not filled.
    if (n == 0 || n > MAX_PATH + 1) return {};
    const std::string t = cleanPath(toUtf8(std::wstring_view(buf, n)));
    return isAbsolutePath(t) ? t : std::string();
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return {};
    const std::wstring w = toWide(path);
    // Without a buffer the call returns the size with the terminator, with one the length without
    // it: 5 and then 4 for "C:\a".
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    // The result can outgrow the first answer if the current folder changes between the two calls.
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    // 8.3 short names (C:\Users\AMLIE~1 in TEMP) name the same folder as the long form that
    // GetModuleFileNameW reports; only the long form compares equal.
    const DWORD m = GetLongPathNameW(full.c_str(), nullptr, 0);
    // Zero means the long form could not be had, as for a path that does not exist yet; the full
    // path is then kept as it is.
    if (m > 0) {
        std::wstring longForm(m, L'\0');
        const DWORD k = GetLongPathNameW(full.c_str(), longForm.data(), m);
        if (k > 0 && k < m) full.assign(longForm.data(), k);
    }
    return cleanPath(toUtf8(full));
}

// Resolves links by opening the path and asking the handle for its final name. The backup flag in
// the open is what allows a folder to be opened.
std::string resolvedPath(const std::string& path) {
    // The machine's own C$ share names the local drive; opened as a share it would stay a UNC name.
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the capacity and comes back as the length without the terminator.
    DWORD computerLen = MAX_COMPUTERNAME_LENGTH + 1;
    const std::string computerName = GetComputerNameW(computer, &computerLen) ? toUtf8(std::wstring_view(computer, computerLen)) : "";
    // The long forms (\\?\C:\x, \\?\UNC\localhost\C$\x) name the same folders as the short ones.
    const std::string abs = localShareAsDrive(absolutePath(withoutLongPrefix(path)), computerName);
    if (abs.empty()) return {};
    // No access asked: a folder in use or locked still tells its name.
    Handle h(CreateFileW(toWide(abs).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A path that cannot be opened, such as one not created yet, is returned in absolute form with
    // its links unresolved.
    if (!h.ok()) return abs;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return abs;
        // When the buffer is too small the call returns the size needed, and the loop asks again
        // with more room.
        if (n < final.size()) {
            final.resize(n);
            break;
        }
        final.resize(n + 1);
    }
    // The final name comes with the long prefix, which has to go before it can be compared with an
    // ordinary path.
    return cleanPath(withoutLongPrefix(toUtf8(final)));
}

}  // namespace krv
