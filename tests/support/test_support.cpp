/*
 * Gives tests throwaway surroundings and ways to observe what the code under test did to them.
 * Scoped objects change a folder, an environment variable, the working directory or a file's
 * deletability, and undo it when they end. Directory trees and registry keys are turned into
 * string maps that a test can compare as plain values, while the recorders hand out callbacks and
 * keep what those were called with. Environment and working directory belong to the whole process,
 * so overlapping scopes must end in reverse order of creation.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <cstdlib>
#endif

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv::test {

::testing::AssertionResult succeeded(const Error& e) {
    if (e.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << e.text;
}

::testing::AssertionResult failed(const Error& e) {
    if (!e.ok()) return ::testing::AssertionSuccess() << e.text;
    return ::testing::AssertionFailure() << "succeeded";
}

TempDir::TempDir() {
    static std::atomic<int> n{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock value separates runs and the atomic counter separates folders made within one
    // clock tick, even from several threads.
    path_ = joinPath({tempDir(), "krv-test-" + std::to_string(stamp) + "-" + std::to_string(n++)});
    ignore(makeDirs(path_));
}

TempDir::~TempDir() { ignore(removeTree(path_)); }

std::string TempDir::operator/(const std::string& name) const { return joinPath({path_, name}); }

// Maps each path below root, with forward slashes on every platform, to the file's contents or a
// marker. The root itself gets no entry. Cleaning root first matters because the relative path is
// cut at base.size() + 1, which assumes exactly one separator after base.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> out;
    const std::string base = cleanPath(root);
    walk(base, [&](const WalkEntry& e) {
        if (e.path.size() <= base.size()) return;
        std::string rel = e.path.substr(base.size() + 1);
        for (char& c : rel)
            if (c == '\\') c = '/';
        std::string data = "<dir>";
        if (!e.isDir && readFile(e.path, data)) data = "<unreadable>";
        out[rel] = data;
    });
    return out;
}

// Held by shared_ptr and captured by the callback itself, so a copy of the callback stays valid
// after the recorder is gone. The mutex lets steps be reported on one thread and read on another.
struct StepRecorder::State {
    mutable std::mutex m;
    std::vector<step> steps;
};

StepRecorder::StepRecorder()
    : state_(std::make_shared<State>()), progress_([s = state_](const step& st) {
          std::lock_guard<std::mutex> l(s->m);
          s->steps.push_back(st);
      }) {}

std::vector<step> StepRecorder::steps() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->steps;
}

RunContext contextIn(const std::string& root, const std::string& searchPath) {
    RunContext c;
    UserFolders& u = c.user;
    u.profile = joinPath({root, "profile"});
    u.desktop = joinPath({u.profile, "Desktop"});
    u.appData = joinPath({root, "roaming"});
    u.startMenu = joinPath({u.appData, "Microsoft", "Windows", "Start Menu", "Programs"});
    u.localAppData = joinPath({root, "local"});
    u.programs = joinPath({u.localAppData, "Programs"});
    c.temp = joinPath({root, "tmp"});
    // Only these four folders exist afterwards. Desktop, the start menu, Programs and both program
    // files folders are just paths until something creates them.
    for (const std::string& d : {u.profile, u.appData, u.localAppData, c.temp}) ignore(makeDirs(d));
    c.programFiles = {joinPath({root, "pf"}), joinPath({root, "pf86"})};
    c.searchPath = searchPath;
#ifdef _WIN32
    c.searchExtensions = getEnv("PATHEXT");
#endif
    return c;
}

std::string processSearchPath() { return getEnv("PATH"); }

namespace {
void setProcessEnv(const std::string& name, const std::string& value, bool unset) {
#ifdef _WIN32
    // The process block, not the C runtime's copy: children started with CreateProcessW see it.
    const auto wide = [](const std::string& s) {
        std::wstring w(s.size() + 1, L'\0');
        // Passing -1 makes the returned count include the terminator, hence the - 1. The buffer
        // suffices because UTF-8 text never needs more UTF-16 units than it has bytes: a two-byte
        // "é" gets three units of room, the call returns 2 and w ends up with length 1.
        w.resize(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size())) - 1);
        return w;
    };
    SetEnvironmentVariableW(wide(name).c_str(), unset ? nullptr : wide(value).c_str());
#else
    if (unset)
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
#endif
}
}  // namespace

// name_ has to be initialised before old_ and had_, which both read it. A variable that was set
// but empty counts as absent, so the destructor removes it.
ScopedEnv::ScopedEnv(std::string name, const std::string& value)
    : name_(std::move(name)), old_(getEnv(name_)), had_(!getEnv(name_).empty()) {
    setProcessEnv(name_, value, false);
}

ScopedEnv::~ScopedEnv() { setProcessEnv(name_, old_, !had_); }

// Built once, on first use, and shared from then on. The search path is captured at that moment,
// so a later change to PATH does not reach this context.
const RunContext& toolsContext() {
    static const TempDir home;
    static const RunContext ctx = contextIn(home.path(), processSearchPath());
    return ctx;
}

std::string searchPathWith(const std::string& dir, const std::string& rest) {
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    // An empty rest adds no separator, since an empty PATH entry can mean the current directory on
    // POSIX systems.
    return rest.empty() ? dir : dir + sep + rest;
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(std::filesystem::u8path(dir));
}

ScopedCwd::~ScopedCwd() {
    // The error_code overload keeps a failed restore, such as a deleted old folder, from throwing
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

MessageBoxFn BoxRecorder::fn() {
    // Captures this, so the recorder must outlive the callback. answer is read at each call, so a
    // test can change it between boxes; styles without a yes/no choice get ok.
    return [this](const std::string& title, const std::string& text, BoxStyle style) {
        shown.push_back({title, text, style});
        return style == BoxStyle::warningYesNo || style == BoxStyle::infoYesNo ? answer : BoxAnswer::ok;
    };
}

Pause PauseRecorder::fn() {
    return [this](std::chrono::milliseconds ms) { asked.push_back(static_cast<int>(ms.count())); };
}

#ifdef _WIN32
std::map<std::string, RegValue> regQuery(const std::string& key, bool& found) {
    const RunResult r = run(toolsContext(), "reg", {"query", key});
    found = !r.error;
    std::map<std::string, RegValue> out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // In "    Path    REG_SZ    C:\x" t is 8, so the name is the four characters from 4; the
        // type starts at 12, d is 18 and the data starts at 22. Searching for the type marker
        // rather than plain spaces keeps names containing spaces whole.
        const size_t t = line.find("    REG_");
        if (line.rfind("    ", 0) != 0 || t == std::string::npos) continue;
        const size_t d = line.find("    ", t + 4);
        out[line.substr(4, t - 4)] = {line.substr(t + 4, d == std::string::npos ? std::string::npos : d - t - 4),
                                      d == std::string::npos ? "" : line.substr(d + 4)};
    }
    return out;
}
#endif

namespace {

// A file's own times and permissions (on Windows the read-only bit, which is what they map to):
// moved or left alone, a file keeps them; copied or rewritten, it does not.
std::string stamp(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = fs::u8path(path);
    const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
    const auto perms = static_cast<unsigned>(fs::symlink_status(p, ec).permissions());
    char text[64];
    std::snprintf(text, sizeof text, " t%lld m%o", static_cast<long long>(time), perms);
    return text;
}

}  // namespace

std::map<std::string, std::string> treeSnapshot(const std::string& root, bool withStamps) {
    std::map<std::string, std::string> out;
    walk(root, [&](const WalkEntry& e) {
        // Keys keep the separator after root, unlike those of treeOf. The min keeps substr from
        // throwing on a path shorter than root.
        std::string& v = out[e.path.substr(std::min(root.size(), e.path.size()))];
        if (e.isDir) {
            v = "<dir>";
        } else if (e.isLink) {
            std::error_code ec;
            // Records where the link points instead of hashing what it leads to, so a dangling
            // link still gets an entry.
            const std::u8string target = std::filesystem::read_symlink(std::filesystem::u8path(e.path), ec).u8string();
            v = "<link> " + std::string(target.begin(), target.end());
        } else {
            std::string digest = "?";
            ignore(sha256File(e.path, digest));
            v = std::to_string(e.size) + " " + digest + (withStamps ? stamp(e.path) : "");
        }
    });
    return out;
}

std::string toolPath(const std::string& name) {
#ifdef _WIN32
    // Under Wine the tools lie beside the test binary.
    return joinPath({pathDir(pathDir(selfPath())), "tools", name + ".exe"});
#else
    return joinPath({KRV_TOOLS_DIR, name});
#endif
}

#ifdef _WIN32
UndeletableFile::UndeletableFile(const std::string& path) : path_(path) {
    // Leaving out FILE_SHARE_DELETE is what blocks deletion while the handle is open; others can
    // still open the file for reading.
    const HANDLE h = CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    held_ = h != INVALID_HANDLE_VALUE;
    if (held_) handle_ = h;
}

void UndeletableFile::release() {
    if (held_) CloseHandle(static_cast<HANDLE>(handle_));
    held_ = false;
}
#else
namespace {
// Changes one bit and writes the other flags back as read. Setting it needs a privilege and file
// system support, so false is a normal result on many machines.
bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

UndeletableFile::UndeletableFile(const std::string& path) : path_(path) { held_ = setImmutable(path, true); }

void UndeletableFile::release() {
    if (held_) setImmutable(path_, false);
    held_ = false;
}
#endif

}  // namespace krv::test
