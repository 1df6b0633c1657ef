// The window over WebView2: a top-level window hosting the runtime's controller, a message-only
// window carrying posted closures, and the page-call protocol of PageBindings.
#include "platform/window.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/page_bridge.h"
#include "platform/win32/utf16.h"
#include "platform/win32/webview2_abi.h"
#include "platform/win32/webview2_loader.h"

namespace krv {

using namespace wv2;

namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT kEndLoop = WM_APP + 2;
// The runtime answers within seconds; past this it is treated as unusable rather than waited for.
constexpr ULONGLONG kCreateTimeoutMs = 30000;
constexpr ULONGLONG kAddScriptTimeoutMs = 10000;
constexpr wchar_t kFrameClass[] = L"KrvSetupWindow";
constexpr wchar_t kPostClass[] = L"KrvSetupPost";

template <class T>
void release(T*& p) {
    if (p) p->lpVtbl->Release(p);
    p = nullptr;
}

// A handler object we hand to the runtime: the interface first, so the runtime's pointer is ours.
template <class Iface>
struct Handler {
    Iface iface;
    std::atomic<ULONG> refs{1};
    WindowImpl* owner;
};

template <class Iface>
Handler<Iface>* handlerOf(Iface* p) {
    return reinterpret_cast<Handler<Iface>*>(p);
}

template <class Iface>
ULONG STDMETHODCALLTYPE handlerAddRef(Iface* p) {
    return ++handlerOf(p)->refs;
}

template <class Iface>
ULONG STDMETHODCALLTYPE handlerRelease(Iface* p) {
    const ULONG n = --handlerOf(p)->refs;
    if (n == 0) delete handlerOf(p);
    return n;
}

template <class Iface>
HRESULT STDMETHODCALLTYPE handlerQueryInterface(Iface* p, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iface::iid)) {
        handlerAddRef(p);
        *out = p;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

template <class Iface, class Vtbl>
Iface* makeHandler(const Vtbl* vtbl, WindowImpl* owner) {
    auto* h = new Handler<Iface>{{vtbl}, {1}, owner};
    return &h->iface;
}

enum class Setup { pending, ready, failed };

}  // namespace

struct WindowImpl {
    HWND frame = nullptr;
    HWND post = nullptr;
    bool comInitialised = false;
    Runtime runtime;
    ICoreWebView2Environment* environment = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* webview = nullptr;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* onEnvironment = nullptr;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* onController = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* onMessage = nullptr;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* onScriptAdded = nullptr;
    Setup setup = Setup::pending;
    bool scriptInjected = false;
    bool scriptAdded = false;
    bool ended = false;
    PageBindings bindings;
    // The address of the document our page text became, taken from its first call: a document
    // the web view was navigated to afterwards (a dropped file, a link) gets no answer.
    std::optional<std::wstring> pageSource;

    std::mutex lock;
    std::deque<std::function<void()>> queue;
    bool destroyed = false;
};

