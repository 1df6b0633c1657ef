#include "platform/win32/webview2_loader.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/win32/utf16.h"

namespace krv::wv2 {
namespace {

constexpr wchar_t kClientGuid[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// A REG_SZ value read through the 32-bit view (where EdgeUpdate keeps its keys on 64-bit
// Windows); empty when absent or of another type.
std::wstring readString(HKEY root, const std::wstring& subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return {};
    std::wstring value;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ && bytes > 0) {
        value.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) == ERROR_SUCCESS &&
            type == REG_SZ)
            value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
        else
            value.clear();
    }
    RegCloseKey(key);
    return value;
}

bool installedVersion(const std::wstring& pv) { return !pv.empty() && pv != L"0.0.0.0"; }

}  // namespace

std::vector<std::wstring> runtimeFolders() {
    const std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kClientGuid;
    const std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kClientGuid;
    std::vector<std::wstring> folders;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (!installedVersion(readString(root, clients, L"pv"))) continue;
        std::wstring folder = readString(root, state, L"EBWebView");
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

bool loadRuntime(Runtime& runtime) {
    for (const auto& folder : runtimeFolders()) {
        std::wstring dll = folder;
        if (dll.back() != L'\\') dll += L'\\';
        dll += L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        // Its own folder and System32 only; Windows 7 without the search update refuses these
        // flags, and then the library's folder still comes first with the older flag.
        HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
            module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) continue;
        auto entry = reinterpret_cast<CreateEnvironmentInternalFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
        if (!entry) {
            FreeLibrary(module);
            continue;
        }
        runtime.dll = module;
        runtime.createEnvironment = entry;
        return true;
    }
    return false;
}

HRESULT createEnvironment(const Runtime& runtime, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    const std::wstring folder = userDataFolder();
    return runtime.createEnvironment(true, 0, folder.empty() ? nullptr : folder.c_str(), nullptr, done);
}

void unloadRuntime(Runtime& runtime) {
    if (!runtime.dll) return;
    using CanUnloadFn = HRESULT(STDMETHODCALLTYPE*)();
    auto canUnload =
        reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(runtime.dll, "DllCanUnloadNow")));
    if (canUnload && canUnload() == S_OK) FreeLibrary(runtime.dll);
    runtime = {};
}

std::wstring userDataFolder() {
    const std::string appData = getEnv("APPDATA");
    const std::string exe = selfPath();
    if (appData.empty() || exe.empty()) return {};
    return toWide(joinPath({appData, pathBase(exe)}));
}

}  // namespace krv::wv2
