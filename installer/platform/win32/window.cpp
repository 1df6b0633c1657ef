// The window over WebView2: a top-level window hosting the runtime's controller, a message-only
// window carrying posted closures, and the page-call protocol of PageBindings.
#include "platform/window.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/page_bridge.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"
#include "platform/win32/webview2_abi.h"
#include "platform/win32/webview2_loader.h"

namespace krv {

using namespace wv2;

namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr ULONGLONG kAddScriptTimeoutMs = 10000;
constexpr wchar_t kFrameClass[] = L"KrvSetupWindow";
constexpr wchar_t kPostClass[] = L"KrvSetupPost";

// Per-monitor scaling, declared here rather than taken from a header: the message Windows sends
// when the window's monitor scale changes (its lParam the rectangle it suggests), and the
// per-window DPI query that exists only from Windows 10 1607.
constexpr UINT kDpiChangedMessage = 0x02E0;
constexpr UINT kBaseDpi = 96;
using DpiOfWindowFn = UINT(WINAPI*)(HWND);

template <class T>
void release(T*& p) {
    if (p) p->lpVtbl->Release(p);
    p = nullptr;
}

// A handler object we hand to the runtime: the interface first, so the runtime's pointer is ours.
// The runtime may keep it, and call it, after the window is gone: it only holds a weak reference.
template <class Iface>
struct Handler {
    Iface iface;
    std::atomic<ULONG> refs{1};
    WindowRef owner;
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
Iface* makeHandler(const Vtbl* vtbl, const WindowRef& owner) {
    auto* h = new Handler<Iface>{{vtbl}, {1}, owner};
    return &h->iface;
}

enum class Setup { pending, ready, failed };
enum class ScriptAdded { pending, added, refused };

}  // namespace

struct WindowImpl {
    HWND frame = nullptr;
    HWND post = nullptr;
    // The title bar's and the taskbar's icons, loaded at the size the window's DPI asks for.
    HICON smallIcon = nullptr;
    HICON bigIcon = nullptr;
    bool comInitialised = false;
    Runtime runtime;
    ICoreWebView2Environment* environment = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* webview = nullptr;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* onEnvironment = nullptr;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* onController = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* onMessage = nullptr;
    ICoreWebView2NavigationStartingEventHandler* onNavigation = nullptr;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* onScriptAdded = nullptr;
    Setup setup = Setup::pending;
    bool scriptInjected = false;
    ScriptAdded scriptAdded = ScriptAdded::pending;
    // windowLoadHtml asked for the page: the next navigation is ours and let through.
    bool ownLoad = false;
    bool ended = false;
    PageBindings bindings;
    // The address of the document our page text became, taken from its first call: a document
    // the web view was navigated to afterwards (a dropped file, a link) gets no answer.
    std::optional<std::wstring> pageSource;

