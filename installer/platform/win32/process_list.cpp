#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/win32/handle.h"
#include "platform/win32/ntdll.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

constexpr DWORD kEndWaitMs = 5000;

// "" where the query is unknown (before Windows 8.1) or refused.
std::string commandLineOf(HANDLE process) {
    const QueryProcessFn query = queryProcess();
    if (!query) return {};
    // The longest command line Windows takes is 32,767 characters.
    std::vector<unsigned char> buf(sizeof(CountedText) + 65536);
    ULONG written = 0;
    if (query(process, kCommandLineQuery, buf.data(), static_cast<ULONG>(buf.size()), &written) < 0) return {};
    CountedText t;
    memcpy(&t, buf.data(), sizeof t);
    const auto* from = reinterpret_cast<const unsigned char*>(t.text);
    if (!from || from < buf.data() || from + t.bytes > buf.data() + buf.size()) return {};
    return toUtf8(std::wstring_view(t.text, t.bytes / sizeof(wchar_t)));
}

std::string imageOf(HANDLE process) {
    std::wstring path(32768, L'\0');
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
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || !named(entry.szExeFile, names)) continue;
        // From here on the handle is the process: its id may be reused, the handle never.
        Handle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                   entry.th32ProcessID));
        if (!process.ok()) continue;
        RunningProcess p{imageOf(process.get()), commandLineOf(process.get())};
        if (p.image.empty() || !pick(p) || !TerminateProcess(process.get(), 1)) continue;
        ended.push_back(std::move(p));
        ending.push_back(std::move(process));
    }
    // Ending is asynchronous: the program's files stay in use until it is gone.
    for (const Handle& h : ending) WaitForSingleObject(h.get(), kEndWaitMs);
    return ended;
}

}  // namespace krv
