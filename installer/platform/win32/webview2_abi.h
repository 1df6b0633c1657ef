#pragma once
// Our own declarations of the few WebView2 COM interfaces the window uses, written as C-style
// vtables so each method's slot can be checked with offsetof. Only the methods we call (or, for
// the handlers, implement) have a type; every other slot is a placeholder that keeps the
// numbering right. Interfaces never change once released, so these layouts are fixed.
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <cstdint>

namespace krv::wv2 {

using Unused = void*;

// Why focus moves into the page; passed by value as a 32-bit integer.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Identifies an event subscription (unused by us beyond receiving it).
struct EventToken {
    std::int64_t value;
};

struct ICoreWebView2Environment;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller4;
struct ICoreWebView2;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// The three IUnknown slots every interface starts with, typed for interface I.
#define KRV_WV2_UNKNOWN_SLOTS(I)                                                  \
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(I * self, REFIID iid, void** out); \
    ULONG(STDMETHODCALLTYPE* AddRef)(I * self);                                   \
    ULONG(STDMETHODCALLTYPE* Release)(I * self)

// The runtime's entry: creates the environment from which controllers come.
struct ICoreWebView2EnvironmentVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2Environment);
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(
        ICoreWebView2Environment* self, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done);
    Unused unused4to7[4];
};
struct ICoreWebView2Environment {
    static constexpr IID iid = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
    const ICoreWebView2EnvironmentVtbl* lpVtbl;
};

// The web view's place inside our window: bounds, visibility, focus, closing.
struct ICoreWebView2ControllerVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2Controller);
    Unused unused3;
    HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller* self, BOOL visible);
    Unused unused5;
    HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller* self, RECT bounds);
    Unused unused7to11[5];
    HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller* self, COREWEBVIEW2_MOVE_FOCUS_REASON reason);
    Unused unused13to23[11];
    HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller* self);
    HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller* self, ICoreWebView2** webview);
};
struct ICoreWebView2Controller {
    static constexpr IID iid = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
    const ICoreWebView2ControllerVtbl* lpVtbl;
};

// A later controller, asked for from the first by QueryInterface; runtimes older than 102 do not
// have it. Slots 3 to 35 repeat the controller's and those of the two versions between.
struct ICoreWebView2Controller4Vtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2Controller4);
    Unused unused3to36[34];
    // Whether a file or link dragged from outside may be dropped on the page (and opened there).
    HRESULT(STDMETHODCALLTYPE* put_AllowExternalDrop)(ICoreWebView2Controller4* self, BOOL allow);
};
struct ICoreWebView2Controller4 {
    static constexpr IID iid = {0x97D418D5, 0xA426, 0x4E49, {0xA1, 0x51, 0xE1, 0xA1, 0x0F, 0x32, 0x7D, 0x9E}};
    const ICoreWebView2Controller4Vtbl* lpVtbl;
};

// The page itself: settings, content, scripts and messages.
struct ICoreWebView2Vtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2);
    HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2* self, ICoreWebView2Settings** settings);
    Unused unused4to5[2];
    HRESULT(STDMETHODCALLTYPE* NavigateToString)(ICoreWebView2* self, LPCWSTR html);
    // Called before every top-level navigation, ours included; the handler may cancel it.
    HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(
        ICoreWebView2* self, ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token);
    Unused unused8to26[19];
    HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)(
        ICoreWebView2* self, LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done);
    Unused unused28;
    // done may be null: we never look at a script's result.
    HRESULT(STDMETHODCALLTYPE* ExecuteScript)(ICoreWebView2* self, LPCWSTR script, IUnknown* done);
    Unused unused30to33[4];
    HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)(
        ICoreWebView2* self, ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token);
    Unused unused35to60[26];
};
struct ICoreWebView2 {
    static constexpr IID iid = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
    const ICoreWebView2Vtbl* lpVtbl;
};

// Switches for the page's browser features.
struct ICoreWebView2SettingsVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2Settings);
    Unused unused3to9[7];
    HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings* self, BOOL on);
    Unused unused11;
    HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings* self, BOOL on);
    Unused unused13;
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings* self, BOOL on);
    Unused unused15to17[3];
    HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(ICoreWebView2Settings* self, BOOL on);
    Unused unused19to20[2];
};
struct ICoreWebView2Settings {
    static constexpr IID iid = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
    const ICoreWebView2SettingsVtbl* lpVtbl;
};

// One message the page posted, and the address of the document that posted it. Texts come back
// allocated with CoTaskMemAlloc.
struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2WebMessageReceivedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* source);
    Unused unused4;
    HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* text);
};
struct ICoreWebView2WebMessageReceivedEventArgs {
    static constexpr IID iid = {0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
    const ICoreWebView2WebMessageReceivedEventArgsVtbl* lpVtbl;
};

// A navigation about to start: where to, and the means to stop it. The address comes back
// allocated with CoTaskMemAlloc.
struct ICoreWebView2NavigationStartingEventArgsVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2NavigationStartingEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri);
    Unused unused4to7[4];
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel);
    Unused unused9;
};
struct ICoreWebView2NavigationStartingEventArgs {
    static constexpr IID iid = {0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
    const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
};

// Handlers we implement; the runtime calls Invoke on the UI thread. Pointers passed to Invoke
// are borrowed: whoever keeps one takes its own reference.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
    HRESULT(STDMETHODCALLTYPE* Invoke)(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* self, HRESULT result,
                                       ICoreWebView2Environment* environment);
};
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
    static constexpr IID iid = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
    const ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl* lpVtbl;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
    HRESULT(STDMETHODCALLTYPE* Invoke)(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* self, HRESULT result,
                                       ICoreWebView2Controller* controller);
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler {
    static constexpr IID iid = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
    const ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl* lpVtbl;
};

struct ICoreWebView2WebMessageReceivedEventHandlerVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2WebMessageReceivedEventHandler);
    HRESULT(STDMETHODCALLTYPE* Invoke)(ICoreWebView2WebMessageReceivedEventHandler* self, ICoreWebView2* sender,
                                       ICoreWebView2WebMessageReceivedEventArgs* args);
};
struct ICoreWebView2WebMessageReceivedEventHandler {
    static constexpr IID iid = {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
    const ICoreWebView2WebMessageReceivedEventHandlerVtbl* lpVtbl;
};

struct ICoreWebView2NavigationStartingEventHandlerVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2NavigationStartingEventHandler);
    HRESULT(STDMETHODCALLTYPE* Invoke)(ICoreWebView2NavigationStartingEventHandler* self, ICoreWebView2* sender,
                                       ICoreWebView2NavigationStartingEventArgs* args);
};
struct ICoreWebView2NavigationStartingEventHandler {
    static constexpr IID iid = {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
    const ICoreWebView2NavigationStartingEventHandlerVtbl* lpVtbl;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl {
    KRV_WV2_UNKNOWN_SLOTS(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
    HRESULT(STDMETHODCALLTYPE* Invoke)(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* self,
                                       HRESULT result, LPCWSTR id);
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler {
    static constexpr IID iid = {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
    const ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl* lpVtbl;
};

#undef KRV_WV2_UNKNOWN_SLOTS

// The runtime library's export (stdcall; the same as the default on x64). The first argument is
// a C++ bool that loaders pass as true; runtimeType 0 is the installed runtime.
using CreateEnvironmentInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool loaderFlag, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace krv::wv2
