#include "platform/process.h"

#include <windows.h>

#include <memory>

#include "core/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/win32/handle.h"
#include "platform/win32/ntdll.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

std::string startError(const std::string& name, DWORD code) {
    return "impossible de lancer " + name + " : " + systemErrorText(code);
}

bool isFile(const std::string& path) { return exists(path) && !isDirectory(path); }

std::vector<std::string> splitList(const std::string& s) {
    // PATH entries may be quoted to protect a ';' inside them.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (const char c : s) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> pathExtensions(const std::string& pathExt) {
    std::vector<std::string> exts;
    for (const auto& e : splitList(pathExt))
        if (e.size() > 1 && e[0] == '.') exts.push_back(e);
    if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};
    return exts;
}

bool hasExtension(const std::string& name, const std::vector<std::string>& exts) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find_first_of("\\/", dot) != std::string::npos) return false;
    for (const auto& e : exts)
        if (equalFold(name.substr(dot), e)) return true;
    return false;
}

// base itself when it carries a known extension, then base plus each extension.
std::string findWithExtensions(const std::string& base, const std::vector<std::string>& exts) {
    if (hasExtension(base, exts) && isFile(base)) return base;
    for (const auto& e : exts)
        if (isFile(base + e)) return base + e;
    return {};
}

// Owns a process/thread attribute list holding the handles a child may inherit.
class InheritList {
public:
    InheritList() = default;
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (initialised_) DeleteProcThreadAttributeList(list());
    }
    // Without the list the child would get every inheritable handle of this process: a failure
    // here must stop the start. Returns the system's code, 0 on success.
    DWORD limitTo(std::vector<HANDLE> handles) {
        handles_ = std::move(handles);
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return GetLastError();
        storage_ = std::make_unique<char[]>(size);
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return GetLastError();
        initialised_ = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            return GetLastError();
        return 0;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()); }

private:
    std::vector<HANDLE> handles_;
    std::unique_ptr<char[]> storage_;
    bool initialised_ = false;
};

// This process's environment as a CreateProcess block (UTF-16, sorted, double-NUL ended), with
// extra added where the user left it unset.
std::wstring environmentBlock(const EnvVars& extra) {
    std::vector<std::string> current;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) current.push_back(toUtf8(p));
        FreeEnvironmentStringsW(block);
    }
    std::wstring out;
    for (const std::string& entry : windowsEnvironment(std::move(current), extra)) {
        out += toWide(entry);
        out += L'\0';
    }
    if (out.empty()) out += L'\0';
    out += L'\0';
    return out;
}

}  // namespace

std::string findCommand(const RunContext& ctx, const std::string& name) {
    if (name.empty()) return {};
    const std::vector<std::string> exts = pathExtensions(ctx.searchExtensions);
    if (name.find_first_of("\\/:") != std::string::npos) {
        if (isFile(name)) return name;
        return findWithExtensions(name, exts);
    }
    // Only PATH: CreateProcessW's own search would try the program's folder and the current
    // folder first, where a planted reg.exe could be waiting (the setup runs from Downloads).
    for (const auto& dir : splitList(ctx.searchPath)) {
        if (!isAbsolutePath(dir)) continue;
        const std::string found = findWithExtensions(joinPath({dir, name}), exts);
        if (!found.empty()) return found;
    }
    return {};
}

