// STAND-IN for the WebView2 runtime library (EmbeddedBrowserWebView.dll), built on our own
// declarations: there is no real runtime under Wine. It answers the creation chain
// asynchronously through its own message-only window (as the real runtime answers through the
// UI thread's messages), counts references of its objects and of the host's handlers it holds,
// and writes every call to the log named by KRV_STANDIN_LOG, one UTF-8 line per call.
//
// KRV_STANDIN_MODE: "" answers normally; "environment-fails" / "controller-fails" report
// E_FAIL at that step; "silent" never answers; "script-refused" refuses the document script at
// once, "script-fails" reports its failure later; "old-runtime" has no ICoreWebView2Controller4
// (before version 102). KRV_STANDIN_PAGE_SAYS: the page's calls once loaded.
//
// Besides the runtime's own exports it exports StandinPageMessage(text): the page posting text.
// Messages come from the shown document, "about:blank" for the page text; "address<TAB>text" posts
// text from a document at another address, as after a navigation away from the page.
// StandinNavigate(address) is the page leaving for another address (a link, a script), and
// StandinDrop(address) a file dragged from outside and dropped on the page, which the runtime
// opens in its place unless drops are turned off. Every navigation first goes through the host's
// NavigationStarting handlers, which may cancel it.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/webview2_abi.h"

using namespace krv::wv2;

namespace {

HMODULE self;
std::atomic<long> liveObjects{0};  // stand-in objects not yet deleted
std::atomic<long> heldHandlers{0}; // references the stand-in holds on the host's handlers
DWORD uiThread;
HWND asyncWindow;
std::mutex asyncLock;
std::deque<std::function<void()>> asyncQueue;
constexpr UINT kAsync = WM_APP + 7;

std::string utf8(const wchar_t* w) {
    if (!w) return "(null)";
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::wstring env(const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return n && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

void log(const std::string& line) {
    const std::wstring path = env(L"KRV_STANDIN_LOG");
    if (path.empty()) return;
    std::string text = line;
    if (GetCurrentThreadId() != uiThread && uiThread) text = "wrong-thread " + text;
    text += "\n";
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

std::wstring mode() { return env(L"KRV_STANDIN_MODE"); }

LRESULT CALLBACK asyncProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != kAsync) return DefWindowProcW(hwnd, msg, wp, lp);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> l(asyncLock);
        batch.swap(asyncQueue);
    }
    for (auto& fn : batch) fn();
    return 0;
}

// Runs fn later on the UI thread, from its message queue.
void later(std::function<void()> fn) {
    std::lock_guard<std::mutex> l(asyncLock);
    asyncQueue.push_back(std::move(fn));
    PostMessageW(asyncWindow, kAsync, 0, 0);
}

template <class H>
void hold(H* h) {
    h->lpVtbl->AddRef(h);
    ++heldHandlers;
}
template <class H>
void drop(H* h) {
    h->lpVtbl->Release(h);
    --heldHandlers;
}

// Every stand-in object: its interface first, then its count.
template <class Iface>
struct Object {
    Iface iface;
    std::atomic<long> refs{1};
    const char* kind;
    std::function<void()> onDelete;
    std::wstring text;    // what a message's arguments carry, or where a navigation goes
    std::wstring source;  // and the address of the document that posted it
    bool cancel = false;  // a navigation's handlers stopped it
};

template <class Iface>
Object<Iface>* objectOf(Iface* p) {
    return reinterpret_cast<Object<Iface>*>(p);
}

template <class Iface>
ULONG STDMETHODCALLTYPE addRef(Iface* p) {
    return static_cast<ULONG>(++objectOf(p)->refs);
}

template <class Iface>
ULONG STDMETHODCALLTYPE releaseRef(Iface* p) {
    auto* o = objectOf(p);
    const long n = --o->refs;
    if (n < 0) log(std::string("over-release ") + o->kind);
    if (n == 0) {
        if (o->onDelete) o->onDelete();
        --liveObjects;
        delete o;
    }
    return static_cast<ULONG>(n < 0 ? 0 : n);
}

template <class Iface>
HRESULT STDMETHODCALLTYPE queryInterface(Iface* p, REFIID iid, void** out) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iface::iid)) {
        addRef(p);
        *out = p;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

template <class Iface, class Vtbl>
Object<Iface>* make(const Vtbl* vtbl, const char* kind) {
    ++liveObjects;
    return new Object<Iface>{{vtbl}, {1}, kind, {}, {}};
}

#define KRV_STANDIN_UNKNOWN(I) queryInterface<I>, addRef<I>, releaseRef<I>

// ---- settings
HRESULT STDMETHODCALLTYPE setStatusBar(ICoreWebView2Settings*, BOOL on) {
    log("setting IsStatusBarEnabled " + std::to_string(on));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE setDevTools(ICoreWebView2Settings*, BOOL on) {
    log("setting AreDevToolsEnabled " + std::to_string(on));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE setContextMenus(ICoreWebView2Settings*, BOOL on) {
    log("setting AreDefaultContextMenusEnabled " + std::to_string(on));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE setZoom(ICoreWebView2Settings*, BOOL on) {
    log("setting IsZoomControlEnabled " + std::to_string(on));
    return S_OK;
}
ICoreWebView2SettingsVtbl settingsVtbl = [] {
    ICoreWebView2SettingsVtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2Settings)};
    v.put_IsStatusBarEnabled = setStatusBar;
    v.put_AreDevToolsEnabled = setDevTools;
    v.put_AreDefaultContextMenusEnabled = setContextMenus;
    v.put_IsZoomControlEnabled = setZoom;
    return v;
}();

// ---- message event arguments
HRESULT STDMETHODCALLTYPE tryGetString(ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) {
    const std::wstring& text = objectOf(p)->text;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    wcscpy(copy, text.c_str());
    *out = copy;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE getSource(ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) {
    const std::wstring& source = objectOf(p)->source;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((source.size() + 1) * sizeof(wchar_t)));
    wcscpy(copy, source.c_str());
    *out = copy;
    return S_OK;
}
ICoreWebView2WebMessageReceivedEventArgsVtbl argsVtbl = [] {
    ICoreWebView2WebMessageReceivedEventArgsVtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgs)};
    v.get_Source = getSource;
    v.TryGetWebMessageAsString = tryGetString;
    return v;
}();

