/*
 * Finds the installed WebView2 runtime through the registry, loads its DLL directly and keeps the
 * module and its entry point together in a Runtime. loadRuntime tries the folders from
 * runtimeFolders in order and fills the Runtime from the first that works. It must have returned
 * true before createEnvironment, which calls through the stored pointer without checking it.
 * unloadRuntime ends the Runtime's use and empties it.
 */
#include "platform/win32/webview2_loader.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/win32/handle.h"
#include "platform/win32/registry.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv::wv2 {
namespace {

constexpr wchar_t kClientGuid[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool installedVersion(const std::wstring& pv) { return !pv.empty() && pv != L"0.0.0.0"; }

}  // namespace

std::vector<std::wstring> runtimeFolders() {
    const std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kClientGuid;
    const std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kClientGuid;
    std::vector<std::wstring> folders;
    // Each root adds at most one folder, so the list holds two at most and may be empty.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // EdgeUpdate keeps its keys in the 32-bit view on 64-bit Windows.
        if (!installedVersion(readRegString(root, clients, L"pv", KEY_WOW64_32KEY))) continue;
        std::wstring folder = readRegString(root, state, L"EBWebView", KEY_WOW64_32KEY);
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
        Module module(LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
        // Only a refusal of the flags is retried; a missing file, for instance, moves on to the
        // next folder.
        if (!module.ok() && GetLastError() == ERROR_INVALID_PARAMETER)
            module.reset(LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!module.ok()) continue;
        CreateEnvironmentInternalFn entry = nullptr;
        // runtime is written only after this succeeds, so a false return leaves it as it was
        // passed in.
        if (!bindProc(module.get(), entry, "CreateWebViewEnvironmentWithOptionsInternal")) continue;
        // Kept loaded from here on: unloadRuntime frees it only when the library agrees.
        runtime.dll = module.release();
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
    HRESULT(STDMETHODCALLTYPE * canUnload)() = nullptr;
    if (bindProc(runtime.dll, canUnload, "DllCanUnloadNow") && canUnload() == S_OK) FreeLibrary(runtime.dll);
    // Cleared even when the library stays loaded, so a second call returns at the guard above.
    runtime = {};
}

std::wstring userDataFolder() {
    const std::string appData = getEnv("APPDATA");
    const std::string exe = selfPath();
    if (appData.empty() || exe.empty()) return {};
    return toWide(joinPath({appData, pathBase(exe)}));
}

}  // namespace krv::wv2
