#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/os_file.h"

namespace krv {

// The file layer's failures, worded alike on every system as one French cause:
// "impossible de créer le dossier <path> : <the system's own text>".
// A full disk gives ErrorKind::disk; a file another program holds open, ErrorKind::inUse.
enum class FileOp { createFolder, openFile, createFile, readFile, writeFile, remove, listFolder, move };
Error fileError(FileOp op, const std::string& path, const std::string& systemText);
// fileError with the system's own text for code (an errno value, or a Win32 error code).
Error sysError(FileOp op, const std::string& path, uint32_t code);
// sysError for the failure the system just reported (errno, or GetLastError()).
Error sysError(FileOp op, const std::string& path);

// True when the attributes of something at path can be read; any failure counts as absent.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// What path itself is, never following it: a symbolic link or junction (any reparse point on
// Windows) is a link, whatever it points at. unreadable: something may be there, but asking
// failed (no right to look in its folder, a disk error): never to be taken as missing.
enum class EntryKind { missing, file, folder, link, unreadable };
EntryKind entryKind(const std::string& path);
// True when path is a folder that can be listed and holds no entry at all.
bool isEmptyFolder(const std::string& path);

// Creates path with all missing ancestors (0755). An existing folder is success;
// an existing file at path (or an ancestor) is an error with the system's text.
Error makeDirs(const std::string& path);

Error readFile(const std::string& path, std::string& out);

// Creates or truncates path and writes data whole, with the given permission bits.
Error writeFile(const std::string& path, std::string_view data, unsigned mode = 0755);

Error removeFile(const std::string& path);

// Copies the file from into a new or truncated file to (mode as writeFile's), in pieces.
Error copyFile(const std::string& from, const std::string& to, unsigned mode = 0755);

// Appends data at the end of path, creating it (0644) when missing.
Error appendFile(const std::string& path, std::string_view data);
// Size of the file at path in bytes; -1 when it cannot be read or path is not a file.
int64_t fileSize(const std::string& path);
// Renames from to to, replacing a file already at to; the rename is on the disk when it returns.
Error replaceFile(const std::string& from, const std::string& to);

// The names in folder path, without "." and ".."; in no particular order.
Error listFolder(const std::string& path, std::vector<std::string>& names);
// Removes the folder path only when it is empty; anything else (or a folder with entries) fails.
Error removeEmptyFolder(const std::string& path);

// Renames the file or folder from to to, on the same volume, never replacing anything at to.
// A file another program holds open (Windows sharing rules) fails with ErrorKind::inUse.
// Windows writes the rename through to the disk; elsewhere flushFolder on both folders does.
Error movePath(const std::string& from, const std::string& to);
// The renames made in folder path reach the disk (a folder is a file on Linux; Windows writes
// renames through already, so nothing is left to do there).
Error flushFolder(const std::string& path);
// Whatever was written below root reaches the disk, so that a power cut cannot leave it empty
// once older copies are deleted. Linux syncs root's whole file system in one call; Windows has
// no such call for a standard user, so each file below root is flushed. Links are not followed.
Error flushTree(const std::string& root);

// The volume holding path (or its nearest existing ancestor): its name as the user knows it
// ("C:", a mount point on Linux) and the bytes this user may still write there; -1 when unknown.
struct VolumeSpace {
    std::string name;
    int64_t freeBytes = -1;
};
VolumeSpace volumeSpace(const std::string& path);

// Removes path and everything below it, read-only files included; links are removed, never
// followed. A path that does not exist counts as removed. Removes what it can and reports
// the first failure.
Error removeTree(const std::string& path);

struct WalkEntry {
    std::string path;
    int64_t size = 0;     // own size (a link's own, not its target's)
    bool isDir = false;
    bool isLink = false;
    bool failed = false;  // the entry or its listing could not be read
};
// Visits root and every entry below it without following links; errors never stop the walk.
void walk(const std::string& root, const std::function<void(const WalkEntry&)>& visit);

// A file opened for writing, closed on destruction (unchecked there: close() tells).
class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    OutFile(OutFile&&) noexcept = default;
    OutFile& operator=(OutFile&&) noexcept = default;
    // Creates or truncates path; mode is the permission bits (0666 for downloads, 0755 for extracted files).
    Error open(const std::string& path, unsigned mode);
    // Opens an existing path, cuts it to its first `keep` bytes and writes from there on.
    Error openAt(const std::string& path, int64_t keep);
    // Writes all of data; written receives what reached the file even on failure.
    Error write(const void* data, size_t n, size_t& written);
    // Waits until what was written is on the disk, so it survives a power cut.
    Error flush();
    // Whether everything written reached the file: a failure here loses the file's end.
    Error close() { return file_.close(); }
    bool isOpen() const { return file_.isOpen(); }

private:
    OsFile file_;
};

// Full path of the running executable; empty on failure.
std::string selfPath();
// The user's temporary folder as the system reports it (no trailing separator); empty when
// there is none or it is not an absolute path, so that nothing lands under the current folder.
std::string tempDir();
// Absolute form of path (cleaned); empty on failure.
std::string absolutePath(const std::string& path);
// The one name of an existing file or folder: absolute, every symbolic link and junction
// followed (Windows: long names, the drive a subst letter stands for, "\\?\" dropped, this
// machine's own \\host\C$ share as C:). A path
// that does not exist, or cannot be opened, gets absolutePath's answer.
std::string resolvedPath(const std::string& path);

}  // namespace krv