// ---- navigation event arguments
HRESULT STDMETHODCALLTYPE getUri(ICoreWebView2NavigationStartingEventArgs* p, LPWSTR* out) {
    const std::wstring& uri = objectOf(p)->text;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((uri.size() + 1) * sizeof(wchar_t)));
    wcscpy(copy, uri.c_str());
    *out = copy;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE putCancel(ICoreWebView2NavigationStartingEventArgs* p, BOOL cancel) {
    objectOf(p)->cancel = cancel != FALSE;
    return S_OK;
}
ICoreWebView2NavigationStartingEventArgsVtbl navigationArgsVtbl = [] {
    ICoreWebView2NavigationStartingEventArgsVtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2NavigationStartingEventArgs)};
    v.get_Uri = getUri;
    v.put_Cancel = putCancel;
    return v;
}();

// ---- the web view
struct WebViewState {
    Object<ICoreWebView2Settings>* settings = nullptr;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> handlers;
    std::vector<ICoreWebView2NavigationStartingEventHandler*> navigationHandlers;
    std::wstring shown = L"about:blank";  // the address of the document on show
    bool externalDrop = true;             // the runtime's default
};
Object<ICoreWebView2>* theWebView;  // the one page, for StandinPageMessage
WebViewState* theWebViewState;

HRESULT STDMETHODCALLTYPE getSettings(ICoreWebView2*, ICoreWebView2Settings** out) {
    log("get-settings");
    addRef(&theWebViewState->settings->iface);
    *out = &theWebViewState->settings->iface;
    return S_OK;
}
extern "C" __declspec(dllexport) void StandinPageMessage(const wchar_t* text);

// A top-level navigation to uri, on the UI thread: the host's handlers may cancel it; otherwise
// the document at uri is shown. True when it went ahead.
bool navigation(const std::wstring& uri) {
    if (!theWebViewState) return false;
    bool cancelled = false;
    auto handlers = theWebViewState->navigationHandlers;
    for (auto* h : handlers) {
        auto* args = make<ICoreWebView2NavigationStartingEventArgs>(&navigationArgsVtbl, "navigation-args");
        args->text = uri;
        h->lpVtbl->Invoke(h, &theWebView->iface, &args->iface);
        cancelled = cancelled || args->cancel;
        releaseRef(&args->iface);
    }
    log("navigation-starting " + utf8(uri.c_str()) + (cancelled ? " cancelled" : " allowed"));
    if (!cancelled && theWebViewState) theWebViewState->shown = uri;
    return !cancelled;
}