namespace {

void fitToClient(WindowImpl* w) {
    if (!w->controller) return;
    RECT r{};
    GetClientRect(w->frame, &r);
    w->controller->lpVtbl->put_Bounds(w->controller, r);
}

void focusPage(WindowImpl* w) {
    if (w->controller) w->controller->lpVtbl->MoveFocus(w->controller, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Pumps this thread's messages until done() holds or the time runs out. A close of the window
// meanwhile only marks the loop as ended: the setup still completes, and the loop then returns
// at once.
template <class Done>
void pumpUntil(Done done, ULONGLONG timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    MSG m;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!done() && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

HRESULT STDMETHODCALLTYPE onMessage(ICoreWebView2WebMessageReceivedEventHandler* self, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs* args) {
    WindowImpl* w = handlerOf(self)->owner;
    if (w->destroyed || !args) return S_OK;
    LPWSTR source = nullptr;
    if (FAILED(args->lpVtbl->get_Source(args, &source)) || !source) return S_OK;
    const std::wstring from = source;
    CoTaskMemFree(source);
    if (!w->pageSource) w->pageSource = from;
    if (from != *w->pageSource) return S_OK;
    LPWSTR text = nullptr;
    if (FAILED(args->lpVtbl->TryGetWebMessageAsString(args, &text)) || !text) return S_OK;
    const std::string message = toUtf8(text);
    CoTaskMemFree(text);
    // The page function starts here, inside the event; its answer settles the promise through the
    // queue, after the closures it posted before answering.
    w->bindings.handle(message, [w](const std::string& settle) {
        windowPost(w, [w, settle] { windowEval(w, settle); });
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE onScriptAdded(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* self,
                                        HRESULT, LPCWSTR) {
    // A failure here leaves the page without its bindings; navigating anyway still shows it.
    handlerOf(self)->owner->scriptAdded = true;
    return S_OK;
}

// Takes the new controller in: page settings, message channel, bounds. False on any refusal.
bool attach(WindowImpl* w, ICoreWebView2Controller* controller) {
    controller->lpVtbl->AddRef(controller);
    w->controller = controller;
    if (FAILED(controller->lpVtbl->get_CoreWebView2(controller, &w->webview)) || !w->webview) return false;

    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(w->webview->lpVtbl->get_Settings(w->webview, &settings)) || !settings) return false;
    settings->lpVtbl->put_AreDefaultContextMenusEnabled(settings, FALSE);
    settings->lpVtbl->put_AreDevToolsEnabled(settings, FALSE);
    // An installer page has no links to preview and a fixed layout: no status bar, no zoom.
    settings->lpVtbl->put_IsStatusBarEnabled(settings, FALSE);
    settings->lpVtbl->put_IsZoomControlEnabled(settings, FALSE);
    release(settings);

    EventToken token{};
    if (FAILED(w->webview->lpVtbl->add_WebMessageReceived(w->webview, w->onMessage, &token))) return false;
    fitToClient(w);
    controller->lpVtbl->put_IsVisible(controller, TRUE);
    return true;
}

HRESULT STDMETHODCALLTYPE onController(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* self,
                                       HRESULT result, ICoreWebView2Controller* controller) {
    WindowImpl* w = handlerOf(self)->owner;
    if (w->setup != Setup::pending || w->destroyed) {
        // Too late: this window was given up already.
        if (controller) controller->lpVtbl->Close(controller);
        return S_OK;
    }
    w->setup = SUCCEEDED(result) && controller && attach(w, controller) ? Setup::ready : Setup::failed;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE onEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* self,
                                        HRESULT result, ICoreWebView2Environment* environment) {
    WindowImpl* w = handlerOf(self)->owner;
    if (w->setup != Setup::pending || w->destroyed) return S_OK;
    if (FAILED(result) || !environment) {
        w->setup = Setup::failed;
        return S_OK;
    }
    environment->lpVtbl->AddRef(environment);
    w->environment = environment;
    if (FAILED(environment->lpVtbl->CreateCoreWebView2Controller(environment, w->frame, w->onController)))
        w->setup = Setup::failed;
    return S_OK;
}

const ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl kEnvironmentVtbl = {
    handlerQueryInterface, handlerAddRef, handlerRelease, onEnvironment};
const ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl kControllerVtbl = {
    handlerQueryInterface, handlerAddRef, handlerRelease, onController};
const ICoreWebView2WebMessageReceivedEventHandlerVtbl kMessageVtbl = {handlerQueryInterface, handlerAddRef,
                                                                      handlerRelease, onMessage};
const ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl kScriptAddedVtbl = {
    handlerQueryInterface, handlerAddRef, handlerRelease, onScriptAdded};

WindowImpl* ownerOf(HWND hwnd) { return reinterpret_cast<WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK frameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    WindowImpl* w = ownerOf(hwnd);
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_SIZE:
        fitToClient(w);
        return 0;
    case WM_ACTIVATE: {
        const LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        if (LOWORD(wp) != WA_INACTIVE) focusPage(w);
        return r;
    }
    case WM_CLOSE:
        // windowDestroy takes the window down; here the loop only ends.
        w->ended = true;
        return 0;
    case WM_DESTROY:
        w->ended = true;
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK postProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    WindowImpl* w = ownerOf(hwnd);
    if (w && msg == kRunPosted) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> l(w->lock);
            batch.swap(w->queue);
        }
        for (auto& fn : batch) fn();
        return 0;
    }
    if (w && msg == kEndLoop) {
        w->ended = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool registerClasses(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    if (!GetClassInfoExW(instance, kFrameClass, &wc)) {
        wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = frameProc;
        wc.hInstance = instance;
        // Icon group 2 at the system's default size serves as both the large and the small icon.
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(2));
        wc.hIconSm = wc.hIcon;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kFrameClass;
        if (!RegisterClassExW(&wc)) return false;
    }
    if (!GetClassInfoExW(instance, kPostClass, &wc)) {
        wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = postProc;
        wc.hInstance = instance;
        wc.lpszClassName = kPostClass;
        if (!RegisterClassExW(&wc)) return false;
    }
    return true;
}

// Releases everything the window holds. The WindowImpl itself stays allocated: a worker may
// still post to it while the process ends, and a late runtime callback may still reach its
// handlers; both then find it marked destroyed.
void teardown(WindowImpl* w) {
    {
        std::lock_guard<std::mutex> l(w->lock);
        w->destroyed = true;
        w->queue.clear();
    }
    w->ended = true;
    if (w->controller) w->controller->lpVtbl->Close(w->controller);
    release(w->webview);
    release(w->controller);
    release(w->environment);
    release(w->onEnvironment);
    release(w->onController);
    release(w->onMessage);
    release(w->onScriptAdded);
    if (w->frame) DestroyWindow(w->frame);
    // post keeps its stale value: a late poster's message then simply goes nowhere.
    if (w->post) DestroyWindow(w->post);
    w->frame = nullptr;
    unloadRuntime(w->runtime);
    if (w->comInitialised) CoUninitialize();
    w->comInitialised = false;
}

}  // namespace

Window windowCreate(const std::string& title, int width, int height) {
    auto* w = new WindowImpl;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    w->comInitialised = SUCCEEDED(com);
    // No runtime: refuse before anything shows, so the bootstrap's question stands alone.
    if (!w->comInitialised || !loadRuntime(w->runtime)) return teardown(w), nullptr;

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registerClasses(instance)) return teardown(w), nullptr;
    w->post = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, w);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    w->frame = CreateWindowExW(0, kFrameClass, toWide(title).c_str(), WS_OVERLAPPEDWINDOW, left, top, width, height,
                               nullptr, nullptr, instance, w);
    if (!w->post || !w->frame) return teardown(w), nullptr;
    ShowWindow(w->frame, SW_SHOW);
    UpdateWindow(w->frame);

    w->onEnvironment = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(&kEnvironmentVtbl, w);
    w->onController = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(&kControllerVtbl, w);
    w->onMessage = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(&kMessageVtbl, w);
    w->onScriptAdded =
        makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(&kScriptAddedVtbl, w);
    if (FAILED(createEnvironment(w->runtime, w->onEnvironment))) return teardown(w), nullptr;
    // The handlers arrive through this thread's messages.
    pumpUntil([w] { return w->setup != Setup::pending; }, kCreateTimeoutMs);
    if (w->setup != Setup::ready) {
        w->setup = Setup::failed;
        return teardown(w), nullptr;
    }
    // The window was activated before the page existed.
    if (GetActiveWindow() == w->frame) focusPage(w);
    return w;
}

void windowBindLater(Window w, const std::string& name, std::size_t arity, LaterPageFunction fn) {
    w->bindings.add(name, arity, std::move(fn));
}

void windowLoadHtml(Window w, const std::string& html) {
    if (!w->webview) return;
    if (!w->scriptInjected) {
        // The bindings must be in place before the page's own script runs.
        w->scriptInjected = true;
        const std::wstring script = toWide(w->bindings.initScript("function(s){window.chrome.webview.postMessage(s)}"));
        if (SUCCEEDED(w->webview->lpVtbl->AddScriptToExecuteOnDocumentCreated(w->webview, script.c_str(),
                                                                               w->onScriptAdded)))
            pumpUntil([w] { return w->scriptAdded; }, kAddScriptTimeoutMs);
        if (!w->webview) return;
    }
    w->pageSource.reset();
    w->webview->lpVtbl->NavigateToString(w->webview, toWide(html).c_str());
}

void windowEval(Window w, const std::string& script) {
    if (w->webview) w->webview->lpVtbl->ExecuteScript(w->webview, toWide(script).c_str(), nullptr);
}

void windowPost(Window w, std::function<void()> fn) {
    std::lock_guard<std::mutex> l(w->lock);
    if (w->destroyed) return;
    const bool wake = w->queue.empty();
    w->queue.push_back(std::move(fn));
    // One wake-up per batch: the UI thread takes the whole queue when it comes.
    if (wake) PostMessageW(w->post, kRunPosted, 0, 0);
}

void windowRun(Window w) {
    MSG m;
    while (!w->ended) {
        if (GetMessageW(&m, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

void windowQuit(Window w) {
    std::lock_guard<std::mutex> l(w->lock);
    if (!w->destroyed) PostMessageW(w->post, kEndLoop, 0, 0);
}

void windowDestroy(Window w) {
    if (w) teardown(w);
}

}  // namespace krv
