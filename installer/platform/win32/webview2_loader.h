#pragma once
// Finds and starts the installed WebView2 runtime without Microsoft's loader library.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/webview2_abi.h"

namespace krv::wv2 {

// Version folders of the installed runtime, in the order they are tried: the per-user install
// first (what the bootstrapper makes without elevation, so the copy we installed ourselves wins),
// then the per-machine one. A place counts only when its Clients key has a version (pv) that is
// not empty or 0.0.0.0 and its ClientState key names a folder (EBWebView, 32-bit view).
std::vector<std::wstring> runtimeFolders();

struct Runtime {
    HMODULE dll = nullptr;
    CreateEnvironmentInternalFn createEnvironment = nullptr;
};

// Loads EBWebView\x64\EmbeddedBrowserWebView.dll of the first folder where it loads and exports
// the environment entry. False when no installed runtime can be started.
bool loadRuntime(Runtime& runtime);

// Starts environment creation with the user data folder ("" lets the runtime choose); the result
// arrives on done.
HRESULT createEnvironment(const Runtime& runtime, const std::string& dataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// Frees the library once it says it can go (DllCanUnloadNow); otherwise leaves it loaded.
void unloadRuntime(Runtime& runtime);


}  // namespace krv::wv2