HRESULT STDMETHODCALLTYPE navigateToString(ICoreWebView2*, LPCWSTR html) {
    log("navigate " + utf8(html));
    later([] {
        if (!navigation(L"about:blank")) return;
        // The calls the loaded page makes, one message per line of KRV_STANDIN_PAGE_SAYS: there is
        // no script engine here to run the page's own.
        const std::wstring says = env(L"KRV_STANDIN_PAGE_SAYS");
        for (size_t start = 0; start < says.size();) {
            size_t end = says.find(L'\n', start);
            if (end == std::wstring::npos) end = says.size();
            if (end > start) StandinPageMessage(says.substr(start, end - start).c_str());
            start = end + 1;
        }
    });
    return S_OK;
}
HRESULT STDMETHODCALLTYPE addScript(ICoreWebView2*, LPCWSTR script,
                                    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
    log("add-script " + utf8(script));
    if (mode() == L"script-refused") return E_FAIL;
    if (done) {
        hold(done);
        later([done] {
            const bool fails = mode() == L"script-fails";
            done->lpVtbl->Invoke(done, fails ? E_FAIL : S_OK, fails ? nullptr : L"1");
            drop(done);
        });
    }
    return S_OK;
}
HRESULT STDMETHODCALLTYPE addNavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* handler,
                                                EventToken* token) {
    log("add-navigation-starting");
    hold(handler);
    theWebViewState->navigationHandlers.push_back(handler);
    token->value = static_cast<std::int64_t>(theWebViewState->navigationHandlers.size());
    return S_OK;
}
HRESULT STDMETHODCALLTYPE executeScript(ICoreWebView2*, LPCWSTR script, IUnknown* done) {
    log("execute " + utf8(script) + (done ? " (with handler)" : ""));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE addWebMessageReceived(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                EventToken* token) {
    log("add-web-message-received");
    hold(handler);
    theWebViewState->handlers.push_back(handler);
    token->value = static_cast<std::int64_t>(theWebViewState->handlers.size());
    return S_OK;
}
void dropHandlers() {
    if (!theWebViewState) return;
    for (auto* h : theWebViewState->handlers) drop(h);
    theWebViewState->handlers.clear();
    for (auto* h : theWebViewState->navigationHandlers) drop(h);
    theWebViewState->navigationHandlers.clear();
}
ICoreWebView2Vtbl webViewVtbl = [] {
    ICoreWebView2Vtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2)};
    v.get_Settings = getSettings;
    v.NavigateToString = navigateToString;
    v.add_NavigationStarting = addNavigationStarting;
    v.AddScriptToExecuteOnDocumentCreated = addScript;
    v.ExecuteScript = executeScript;
    v.add_WebMessageReceived = addWebMessageReceived;
    return v;
}();

// ---- the controller
HRESULT STDMETHODCALLTYPE putIsVisible(ICoreWebView2Controller*, BOOL visible) {
    log("visible " + std::to_string(visible));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE putBounds(ICoreWebView2Controller*, RECT r) {
    log("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
        std::to_string(r.bottom));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE moveFocus(ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    log("focus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE closeController(ICoreWebView2Controller*) {
    log("close");
    dropHandlers();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE getCoreWebView2(ICoreWebView2Controller*, ICoreWebView2** out) {
    log("get-webview");
    addRef(&theWebView->iface);
    *out = &theWebView->iface;
    return S_OK;
}
// The later controller interface, as a separate object of its own (enough for a host that only
// sets a value through it and lets it go).
HRESULT STDMETHODCALLTYPE putAllowExternalDrop(ICoreWebView2Controller4*, BOOL allow) {
    log("allow-external-drop " + std::to_string(allow));
    if (theWebViewState) theWebViewState->externalDrop = allow;
    return S_OK;
}
ICoreWebView2Controller4Vtbl controller4Vtbl = [] {
    ICoreWebView2Controller4Vtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2Controller4)};
    v.put_AllowExternalDrop = putAllowExternalDrop;
    return v;
}();
HRESULT STDMETHODCALLTYPE controllerQueryInterface(ICoreWebView2Controller* p, REFIID iid, void** out) {
    if (IsEqualIID(iid, ICoreWebView2Controller4::iid) && mode() != L"old-runtime") {
        *out = &make<ICoreWebView2Controller4>(&controller4Vtbl, "controller4")->iface;
        return S_OK;
    }
    return queryInterface(p, iid, out);
}

ICoreWebView2ControllerVtbl controllerVtbl = [] {
    ICoreWebView2ControllerVtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2Controller)};
    v.QueryInterface = controllerQueryInterface;
    v.put_IsVisible = putIsVisible;
    v.put_Bounds = putBounds;
    v.MoveFocus = moveFocus;
    v.Close = closeController;
    v.get_CoreWebView2 = getCoreWebView2;
    return v;
}();