RunResult runChild(const RunContext& ctx, const std::string& dir, const std::string& name,
                   const std::vector<std::string>& args, const EnvVars& extra, std::string& path, std::string_view lastLine,
                   std::chrono::milliseconds timeLimit, const std::atomic<bool>* stop) {
    RunResult r;
    path = findCommand(ctx, name);
    if (path.empty()) {
        r.error = startError(name, ERROR_FILE_NOT_FOUND);
        return r;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, nullptr, 0)) {
        r.error = startError(name, GetLastError());
        return r;
    }
    Handle readEnd(rd), writeEnd(wr);
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!nul.ok() || !SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        r.error = startError(name, GetLastError());
        return r;
    }
    // Only these two handles reach the child, whatever else this process holds as inheritable.
    InheritList handles;
    if (const DWORD code = handles.limitTo({nul.get(), writeEnd.get()})) {
        r.error = Error("impossible de démarrer " + name +
                        " sans lui transmettre les autres handles ouverts : " + systemErrorText(code));
        return r;
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nul.get();
    si.StartupInfo.hStdOutput = writeEnd.get();
    si.StartupInfo.hStdError = writeEnd.get();
    si.lpAttributeList = handles.list();
    // A run that may be stopped goes into a job of its own before it runs, so that what it starts
    // ends with it.
    Handle job(stop ? CreateJobObjectW(nullptr, nullptr) : nullptr);
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | (stop ? CREATE_SUSPENDED : 0);
    std::wstring cmd = toWide(windowsCommandLine(path, args));
    const std::wstring app = toWide(path), wdir = toWide(dir);
    // Only a child that needs more than ours gets a block of its own.
    std::wstring env = extra.empty() ? std::wstring() : environmentBlock(extra);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, env.empty() ? nullptr : env.data(),
                        dir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi)) {
        r.error = startError(name, GetLastError());
        return r;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    r.started = true;
    if (stop) {
        // Windows 7 refuses a second job to a process already in one: it is then ended alone.
        if (!job.ok() || !AssignProcessToJobObject(job.get(), process.get())) job.reset();
        ResumeThread(thread.get());
    }
    // Our copies would keep the pipe open: the end of the output is when the child's go away.
    writeEnd.reset();
    nul.reset();
    const bool limited = timeLimit.count() > 0;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeLimit.count());
    char buf[65536];
    DWORD n = 0;
    for (;;) {
        if (limited || stop) {
            // Read only what is there, never blocked past the deadline or a stop. Its end is seen
            // before the pipe is looked at: what it wrote before ending is then there.
            const bool ended = WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
            DWORD waiting = 0;
            PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &waiting, nullptr);
            if (waiting == 0) {
                if (ended) break;
                const ULONGLONG now = GetTickCount64();
                const bool stopped = stop && *stop;
                if (stopped || (limited && now >= deadline)) {
                    if (!job.ok() || !TerminateJobObject(job.get(), 1)) TerminateProcess(process.get(), 1);
                    WaitForSingleObject(process.get(), INFINITE);
                    r.error = name + (stopped ? kStoppedRun : kPastTimeLimit);
                    return r;
                }
                WaitForSingleObject(process.get(), static_cast<DWORD>(limited && deadline - now < 20 ? deadline - now : 20));
                continue;
            }
        }
        if (!ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) || n == 0) break;
        r.output.append(buf, n);
        if (!lastLine.empty() && holdsLine(r.output, lastLine)) break;
    }
    if (WaitForSingleObject(process.get(), lastLine.empty() ? INFINITE : 0) != WAIT_OBJECT_0) return r;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        r.error = "fin de " + name + " inconnue : " + systemErrorText(GetLastError());
    } else if (code != 0) {
        r.exitCode = code;
        r.error = exitStatusText(code);
    }
    return r;
}

Error startDetached(const std::string& path, const std::vector<std::string>& args, const std::string& workDir, Show show) {
    // Only a full path: what we start without waiting is always a file we know.
    if (!isAbsolutePath(path) || !isFile(path)) return startError(path, ERROR_FILE_NOT_FOUND);
    const std::string& exe = path;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = show == Show::hidden ? SW_HIDE : SW_SHOWNORMAL;
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | (show == Show::hidden ? CREATE_NO_WINDOW : 0);
    std::wstring cmd = toWide(windowsCommandLine(exe, args));
    const std::wstring app = toWide(exe), wdir = toWide(workDir);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        workDir.empty() ? nullptr : wdir.c_str(), &si, &pi))
        return startError(path, GetLastError());
    // Nobody waits for it: our handles on it go at once.
    const Handle process(pi.hProcess), thread(pi.hThread);
    return {};
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

namespace {

ULONG_PTR starterId() {
    const QueryProcessFn query = queryProcess();
    ProcessBasics basics{};
    if (!query || query(GetCurrentProcess(), kBasicsQuery, &basics, sizeof basics, nullptr) < 0) return 0;
    return basics.starterId;
}

bool createdBefore(HANDLE a, HANDLE b) {
    FILETIME createdA, createdB, unused1, unused2, unused3;
    if (!GetProcessTimes(a, &createdA, &unused1, &unused2, &unused3) ||
        !GetProcessTimes(b, &createdB, &unused1, &unused2, &unused3))
        return false;
    return CompareFileTime(&createdA, &createdB) < 0;
}

}  // namespace

StarterProcess::StarterProcess(unsigned long pid) {
    if (pid == 0 || pid != starterId()) return;
    Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    // The starter was there before this process: one made after it only took over a freed id.
    if (!process.ok() || !createdBefore(process.get(), GetCurrentProcess())) return;
    handle_ = reinterpret_cast<long long>(process.release());
}

StarterProcess::~StarterProcess() {
    if (bound()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void StarterProcess::waitForEnd() const {
    if (bound()) WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
}

void handOverOutput(const std::string& line) {
    const std::string text = line + "\r\n";
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD n = 0;
    if (out && out != INVALID_HANDLE_VALUE) WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    // runChild hands one pipe handle as both streams: it is closed once.
    if (out && out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err && err != INVALID_HANDLE_VALUE && err != out) CloseHandle(err);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
}

}  // namespace krv