    std::mutex lock;
    std::deque<std::function<void()>> queue;
    // A wake-up is on its way: posted to the message-only window, or, when that post failed (a
    // full message queue), signalled through this event, which the loop waits on too.
    bool wakePending = false;
    HANDLE wake = nullptr;
    bool destroyed = false;
};

namespace {

void fitToClient(WindowImpl* w) {
    if (!w->controller) return;
    RECT r{};
    GetClientRect(w->frame, &r);
    w->controller->lpVtbl->put_Bounds(w->controller, r);
}

// The window's DPI: its monitor's under per-monitor awareness; before Windows 10 1607, the
// system's, which is what a system-aware process is scaled by. The large icon's metric (32 px at
// 100 %) follows the system DPI and needs no more imports than the program has.
UINT dpiOf(HWND hwnd) {
    DpiOfWindowFn perWindow = nullptr;
    bindProc(GetModuleHandleW(L"user32"), perWindow, "GetDpiForWindow");
    const UINT dpi = perWindow ? perWindow(hwnd) : static_cast<UINT>(GetSystemMetrics(SM_CXICON)) * kBaseDpi / 32;
    return dpi ? dpi : kBaseDpi;
}

int scaled(int length, UINT dpi) { return static_cast<int>(static_cast<UINT>(length) * dpi / kBaseDpi); }

// Icons drawn from the image nearest the size asked for, instead of one size stretched.
void setIcons(WindowImpl* w, UINT dpi) {
    HICON* held[] = {&w->smallIcon, &w->bigIcon};
    for (int kind = ICON_SMALL; kind <= ICON_BIG; ++kind) {
        const int side = scaled(kind == ICON_SMALL ? 16 : 32, dpi);
        // A missing size keeps the icon the window has.
        if (HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2), IMAGE_ICON,
                                                       side, side, LR_DEFAULTCOLOR))) {
            // What WM_SETICON does, without the round trip through frameProc.
            DefWindowProcW(w->frame, WM_SETICON, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(icon));
            if (*held[kind]) DestroyIcon(*held[kind]);
            *held[kind] = icon;
        }
    }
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
    const auto w = handlerOf(self)->owner.lock();
    if (!w || w->destroyed || !args) return S_OK;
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
    w->bindings.handle(message, [ref = handlerOf(self)->owner](const std::string& settle) {
        windowPost(ref, [ref, settle] { windowEval(ref, settle); });
    });
    return S_OK;
}

// Only our own page is ever shown: a dropped file, a followed link or a script leading elsewhere
// would replace it, strand the user without buttons, and leave the bound functions answering
// whatever page came instead.
HRESULT STDMETHODCALLTYPE onNavigation(ICoreWebView2NavigationStartingEventHandler* self, ICoreWebView2*,
                                       ICoreWebView2NavigationStartingEventArgs* args) {
    if (!args) return S_OK;
    const auto w = handlerOf(self)->owner.lock();
    if (w && !w->destroyed && w->ownLoad) {
        w->ownLoad = false;
        return S_OK;
    }
    args->lpVtbl->put_Cancel(args, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE onScriptAdded(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* self,
                                        HRESULT result, LPCWSTR) {
    if (const auto w = handlerOf(self)->owner.lock())
        w->scriptAdded = SUCCEEDED(result) ? ScriptAdded::added : ScriptAdded::refused;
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
    if (FAILED(w->webview->lpVtbl->add_NavigationStarting(w->webview, w->onNavigation, &token))) return false;
    // Refused before it starts, where the runtime can; older ones still have the page's own
    // refusal and the navigation guard.
    ICoreWebView2Controller4* controller4 = nullptr;
    if (SUCCEEDED(controller->lpVtbl->QueryInterface(controller, ICoreWebView2Controller4::iid,
                                                     reinterpret_cast<void**>(&controller4))) &&
        controller4) {
        controller4->lpVtbl->put_AllowExternalDrop(controller4, FALSE);
        release(controller4);
    }
    fitToClient(w);
    controller->lpVtbl->put_IsVisible(controller, TRUE);
    return true;
}

HRESULT STDMETHODCALLTYPE onController(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* self,
                                       HRESULT result, ICoreWebView2Controller* controller) {
    const auto owner = handlerOf(self)->owner.lock();
    WindowImpl* w = owner.get();
    if (!w || w->setup != Setup::pending || w->destroyed) {
        // Too late: this window was given up already.
        if (controller) controller->lpVtbl->Close(controller);
        return S_OK;
    }
    w->setup = SUCCEEDED(result) && controller && attach(w, controller) ? Setup::ready : Setup::failed;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE onEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* self,
                                        HRESULT result, ICoreWebView2Environment* environment) {
    const auto owner = handlerOf(self)->owner.lock();
    WindowImpl* w = owner.get();
    if (!w || w->setup != Setup::pending || w->destroyed) return S_OK;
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
const ICoreWebView2NavigationStartingEventHandlerVtbl kNavigationVtbl = {handlerQueryInterface, handlerAddRef,
                                                                          handlerRelease, onNavigation};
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
    case kDpiChangedMessage: {
        // Windows' rectangle keeps the window under the pointer while it is dragged across.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        setIcons(w, HIWORD(wp));
        return 0;
    }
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

// Every closure posted so far, in posting order, taken at once so posters never wait on them.
void runPosted(WindowImpl* w) {
    // Destroyed outside the lock: a closure holding the last reply of a page call posts that
    // call's rejection as it goes.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> l(w->lock);
        batch.swap(w->queue);
        w->wakePending = false;
        if (w->wake) ResetEvent(w->wake);
    }
    for (auto& fn : batch) fn();
}

LRESULT CALLBACK postProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    WindowImpl* w = ownerOf(hwnd);
    if (w && msg == kRunPosted) {
        runPosted(w);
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

// Releases everything the window holds, on the UI thread. What is left of the record is inert:
// a worker's reference or a late runtime callback may still reach it and finds it destroyed.
void teardown(WindowImpl* w) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> l(w->lock);
        w->destroyed = true;
        dropped.swap(w->queue);
    }
    // Outside the lock: a dropped closure may post, and then finds the window destroyed.
    dropped.clear();
    w->ended = true;
    if (w->controller) w->controller->lpVtbl->Close(w->controller);
    release(w->webview);
    release(w->controller);
    release(w->environment);
    release(w->onEnvironment);
    release(w->onController);
    release(w->onMessage);
    release(w->onNavigation);
    release(w->onScriptAdded);
    if (w->frame) DestroyWindow(w->frame);
    if (w->post) DestroyWindow(w->post);
    if (w->smallIcon) DestroyIcon(w->smallIcon);
    if (w->bigIcon) DestroyIcon(w->bigIcon);
    w->smallIcon = w->bigIcon = nullptr;
    w->frame = nullptr;
    w->post = nullptr;
    unloadRuntime(w->runtime);
    if (w->comInitialised) CoUninitialize();
    w->comInitialised = false;
    if (w->wake) CloseHandle(w->wake);
    w->wake = nullptr;
    // The page functions go with the window, here on the UI thread.
    w->bindings = PageBindings{};
}

}  // namespace