// A controller owns its web view, which owns its settings; each parent holds one reference.
Object<ICoreWebView2Controller>* makeController() {
    auto* controller = make<ICoreWebView2Controller>(&controllerVtbl, "controller");
    theWebView = make<ICoreWebView2>(&webViewVtbl, "webview");
    theWebViewState = new WebViewState;
    theWebViewState->settings = make<ICoreWebView2Settings>(&settingsVtbl, "settings");
    theWebView->onDelete = [] {
        dropHandlers();
        releaseRef(&theWebViewState->settings->iface);
        delete theWebViewState;
        theWebViewState = nullptr;
        theWebView = nullptr;
    };
    auto* webview = theWebView;
    controller->onDelete = [webview] { releaseRef(&webview->iface); };
    return controller;
}

// ---- the environment
HRESULT STDMETHODCALLTYPE createController(ICoreWebView2Environment*, HWND parent,
                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    log(std::string("create-controller parent-is-window=") + (IsWindow(parent) ? "1" : "0"));
    hold(done);
    later([done] {
        if (mode() == L"controller-fails") {
            done->lpVtbl->Invoke(done, E_FAIL, nullptr);
        } else {
            auto* controller = makeController();
            done->lpVtbl->Invoke(done, S_OK, &controller->iface);
            releaseRef(&controller->iface);
        }
        drop(done);
    });
    return S_OK;
}
ICoreWebView2EnvironmentVtbl environmentVtbl = [] {
    ICoreWebView2EnvironmentVtbl v{KRV_STANDIN_UNKNOWN(ICoreWebView2Environment)};
    v.CreateCoreWebView2Controller = createController;
    return v;
}();

std::wstring ownPath() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, buf, MAX_PATH);
    return std::wstring(buf, n);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool loaderFlag, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    uiThread = GetCurrentThreadId();
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const bool sta = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MAINSTA;
    log("create-environment flag=" + std::to_string(loaderFlag) + " type=" + std::to_string(runtimeType) +
        " udf=" + utf8(userDataFolder) + " options=" + (options ? "set" : "null") + " apartment=" +
        (sta ? "sta" : "other") + " dll=" + utf8(ownPath().c_str()));
    if (!asyncWindow) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = asyncProc;
        wc.hInstance = self;
        wc.lpszClassName = L"KrvStandinAsync";
        RegisterClassW(&wc);
        asyncWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
    }
    if (mode() == L"silent") return S_OK;
    hold(done);
    later([done] {
        if (mode() == L"environment-fails") {
            done->lpVtbl->Invoke(done, E_FAIL, nullptr);
        } else {
            auto* environment = make<ICoreWebView2Environment>(&environmentVtbl, "environment");
            done->lpVtbl->Invoke(done, S_OK, &environment->iface);
            releaseRef(&environment->iface);
        }
        drop(done);
    });
    return S_OK;
}

// The page posting a message: delivered later on the UI thread to every subscribed handler.
extern "C" __declspec(dllexport) void StandinPageMessage(const wchar_t* text) {
    later([text = std::wstring(text)] {
        if (theWebViewState) {
            // The handler list may change while handlers run; deliver to a copy.
            auto handlers = theWebViewState->handlers;
            for (auto* h : handlers) {
                auto* args = make<ICoreWebView2WebMessageReceivedEventArgs>(&argsVtbl, "args");
                // "address<TAB>message" is a message from another document than the page text.
                const size_t tab = text.find(L'\t');
                args->source = tab == std::wstring::npos ? theWebViewState->shown : text.substr(0, tab);
                args->text = tab == std::wstring::npos ? text : text.substr(tab + 1);
                h->lpVtbl->Invoke(h, &theWebView->iface, &args->iface);
                releaseRef(&args->iface);
            }
        }
    });
}

// The page leaving for uri by itself: a followed link, a script setting location.
extern "C" __declspec(dllexport) void StandinNavigate(const wchar_t* uri) {
    later([uri = std::wstring(uri)] { navigation(uri); });
}

// A file or link dragged from outside and dropped on the page: the runtime opens it in the
// page's place, unless external drops were turned off.
extern "C" __declspec(dllexport) void StandinDrop(const wchar_t* uri) {
    later([uri = std::wstring(uri)] {
        if (!theWebViewState) return;
        log("drop " + utf8(uri.c_str()) + (theWebViewState->externalDrop ? " taken" : " refused"));
        if (theWebViewState->externalDrop) navigation(uri);
    });
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    const bool idle = liveObjects == 0 && heldHandlers == 0;
    log("can-unload live=" + std::to_string(liveObjects.load()) + " held=" + std::to_string(heldHandlers.load()));
    return idle ? S_OK : S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    // Only an explicit FreeLibrary (reserved null) counts as the host letting go.
    if (reason == DLL_PROCESS_DETACH && !reserved) log("unloaded");
    return TRUE;
}
