/*
 * Ends the running programs whose executable name is on a list and that the caller's pick accepts.
 * endProcesses walks a snapshot of the system, opens each match, and reads its image path, command
 * line and working folder through the helpers above it for pick to judge. Terminated processes
 * keep their handles open until a final wait, and their descriptions are returned.
 */
#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "core/text.h"
#include "platform/process.h"
#include "platform/win32/handle.h"
#include "platform/win32/ntdll.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

constexpr DWORD kEndWaitMs = 5000;

template <class T>
bool readFrom(HANDLE process, ULONG_PTR at, T& out) {
    SIZE_T n = 0;
    // A partial read counts as a failure, so callers never use a half-filled value.
    return ReadProcessMemory(process, reinterpret_cast<const void*>(at), &out, sizeof out, &n) && n == sizeof out;
}

// Where the process's start parameters lie in its memory; 0 when unreadable.
ULONG_PTR startParametersOf(HANDLE process) {
    const QueryProcessFn query = queryProcess();
    ProcessBasics basics{};
    ULONG_PTR parameters = 0;
    // Two hops: the query gives the address of the process block, then the pointer stored inside
    // it is read. A negative status is a failure.
    if (!query || query(process, kBasicsQuery, &basics, sizeof basics, nullptr) < 0 || !basics.processBlock ||
        !readFrom(process, basics.processBlock + kStartParametersAt, parameters))
        return 0;
    return parameters;
}

// One counted text of the start parameters, read from the process's own memory as every Windows
// from 7 on lays it out; "" when unreadable.
std::string parameterText(HANDLE process, ULONG_PTR parameters, ULONG_PTR at) {
    CountedText counted{};
    if (!parameters || !readFrom(process, parameters + at, counted) || !counted.text) return {};
    // The length is counted in bytes, so 10 bytes make 5 characters; no terminator is relied on.
    std::wstring text(counted.bytes / sizeof(wchar_t), L'\0');
    SIZE_T n = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(counted.text), text.data(), text.size() * sizeof(wchar_t), &n))
        return {};
    text.resize(n / sizeof(wchar_t));
    return toUtf8(text);
}

std::string imageOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without its terminator.
    DWORD n = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &n)) return {};
    path.resize(n);
    return toUtf8(path);
}

bool named(const wchar_t* exe, const std::vector<std::string>& names) {
    const std::string name = toUtf8(exe);
    for (const std::string& n : names)
        if (equalFold(name, n)) return true;
    return false;
}

}  // namespace

std::vector<RunningProcess> endProcesses(const std::vector<std::string>& names, const std::function<bool(const RunningProcess&)>& pick) {
    std::vector<RunningProcess> ended;
    std::vector<Handle> ending;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.ok()) return ended;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || !named(entry.szExeFile, names)) continue;
        // From here on the handle is the process: its id may be reused, the handle never.
        Handle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE,
                                   entry.th32ProcessID));
        if (!process.ok()) continue;
        const ULONG_PTR parameters = startParametersOf(process.get());
        const std::string commandLine = parameterText(process.get(), parameters, kCommandLineAt);
        RunningProcess p{imageOf(process.get()), commandLine.empty() ? std::vector<std::string>{} : windowsArgs(commandLine),
                         parameterText(process.get(), parameters, kWorkFolderAt)};
        // The order matters: pick never sees a process without an image path, and nothing is
        // terminated before pick agrees. A process that refuses to end is left out of the result.
        if (p.image.empty() || !pick(p) || !TerminateProcess(process.get(), 1)) continue;
        ended.push_back(std::move(p));
        ending.push_back(std::move(process));
    }
    // Ending is asynchronous: the program's files stay in use until it is gone.
    const ULONGLONG deadline = GetTickCount64() + kEndWaitMs;
    for (const Handle& h : ending) {
        const ULONGLONG now = GetTickCount64();
        // All processes share one deadline: if the first takes 3000 ms, 2000 remain for the rest,
        // and past it each is only polled. The outcome is ignored, so a returned process may still
        // be closing.
        WaitForSingleObject(h.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    return ended;
}

}  // namespace krv