Window windowCreate(const std::string& title, int width, int height, const std::string& dataFolder,
                    std::chrono::milliseconds answerWithin) {
    const auto owned = std::make_shared<WindowImpl>();
    WindowImpl* w = owned.get();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    w->comInitialised = SUCCEEDED(com);
    // No runtime: refuse before anything shows, so the bootstrap's question stands alone.
    if (!w->comInitialised || !loadRuntime(w->runtime)) return teardown(w), Window();

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    w->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!w->wake || !registerClasses(instance)) return teardown(w), Window();
    w->post = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, w);
    const auto centred = [](int length, int screen) { return (GetSystemMetrics(screen) - length) / 2; };
    w->frame = CreateWindowExW(0, kFrameClass, toWide(title).c_str(), WS_OVERLAPPEDWINDOW, centred(width, SM_CXSCREEN),
                               centred(height, SM_CYSCREEN), width, height, nullptr, nullptr, instance, w);
    if (!w->post || !w->frame) return teardown(w), Window();
    // Sized in pixels of the monitor it opens on, before it shows: as when the scale changes.
    const UINT dpi = dpiOf(w->frame);
    const int outerWidth = scaled(width, dpi), outerHeight = scaled(height, dpi);
    const int left = centred(outerWidth, SM_CXSCREEN), top = centred(outerHeight, SM_CYSCREEN);
    RECT outer{left, top, left + outerWidth, top + outerHeight};
    frameProc(w->frame, kDpiChangedMessage, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&outer));
    ShowWindow(w->frame, SW_SHOW);
    UpdateWindow(w->frame);

    const WindowRef ref = owned;
    w->onEnvironment = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(&kEnvironmentVtbl, ref);
    w->onController = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(&kControllerVtbl, ref);
    w->onMessage = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(&kMessageVtbl, ref);
    w->onNavigation = makeHandler<ICoreWebView2NavigationStartingEventHandler>(&kNavigationVtbl, ref);
    w->onScriptAdded =
        makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(&kScriptAddedVtbl, ref);
    if (FAILED(createEnvironment(w->runtime, dataFolder, w->onEnvironment))) return teardown(w), Window();
    // The handlers arrive through this thread's messages.
    pumpUntil([w] { return w->setup != Setup::pending; }, static_cast<ULONGLONG>(answerWithin.count()));
    if (w->setup != Setup::ready) {
        w->setup = Setup::failed;
        return teardown(w), Window();
    }
    // The window was activated before the page existed.
    if (GetActiveWindow() == w->frame) focusPage(w);
    return Window(owned);
}

