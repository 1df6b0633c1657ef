// A library an attacker would plant beside the setup: copied under the name of a system library
// (bcrypt.dll, winhttp.dll, …), it only records that some process loaded it. The record is a file
// named after the library, in the folder that KRV_PLANT_MARKERS names, holding the process's path.
#include <windows.h>

namespace {

void record(HINSTANCE self) {
    wchar_t dir[MAX_PATH], module[MAX_PATH], process[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"KRV_PLANT_MARKERS", dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const DWORD m = GetModuleFileNameW(self, module, MAX_PATH);
    if (m == 0 || m >= MAX_PATH) return;
    const wchar_t* name = module;
    for (const wchar_t* p = module; *p; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    wchar_t marker[2 * MAX_PATH];
    lstrcpyW(marker, dir);
    lstrcatW(marker, L"\\");
    lstrcatW(marker, name);
    lstrcatW(marker, L".loaded");
    const HANDLE f = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const DWORD p = GetModuleFileNameW(nullptr, process, MAX_PATH);
    DWORD written = 0;
    WriteFile(f, process, p * sizeof(wchar_t), &written, nullptr);
    WriteFile(f, L"\n", sizeof(wchar_t), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) record(self);
    return TRUE;
}