void windowBindLater(Window& window, const std::string& name, std::size_t arity, LaterPageFunction fn) {
    (*window).bindings.add(name, arity, std::move(fn));
}

Error windowLoadHtml(Window& window, const std::string& html) {
    WindowImpl* w = &*window;
    if (!w->webview) return Error("la vue web a disparu");
    if (!w->scriptInjected) {
        // The bindings must be in place before the page's own script runs.
        w->scriptInjected = true;
        const std::wstring script = toWide(w->bindings.initScript("function(s){window.chrome.webview.postMessage(s)}"));
        if (FAILED(w->webview->lpVtbl->AddScriptToExecuteOnDocumentCreated(w->webview, script.c_str(),
                                                                           w->onScriptAdded)))
            w->scriptAdded = ScriptAdded::refused;
        else
            pumpUntil([w] { return w->scriptAdded != ScriptAdded::pending; }, kAddScriptTimeoutMs);
        // Without them the page would wait for its first answer for ever.
        if (w->scriptAdded != ScriptAdded::added)
            return Error("la vue web a refus\xC3\xA9 les fonctions de la page");
        if (!w->webview) return Error("la vue web a disparu");
    }
    w->pageSource.reset();
    w->ownLoad = true;
    if (FAILED(w->webview->lpVtbl->NavigateToString(w->webview, toWide(html).c_str()))) {
        w->ownLoad = false;
        return Error("la vue web a refus\xC3\xA9 la page");
    }
    return {};
}

void windowEval(const WindowRef& ref, const std::string& script) {
    const auto w = ref.lock();
    if (w && w->webview) w->webview->lpVtbl->ExecuteScript(w->webview, toWide(script).c_str(), nullptr);
}

void windowPost(const WindowRef& ref, std::function<void()> fn) {
    const auto w = ref.lock();
    if (!w) return;
    // Declared before the lock, so that a refused closure is destroyed outside it.
    std::function<void()> refused;
    std::lock_guard<std::mutex> l(w->lock);
    if (w->destroyed) {
        refused = std::move(fn);
        return;
    }
    w->queue.push_back(std::move(fn));
    // One wake-up per batch: the UI thread takes the whole queue when it comes. One that cannot
    // be posted goes through the event instead, so the queue is never left waiting.
    if (w->wakePending) return;
    w->wakePending = true;
    if (!PostMessageW(w->post, kRunPosted, 0, 0)) SetEvent(w->wake);
}

void windowRun(Window& window) {
    WindowImpl* w = &*window;
    MSG m;
    while (!w->ended) {
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &w->wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            runPosted(w);
            continue;
        }
        while (!w->ended && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

void windowQuit(const WindowRef& ref) {
    windowPost(ref, [ref] {
        if (const auto w = ref.lock()) w->ended = true;
    });
}

void windowDestroy(Window& window) {
    const std::shared_ptr<WindowImpl> w = std::move(window.impl_);
    if (w) teardown(w.get());
}

Window::~Window() { windowDestroy(*this); }

}  // namespace krv
